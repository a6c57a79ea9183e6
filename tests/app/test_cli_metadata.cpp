// What --export and the batch keep of a photo: its profile and its camera
// metadata by default, sRGB with --srgb, no metadata but our comment with
// --strip; and the one extension rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include <exiv2/exiv2.hpp>

#include "platform/ColorProfile.h"
#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

// A camera JPEG in Adobe RGB with GPS, artist and keywords, taken turned (Orientation 6).
std::string writePhoto(const QString& path, std::vector<uint8_t>* profile) {
  // The exact bytes go back to the caller through profile, so that a test can compare them with
  // the profile embedded in an output.
  const std::string adobe = test::readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
  profile->assign(adobe.begin(), adobe.end());
  Exiv2::ExifData exif;
  exif["Exif.Image.Artist"] = "Ada Photographer";
  exif["Exif.Image.Orientation"] = uint16_t(6);
  // Three rationals, as Exif stores an angle: 48 degrees, 51 minutes, 30 seconds. The tests expect
  // the same text back from toString.
  exif["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 30/1";
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  Exiv2::IptcData iptc;
  iptc["Iptc.Application2.Keywords"] = "boats";
  const Exiv2::DataBuf iim = Exiv2::IptcParser::encode(iptc);
  codecs::EncodeRequest request;
  request.kind = codecs::FileKind::Jpeg;
  request.iccProfile = *profile;
  request.metadata.exif = blob;
  // iim owns its buffer, so the bytes are copied into the request.
  request.metadata.iptc.assign(iim.pData_, iim.pData_ + iim.size_);
  // prepareMetadata sets Orientation 1 for what we write; put 6 back as a camera would.
  auto picture = Bitmap::create(30, 20);
  // Stored 30 wide and 20 high. Orientation 6 means a quarter turn, so the upright picture is 20
  // wide, the width the export test looks for.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      uint8_t* p = picture->pixel(x, y);
      // Alpha comes first: opaque, red 40, green 180, blue 60. Adobe RGB and sRGB differ clearly
      // in such a green, so a missing conversion shows in the pixels.
      p[0] = 255, p[1] = 40, p[2] = 180, p[3] = 60;
    }
  std::vector<uint8_t> bytes = codecs::encodePicture(*picture, request).bytes;
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
  // writeMetadata writes what the image object holds. Without this read, the artist, the position
  // and the keywords would be lost when the orientation is put back.
  image->readMetadata();
  image->exifData()["Exif.Image.Orientation"] = uint16_t(6);
  image->writeMetadata();
  // The rewritten file is in the image's own memory buffer, not in bytes, so it is read from
  // there, from the start.
  Exiv2::BasicIo& io = image->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf out = io.read(static_cast<long>(io.size()));
  const std::string file(reinterpret_cast<const char*>(out.pData_), static_cast<size_t>(out.size_));
  test::writeFile(path.toStdString(), file);
  return file;
}

// What a test compares of an output. An absent tag is an empty string, and a file that can't be
// decoded leaves width 0 and an empty profile, so it can't pass for one that was merely stripped.
struct Read {
  std::string artist, latitude, orientation, keywords;
  std::vector<uint8_t> profile;
  int width = 0;
};

// Decodes with the program's codecs, then parses the raw Exif and IPTC blocks with Exiv2 itself,
// so the tags are checked by a second reader.
Read readBack(const QString& path) {
  Read r;
  const codecs::DecodeResult d = codecs::decodeFile(path.toStdString());
  if (!d.ok()) return r;
  r.profile = d.iccProfile;
  r.width = d.bitmap->width();
  Exiv2::ExifData exif;
  if (!d.metadata.exif.empty())
    Exiv2::ExifParser::decode(exif, d.metadata.exif.data(), static_cast<uint32_t>(d.metadata.exif.size()));
  auto value = [&](const char* key) {
    // findKey leaves the data as it is, while operator[] would add the missing key.
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string() : it->toString();
  };
  r.artist = value("Exif.Image.Artist");
  r.latitude = value("Exif.GPSInfo.GPSLatitude");
  r.orientation = value("Exif.Image.Orientation");
  Exiv2::IptcData iptc;
  // decode returns 0 on success; a block that is empty or can't be parsed leaves keywords empty.
  if (!d.metadata.iptc.empty() &&
      Exiv2::IptcParser::decode(iptc, d.metadata.iptc.data(), static_cast<uint32_t>(d.metadata.iptc.size())) == 0) {
    const auto it = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Keywords"));
    if (it != iptc.end()) r.keywords = it->toString();
  }
  return r;
}

