// Saving straight into the file: the file a save writes as it encodes is the
// very file the whole-file encoder and its metadata embedding make, whatever
// the thread count, and a save that fails part way (a full disk, a kind with
// no writer, a locked file) leaves the old file and no temporary file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "codecs/CameraMetadata.h"
#include "platform/WorkerPool.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/Metadata.h"
#include "support/TestSupport.h"

namespace vt::codecs {
namespace {

// Photo-like content, large enough for several JPEG bands, PNG bands and
// TIFF strips; `transparent` punches a soft hole into it.
std::unique_ptr<Bitmap> picture(bool transparent) {
  auto bitmap = Bitmap::create(611, 1900);
  uint32_t noise = 12345;
  for (int y = 0; y < bitmap->height(); ++y)
    for (int x = 0; x < bitmap->width(); ++x) {
      noise = noise * 1103515245u + 12345u;
      const int grain = int(noise >> 28);
      const int a = transparent && (x - 300) * (x - 300) + (y - 900) * (y - 900) < 90000 ? (x + y) % 256 : 255;
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = uint8_t(a);
      p[1] = uint8_t(((x / 3 + grain) % 256) * a / 255);
      p[2] = uint8_t(((y / 5 + grain) % 256) * a / 255);
      p[3] = uint8_t(((x + y) / 9 % 256) * a / 255);
    }
  return bitmap;
}

EncodeRequest requestWithMetadata(FileKind kind) {
  EncodeRequest request;
  request.kind = kind;
  request.quality = 90;
  request.metadata = cameraMetadata();
  const std::string profile = test::readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
  request.iccProfile.assign(profile.begin(), profile.end());
  return request;
}

// The file as it was made before saves streamed: the pixels encoded whole,
// then the profile and metadata embedded into those bytes.
std::vector<uint8_t> wholeFileReference(const Bitmap& bitmap, const EncodeRequest& request) {
  std::vector<uint8_t> bytes = request.kind == FileKind::Jpeg  ? encodeJpeg(bitmap, request.quality, std::string())
                               : request.kind == FileKind::Png ? encodePng(bitmap)
                                                               : encodeTiff(bitmap);
  const std::string comment = request.kind == FileKind::Jpeg ? request.userComment : std::string();
  const PreparedMetadata metadata = prepareMetadata(request.metadata, bitmap.width(), bitmap.height(), comment);
  std::string error;
  EXPECT_TRUE(embedExtras(&bytes, request.kind, request.iccProfile, metadata, &error)) << error;
  return bytes;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  const std::string text = test::readFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

bool leftoverTemporaries(const QString& folder) {
  return !QDir(folder, "*.vantelo-save-*", QDir::NoSort, QDir::Files | QDir::Hidden).entryList().isEmpty();
}

struct Case {
  FileKind kind;
  bool transparent;
  int threads;  // 0: every core
};

TEST(StreamedSave, TheSavedFileIsTheWholeFileEncodingByteForByte) {
  QTemporaryDir dir;
  const Case cases[] = {{FileKind::Jpeg, false, 0}, {FileKind::Jpeg, false, 1}, {FileKind::Png, false, 0},
                        {FileKind::Png, true, 1},   {FileKind::Tiff, false, 0}, {FileKind::Tiff, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(extensionFor(c.kind)) + (c.transparent ? " transparent" : "") + " threads " +
                 std::to_string(c.threads));
    WorkerPool::shared().setConcurrencyLimit(c.threads);
    const auto bitmap = picture(c.transparent);
    const EncodeRequest request = requestWithMetadata(c.kind);
    const std::string path = dir.filePath(QString("out.") + extensionFor(c.kind)).toStdString();
    const SaveResult saved = savePicture(*bitmap, request, path);
    ASSERT_TRUE(saved.ok) << saved.error;
    const std::vector<uint8_t> file = fileBytes(path);
    EXPECT_EQ(file, wholeFileReference(*bitmap, request));
    EXPECT_EQ(file, encodePicture(*bitmap, request).bytes);
    const DecodeResult back = decodeMemory(file.data(), file.size());
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.iccProfile, request.iccProfile);
    EXPECT_FALSE(back.metadata.xmp.empty());
    EXPECT_FALSE(back.metadata.iptc.empty());
  }
  WorkerPool::shared().setConcurrencyLimit(0);
  EXPECT_FALSE(leftoverTemporaries(dir.path()));
}

// Lowers the largest file this process may write, as a full disk would stop it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &mOld);
    mOldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit lower = mOld;
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &mOld);
    std::signal(SIGXFSZ, mOldHandler);
  }

 private:
  rlimit mOld{};
  void (*mOldHandler)(int) = nullptr;
};

TEST(StreamedSave, AFailedSaveLeavesTheOldFileAndNoTemporary) {
  QTemporaryDir dir;
  const auto bitmap = picture(false);
  const std::string old = "the picture saved before";
  for (FileKind kind : {FileKind::Jpeg, FileKind::Png, FileKind::Tiff}) {
    SCOPED_TRACE(extensionFor(kind));
    const std::string path = dir.filePath(QString("full.") + extensionFor(kind)).toStdString();
    ASSERT_TRUE(test::writeFile(path, old));
    SaveResult saved;
    {
      const FileSizeLimit limit(64 << 10);  // the disk fills after the first bands
      saved = savePicture(*bitmap, requestWithMetadata(kind), path);
    }
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error, std::strerror(EFBIG));
    EXPECT_EQ(test::readFile(path), old);
  }

  const std::string psd = dir.filePath("no-writer.psd").toStdString();
  ASSERT_TRUE(test::writeFile(psd, old));
  EncodeRequest request;
  request.kind = FileKind::Psd;
  const SaveResult noWriter = savePicture(*bitmap, request, psd);
  EXPECT_FALSE(noWriter.ok);
  EXPECT_NE(noWriter.error.find("cannot be saved as psd"), std::string::npos) << noWriter.error;
  EXPECT_EQ(test::readFile(psd), old);

  const std::string locked = dir.filePath("locked.png").toStdString();
  ASSERT_TRUE(test::writeFile(locked, old));
  ::chmod(locked.c_str(), 0444);
  const SaveResult refused = savePicture(*bitmap, requestWithMetadata(FileKind::Png), locked);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.locked);
  EXPECT_EQ(test::readFile(locked), old);

  EXPECT_FALSE(leftoverTemporaries(dir.path()));
}

}  // namespace
}  // namespace vt::codecs
