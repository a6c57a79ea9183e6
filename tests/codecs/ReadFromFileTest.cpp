// A TIFF or PNG opened from its file is read as its reader goes instead of
// whole: it must come out exactly as the same bytes read from memory do,
// with its profile and metadata, its damage and its errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <string>

#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt::codecs {
namespace {

bool samePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), 4 * size_t(a.width())) != 0) return false;
  return true;
}

void expectSameDecode(const std::string& path) {
  SCOPED_TRACE(path);
  const std::string text = test::readFile(path);
  const DecodeResult fromMemory = decodeMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const DecodeResult fromFile = decodeFile(path);
  EXPECT_EQ(fromFile.kind, fromMemory.kind);
  // libtiff words a short read from a file and from memory differently;
  // what we add (where it happened) is the same.
  const auto ours = [](const std::string& error) {
    const size_t at = error.rfind(" (");
    return at == std::string::npos ? error : error.substr(at);
  };
  EXPECT_EQ(ours(fromFile.error), ours(fromMemory.error)) << fromFile.error << " | " << fromMemory.error;
  EXPECT_EQ(fromFile.notice, fromMemory.notice);
  EXPECT_EQ(fromFile.bitsPerChannel, fromMemory.bitsPerChannel);
  EXPECT_EQ(fromFile.iccProfile, fromMemory.iccProfile);
  EXPECT_EQ(fromFile.metadata.exif, fromMemory.metadata.exif);
  EXPECT_EQ(fromFile.metadata.xmp, fromMemory.metadata.xmp);
  EXPECT_EQ(fromFile.metadata.iptc, fromMemory.metadata.iptc);
  ASSERT_EQ(fromFile.ok(), fromMemory.ok());
  if (fromFile.ok()) {
    EXPECT_TRUE(samePixels(*fromFile.bitmap, *fromMemory.bitmap));
  }
}

TEST(ReadFromFile, EveryTiffAndPngReadsAsItsBytesInMemoryDo) {
  const QDir fixtures(QString::fromStdString(test::fixturePath("codecs")));
  const QStringList names = fixtures.entryList({"*.tif", "*.tiff", "*.png"}, QDir::Files);
  ASSERT_GT(names.size(), 30);
  for (const QString& name : names) expectSameDecode(fixtures.filePath(name).toStdString());
}

// Large enough for the parallel strip reader and the PNG reader's buffer,
// with a profile and metadata; then the same files cut short, and cut
// inside their headers.
TEST(ReadFromFile, BigDamagedAndTruncatedFilesToo) {
  QTemporaryDir dir;
  auto bitmap = Bitmap::create(1500, 1400);
  uint32_t grain = 5;
  for (int y = 0; y < bitmap->height(); ++y)
    for (int x = 0; x < bitmap->width(); ++x) {
      grain = grain * 1664525u + 1013904223u;
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = 255, p[1] = uint8_t(x * 7 + y), p[2] = uint8_t(y * 3), p[3] = uint8_t(grain >> 24);
    }
  for (FileKind kind : {FileKind::Tiff, FileKind::Png}) {
    EncodeRequest request;
    request.kind = kind;
    const std::string profile = test::readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    request.iccProfile.assign(profile.begin(), profile.end());
    request.metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    const EncodeResult encoded = encodePicture(*bitmap, request);
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    const std::string whole(encoded.bytes.begin(), encoded.bytes.end());
    ASSERT_GT(whole.size(), size_t(256) << 10);  // more than the PNG reader reads at a time
    const size_t cuts[] = {whole.size(), whole.size() / 2, 100};
    for (size_t cut : cuts) {
      const std::string path = dir.filePath(QString("cut-%1.%2").arg(cut).arg(extensionFor(kind))).toStdString();
      ASSERT_TRUE(test::writeFile(path, whole.substr(0, cut)));
      expectSameDecode(path);
      if (cut == whole.size()) {
        EXPECT_TRUE(decodeFile(path).ok());
      }
    }
  }
}

}  // namespace
}  // namespace vt::codecs
