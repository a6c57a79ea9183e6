// A TIFF opened from its file is read strip by strip instead of whole: it
// must come out exactly as the same bytes read from memory do, with its
// profile and metadata, its damage and its errors.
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

TEST(TiffFromFile, EveryTiffReadsAsItsBytesInMemoryDo) {
  const QDir fixtures(QString::fromStdString(test::fixturePath("codecs")));
  const QStringList names = fixtures.entryList({"*.tif", "*.tiff"}, QDir::Files);
  ASSERT_GT(names.size(), 20);
  for (const QString& name : names) expectSameDecode(fixtures.filePath(name).toStdString());
}

// Large enough for the parallel strip reader, with a profile and metadata;
// then the same file cut short, and cut inside its directory.
TEST(TiffFromFile, BigDamagedAndTruncatedFilesToo) {
  QTemporaryDir dir;
  auto bitmap = Bitmap::create(1500, 1400);
  for (int y = 0; y < bitmap->height(); ++y)
    for (int x = 0; x < bitmap->width(); ++x) {
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = 255, p[1] = uint8_t(x * 7 + y), p[2] = uint8_t(y * 3), p[3] = uint8_t(x ^ y);
    }
  EncodeRequest request;
  request.kind = FileKind::Tiff;
  const std::string profile = test::readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
  request.iccProfile.assign(profile.begin(), profile.end());
  request.metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  const EncodeResult encoded = encodePicture(*bitmap, request);
  ASSERT_TRUE(encoded.ok()) << encoded.error;
  const std::string whole(encoded.bytes.begin(), encoded.bytes.end());
  const size_t cuts[] = {whole.size(), whole.size() / 2, 100};
  for (size_t cut : cuts) {
    const std::string path = dir.filePath(QString("cut-%1.tiff").arg(cut)).toStdString();
    ASSERT_TRUE(test::writeFile(path, whole.substr(0, cut)));
    expectSameDecode(path);
  }
  EXPECT_TRUE(decodeFile(dir.filePath(QString("cut-%1.tiff").arg(whole.size())).toStdString()).ok());
}

}  // namespace
}  // namespace vt::codecs
