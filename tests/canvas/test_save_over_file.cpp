// Save over the picture's own file: the depth question's three answers, a
// locked file, a file another program changed, and what the file carried
// (profile, metadata) written back.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>
#include <png.h>

#include "canvas/CanvasFixture.h"
#include "document/Document.h"
#include "platform/codecs/Codecs.h"

namespace vt {
namespace {

// Saves over files that already exist and compares their bytes before and after. A test puts a
// file into the home folder, opens it with setImagePath, queues replies in ui.alertAnswers and
// ui.panelAnswers, calls saveImage, and then checks the recorded alert, the files and the canvas's
// path. Replies must be queued before the save, which asks its questions while it runs. A reply is
// the index of a button in the alert's own order, so the same number means different things in
// different alerts.
class SaveOverFileTest : public test::CanvasTest {
 protected:
  QString path(const char* name) const { return home.path() + "/" + name; }
  std::string bytesOf(const QString& p) const { return test::readFile(QFile::encodeName(p).toStdString()); }
  // A 16-bit PNG, as a scanner or raw converter writes one: a red-to-blue
  // ramp down its 12 x 8 pixels. Written here rather than by another program:
  // starting one from a process with threads is what a sanitizer run cannot follow.
  QString deepPng() {
    const QString p = path("deep.png");
    FILE* file = std::fopen(QFile::encodeName(p).constData(), "wb");
    // The path comes back even when nothing could be written, so a caller has to check the opening
    // itself, as the depth test does.
    if (!file) return p;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, with a result other than zero. The
    // write struct and the file are then released here, as the normal end of the function is not
    // reached.
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      std::fclose(file);
      return p;
    }
    const int w = 12, h = 8;
    png_init_io(png, file);
    png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Six bytes a pixel: three samples of two bytes each.
    std::vector<uint8_t> row(size_t(w) * 6);
    for (int y = 0; y < h; ++y) {
      // Row 0 is pure red and row 7 pure blue. Row 1 has blue 65535 / 7 = 9362, or 0x2492, whose
      // low byte is the detail that 8 bits per channel cannot hold.
      const unsigned blue = unsigned(y) * 65535u / (h - 1), red = 65535u - blue;
      for (int x = 0; x < w; ++x) {
        const unsigned samples[3] = {red, 0, blue};
        for (int c = 0; c < 3; ++c) {
          row[size_t(x) * 6 + c * 2] = uint8_t(samples[c] >> 8);  // big-endian samples
          row[size_t(x) * 6 + c * 2 + 1] = uint8_t(samples[c] & 0xFF);
        }
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return p;
  }
};

TEST_F(SaveOverFileTest, DepthQuestionOffersACopyReplaceOrCancel) {
  struct Case {
    int answer;  // 0 Save a Copy…, 1 Replace, 2 Cancel
    bool replaced;
    bool copied;
  } cases[] = {{0, false, true}, {1, true, false}, {2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Written anew for each answer, because Replace leaves an 8-bit file that would raise no
    // question.
    const QString original = deepPng();
    const QString copy = path("copy.png");
    // The first case leaves a copy behind, which would make the later ones seem to have copied
    // too.
    QFile::remove(copy);
    ASSERT_TRUE(canvas->setImagePath(original));
    ASSERT_EQ(canvas->document().bitsPerChannel(), 16);
    const std::string before = bytesOf(original);
    ui.alerts.clear();
    ui.alertAnswers = {c.answer};
    // Queued for every answer, though only Save a Copy should open a panel; the check that the
    // copy exists shows whether another answer used it.
    ui.panelAnswers = {copy};
    const bool saved = canvas->saveImage();
    ASSERT_EQ(ui.alerts.size(), 1u);
    EXPECT_EQ(ui.alerts[0].title, "\u201Cdeep.png\u201D has 16 bits per channel. "
                                  "Saving it here replaces it with 8 bits per channel.");
    EXPECT_EQ(ui.alerts[0].buttons, (QStringList{"Save a Copy\u2026", "Replace", "Cancel"}));
    // The default button is the one that leaves the 16-bit file as it is.
    EXPECT_EQ(ui.alerts[0].defaultIndex(), 0);
    // A copy counts as a successful save here; only Cancel gives false.
    EXPECT_EQ(saved, c.replaced || c.copied);
    EXPECT_EQ(bytesOf(original) != before, c.replaced);
    EXPECT_EQ(QFileInfo::exists(copy), c.copied);
    if (c.replaced) {
      EXPECT_EQ(codecs::decodeFile(QFile::encodeName(original).toStdString()).bitsPerChannel, 8);
      // Saved at 8 bits now: a second Save asks nothing.
      ui.alerts.clear();
      EXPECT_TRUE(canvas->saveImage());
      EXPECT_TRUE(ui.alerts.empty());
    }
    if (c.copied) {
      EXPECT_EQ(canvas->imagePath(), copy);
    }
  }
}

TEST_F(SaveOverFileTest, LockedFileIsNotReplacedAndSaveAsIsOffered) {
  const QString locked = path("locked.png");
  ASSERT_TRUE(canvas->newImageWithSize({10, 10}));
  ASSERT_TRUE(canvas->saveImageAsPNG(locked));
  ASSERT_TRUE(canvas->setImagePath(locked));
  ::chmod(QFile::encodeName(locked).constData(), 0444);
  const std::string before = bytesOf(locked);
  // The picture now differs from the file, so a write to the locked file would show in its bytes.
  fill(255, 10, 20, 30);
  const QString other = path("other.png");
  ui.alertAnswers = {0};  // Save As…
  ui.panelAnswers = {other};
  // The result is false although Save As goes on to write other.png and makes it the picture's
  // path. A false from saveImage therefore does not mean that nothing was written.
  EXPECT_FALSE(canvas->saveImage());
  ASSERT_FALSE(ui.alerts.empty());
  EXPECT_EQ(ui.alerts[0].title, "\u201Clocked.png\u201D is locked.");
  EXPECT_EQ(ui.alerts[0].buttons, (QStringList{"Save As\u2026", "Cancel"}));
  EXPECT_EQ(bytesOf(locked), before);
  const auto written = codecs::decodeFile(QFile::encodeName(other).toStdString());
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written.bitmap->pixel(3, 3)[1], 10);
  EXPECT_EQ(canvas->imagePath(), other);
}

TEST_F(SaveOverFileTest, FileChangedByAnotherProgramIsReplacedOnlyWhenTheUserSaysSo) {
  const QString shared = path("shared.png");
  ASSERT_TRUE(canvas->newImageWithSize({10, 10}));
  ASSERT_TRUE(canvas->saveImageAsPNG(shared));
  ASSERT_TRUE(canvas->setImagePath(shared));
  // A sync tool puts another version in place.
  const QString theirs = path("theirs.png");
  {
    auto green = Bitmap::create(10, 10);
    ASSERT_TRUE(green);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        uint8_t* argb = green->pixel(x, y);
        argb[0] = 255, argb[1] = 0, argb[2] = 128, argb[3] = 0;
      }
    codecs::EncodeRequest request;
    request.kind = codecs::FileKind::Png;
    const codecs::EncodeResult encoded = codecs::encodePicture(*green, request);
    ASSERT_TRUE(encoded.ok());
    ASSERT_TRUE(test::writeFile(QFile::encodeName(theirs).toStdString(),
                                std::string(encoded.bytes.begin(), encoded.bytes.end())));
  }
  // rename puts a different file under the old name in one step, instead of rewriting the opened
  // file in place.
  ASSERT_EQ(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(shared).constData()), 0);
  // Read after the rename, so the reference is the other program's version and not the one saved
  // above.
  const std::string theirBytes = bytesOf(shared);
  fill(255, 200, 0, 0);
  // Cancel has to come first: after Replace the file is the canvas's own again and no question
  // would follow.
  for (int answer : {2, 0}) {  // Cancel, then Replace
    ui.alerts.clear();
    ui.alertAnswers = {answer};
    EXPECT_EQ(canvas->saveImage(), answer == 0);
    ASSERT_EQ(ui.alerts.size(), 1u);
    EXPECT_EQ(ui.alerts[0].title, "\u201Cshared.png\u201D has been changed by another program since you opened it.");
    EXPECT_EQ(ui.alerts[0].buttons, (QStringList{"Replace", "Save As\u2026", "Cancel"}));
    EXPECT_EQ(bytesOf(shared) == theirBytes, answer == 2);
  }
  // Once saved, our own save is no change behind our back.
  ui.alerts.clear();
  EXPECT_TRUE(canvas->saveImage());
  EXPECT_TRUE(ui.alerts.empty());
}

TEST_F(SaveOverFileTest, SaveWritesBackTheProfileAndMetadataTheFileCarried) {
  const std::string adobe = test::readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
  // An empty profile would let the comparison below pass with nothing carried over, so the test
  // stops here without the ICC file.
  ASSERT_FALSE(adobe.empty());
  const QString photo = path("photo.jpg");
  codecs::EncodeRequest request;
  request.kind = codecs::FileKind::Jpeg;
  request.iccProfile.assign(adobe.begin(), adobe.end());
  Exiv2::ExifData exif;
  exif["Exif.Image.Artist"] = "Ada Photographer";
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  request.metadata.exif = blob;
  auto picture = Bitmap::create(16, 12);
  // The lambda keeps the encoded bytes in one local vector, since both iterators given to the
  // string must come from the same one.
  ASSERT_TRUE(test::writeFile(photo.toStdString(), [&] {
    const auto bytes = codecs::encodePicture(*picture, request).bytes;
    return std::string(bytes.begin(), bytes.end());
  }()));
  ASSERT_TRUE(canvas->setImagePath(photo));
  // Only the pixels change after opening; the profile and the metadata must come from what the
  // canvas kept of the file.
  fill(255, 1, 2, 3);
  // photo.jpg stands first because saveImage takes no path and writes to the one the canvas holds,
  // which at that point is still the photo's.
  for (const char* target : {"photo.jpg", "as.png", "as.tiff"}) {
    SCOPED_TRACE(target);
    const QString out = path(target);
    const bool saved = QString(target) == "photo.jpg" ? canvas->saveImage()
                       : QString(target).endsWith(".png") ? canvas->saveImageAsPNG(out)
                                                          : canvas->saveImageAsTIFF(out);
    ASSERT_TRUE(saved);
    const auto back = codecs::decodeFile(QFile::encodeName(out).toStdString());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(std::string(back.iccProfile.begin(), back.iccProfile.end()), adobe);
    Exiv2::ExifData read;
    // The profile is compared byte for byte, but Exif by its decoded tag, so a different layout of
    // the block is no failure.
    Exiv2::ExifParser::decode(read, back.metadata.exif.data(), static_cast<uint32_t>(back.metadata.exif.size()));
    const auto artist = read.findKey(Exiv2::ExifKey("Exif.Image.Artist"));
    // findKey gives end() for a missing tag, which must not be dereferenced in the next check.
    ASSERT_NE(artist, read.end());
    EXPECT_EQ(artist->toString(), "Ada Photographer");
  }
}

}  // namespace
}  // namespace vt