// Runs the program once for each row on the same input. The rows vary the output format and the
// options, and the two flags say what must survive.
TEST(ExportMetadata, ExportKeepsStripsOrConvertsAsAsked) {
  QTemporaryDir dir;
  std::vector<uint8_t> adobe;
  const QString in = dir.filePath("photo.jpg");
  writePhoto(in, &adobe);
  struct Case {
    const char* output;
    QStringList options;
    bool keepsMetadata;
    bool keepsProfile;  // else sRGB embedded
  } cases[] = {
      {"kept.jpg", {}, true, true},          {"kept.png", {}, true, true},
      {"kept.tiff", {}, true, true},         {"stripped.jpg", {"--strip"}, false, true},
      {"web.jpg", {"--srgb"}, true, false},  {"web.png", {"--srgb", "--strip"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const QString out = dir.filePath(c.output);
    const test::BinaryRun run = test::runVantelo(QStringList{in, "--export", out} + c.options);
    // Without an output the checks below would say nothing, so a failed run ends the test; the
    // trace names the row.
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const Read r = readBack(out);
    EXPECT_EQ(r.width, 20);  // turned upright on open
    EXPECT_EQ(r.artist, c.keepsMetadata ? "Ada Photographer" : "");
    EXPECT_EQ(r.latitude, c.keepsMetadata ? "48/1 51/1 30/1" : "");
    EXPECT_EQ(r.keywords, c.keepsMetadata ? "boats" : "");
    // The pixels are already turned, so a kept tag must say 1: with 6 still there, a viewer would
    // turn the picture a second time.
    if (c.keepsMetadata) {
      EXPECT_EQ(r.orientation, "1");
    }
    // The profile is compared byte for byte. --strip alone leaves it in place, since the colours
    // would be read wrongly without it; only --srgb replaces it.
    EXPECT_EQ(r.profile, c.keepsProfile ? adobe : color::srgbProfile());
  }
}

// --srgb converts the picture once, in place: its pixels are the kept
// picture's pixels through the profile's conversion, neither left as they
// were nor converted twice.
TEST(ExportMetadata, SrgbConvertsThePixelsExactlyOnce) {
  QTemporaryDir dir;
  std::vector<uint8_t> adobe;
  const QString in = dir.filePath("photo.jpg");
  writePhoto(in, &adobe);
  // PNG is lossless, so the two outputs can be compared byte for byte.
  const QString kept = dir.filePath("kept.png"), web = dir.filePath("web.png");
  ASSERT_EQ(test::runVantelo({in, "--export", kept}).status, 0);
  ASSERT_EQ(test::runVantelo({in, "--export", web, "--srgb"}).status, 0);
  codecs::DecodeResult original = codecs::decodeFile(QFile::encodeName(kept).toStdString());
  const codecs::DecodeResult converted = codecs::decodeFile(QFile::encodeName(web).toStdString());
  ASSERT_TRUE(original.ok() && converted.ok());
  // Repeats on the kept picture the conversion that --srgb made. It works in place, so original
  // holds the expected pixels from here on.
  ASSERT_TRUE(color::convertRgb(*original.bitmap, adobe, {}));
  int differing = 0;
  // Counts the rows that differ, so that a wrong conversion gives one message and not one for each
  // pixel. Only the width * 4 bytes of pixels in a row are compared.
  for (int y = 0; y < original.bitmap->height(); ++y)
    differing += std::memcmp(original.bitmap->row(y), converted.bitmap->row(y), size_t(original.bitmap->width()) * 4) != 0;
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(converted.iccProfile, color::srgbProfile());
}

// The name ".png" has nothing before its dot, yet it counts as having its extension, so no second
// one is added.
TEST(ExportMetadata, AnOutputNamedOnlyByItsExtensionIsNotDoubled) {
  QTemporaryDir dir;
  std::vector<uint8_t> adobe;
  writePhoto(dir.filePath("photo.jpg"), &adobe);
  const test::BinaryRun run = test::runVantelo({dir.filePath("photo.jpg"), "--export", dir.filePath(".png")});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath(".png")));
  EXPECT_FALSE(QFile::exists(dir.filePath(".png.png")));
}

TEST(ExportMetadata, ExportUnderAPrivateUmaskWritesAPrivateFile) {
  QTemporaryDir dir;
  std::vector<uint8_t> adobe;
  writePhoto(dir.filePath("photo.jpg"), &adobe);
  // The program inherits this mask. A file made with mode 0666 loses the bits in 077, which leaves
  // 0600. The old mask is put back before the first ASSERT, which could leave the function early
  // and keep the mask for later tests.
  const mode_t old = ::umask(077);
  const test::BinaryRun run = test::runVantelo({dir.filePath("photo.jpg"), "--export", dir.filePath("private.png")});
  ::umask(old);
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("private.png")).constData(), &st), 0);
  // st_mode also holds the file type, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Runs the batch twice over one source folder, each time into a folder of its own, so the stripped
// run can't be judged by files of the first.
TEST(BatchMetadata, BatchKeepsTheStoryUnlessStripped) {
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("src");
  std::vector<uint8_t> adobe;
  writePhoto(dir.filePath("src/photo.jpg"), &adobe);
  for (bool strip : {false, true}) {
    SCOPED_TRACE(strip);
    const QString dest = dir.filePath(strip ? "stripped" : "kept");
    QDir(dir.path()).mkdir(strip ? "stripped" : "kept");
    // Both formats are asked for, so the one photo gives photo.jpg and photo.tiff.
    QStringList args{"batch", dir.filePath("src"), dest, "--tiff", "--jpeg"};
    if (strip) args << "--strip";
    const test::BinaryRun run = test::runVantelo(args);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    for (const char* name : {"photo.jpg", "photo.tiff"}) {
      SCOPED_TRACE(name);
      const Read r = readBack(dest + "/" + name);
      EXPECT_EQ(r.artist, strip ? "" : "Ada Photographer");
      EXPECT_EQ(r.latitude, strip ? "" : "48/1 51/1 30/1");
      EXPECT_EQ(r.keywords, strip ? "" : "boats");
      // The same in both runs: --strip takes the metadata and leaves the profile.
      EXPECT_EQ(r.profile, adobe);
    }
  }
}

}  // namespace
}  // namespace vt
