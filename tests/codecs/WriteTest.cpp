// The writers: round trips through our reader and through libtiff's tools or
// ImageMagick (skipped where those are missing), the settings each format
// promises, the EXIF comment, and the reasons for failed writes.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt::codecs {
namespace {

// 37 x 23 premultiplied pixels: alphas from 0 to 255 (with 1, 128 and 254
// among them) and every colour at most its alpha, as the canvas keeps them.
std::unique_ptr<Bitmap> testPicture() {
  // Every colour is a * k / 255 with k at most 255, rounded down, so none can exceed its alpha. At
  // (9, 2) the index is (9 + 6) % 12 = 3, giving alpha 64, and the colours are 64 * 63 / 255 = 15,
  // 64 * 22 / 255 = 5 and 64 * 18 / 255 = 4.
  auto bitmap = Bitmap::create(37, 23);
  const int alphas[] = {0, 1, 2, 64, 127, 128, 129, 200, 254, 255, 255, 255};
  for (int y = 0; y < bitmap->height(); ++y)
    for (int x = 0; x < bitmap->width(); ++x) {
      uint8_t* p = bitmap->pixel(x, y);
      // The 3 * y shifts the alphas from row to row, so neighbours differ down a column as well as
      // along a row.
      const int a = alphas[(x + 3 * y) % 12];
      p[0] = static_cast<uint8_t>(a);
      p[1] = static_cast<uint8_t>(a * ((x * 7) % 256) / 255);
      p[2] = static_cast<uint8_t>(a * ((y * 11) % 256) / 255);
      p[3] = static_cast<uint8_t>(a * ((x * y) % 256) / 255);
    }
  return bitmap;
}

bool samePixels(const Bitmap& a, const Bitmap& b) {
  // The sizes must match first: the loop takes its bounds from a alone and would otherwise read
  // past a smaller b.
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), 4 * static_cast<size_t>(a.width())) != 0) return false;
  return true;
}


class CodecsWrite : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return mDir.path().toStdString() + "/" + name; }
  QTemporaryDir mDir;
};

TEST_F(CodecsWrite, TiffRoundTripIsExactAndLeavesTheBitmapAlone) {
  const auto picture = testPicture();
  // The copy has to be taken before the write, or there would be nothing to show that the writer
  // left its input untouched.
  const auto before = picture->clone();
  const WriteResult written = writeTiff(*picture, path("out.tiff"));
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_TRUE(samePixels(*picture, *before));

  const DecodeResult back = decodeFile(path("out.tiff"));
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.kind, FileKind::Tiff);
  EXPECT_TRUE(samePixels(*back.bitmap, *picture));

  // The clipboard's bytes are the same file.
  const std::vector<uint8_t> bytes = encodeTiff(*picture);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), test::readFile(path("out.tiff")));
}

// Big enough (and in enough strips) to be decoded by several threads.
TEST_F(CodecsWrite, LargeTiffRoundTripIsExact) {
  auto picture = Bitmap::create(1100, 1000);
  for (int y = 0; y < picture->height(); ++y)
    for (int x = 0; x < picture->width(); ++x) {
      uint8_t* p = picture->pixel(x, y);
      // Alpha runs from 159 to 255, and the min() below holds the colours to it. At (255, 0) alpha
      // is 255 - 61 = 194, so the first colour is cut from 255 to 194; without the cut the pixel
      // would not be valid premultiplied data.
      p[0] = static_cast<uint8_t>(255 - (x + y) % 97);
      p[1] = static_cast<uint8_t>(std::min<int>(p[0], x % 256));
      p[2] = static_cast<uint8_t>(std::min<int>(p[0], y % 256));
      p[3] = static_cast<uint8_t>(std::min<int>(p[0], (x * y) % 251));
    }
  ASSERT_TRUE(writeTiff(*picture, path("big.tiff")).ok);
  const DecodeResult back = decodeFile(path("big.tiff"));
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_TRUE(samePixels(*back.bitmap, *picture));
}

TEST_F(CodecsWrite, TiffIsLzwWithPredictorAndAssociatedAlpha) {
  if (!test::haveProgram("tiffdump")) GTEST_SKIP() << "tiffdump (libtiff-tools) is not installed";
  ASSERT_TRUE(writeTiff(*testPicture(), path("out.tiff")).ok);
  const auto dump = test::commandOutput("tiffdump '" + path("out.tiff") + "'");
  ASSERT_TRUE(dump.has_value());
  // tiffdump prints the count and then the value in angle brackets: compression 5 is LZW,
  // predictor 2 is horizontal differencing, and extra sample 1 is associated (premultiplied)
  // alpha. The four samples depend on testPicture() having translucent pixels.
  EXPECT_NE(dump->find("Compression (259) SHORT (3) 1<5>"), std::string::npos) << *dump;
  EXPECT_NE(dump->find("Predictor (317) SHORT (3) 1<2>"), std::string::npos) << *dump;
  EXPECT_NE(dump->find("ExtraSamples (338) SHORT (3) 1<1>"), std::string::npos) << *dump;
  EXPECT_NE(dump->find("SamplesPerPixel (277) SHORT (3) 1<4>"), std::string::npos) << *dump;
}

// ImageMagick's reading of one of our files, as unassociated 8-bit RGBA.
std::optional<std::string> magickRgba(const std::string& file) {
  // The rgba: output has no header, just four bytes a pixel with alpha last, while our bitmap
  // keeps alpha first.
  return test::commandOutput("convert '" + file + "' -depth 8 rgba:-");
}

// Compares our premultiplied pixels with another program's unassociated
// reading of them, premultiplied the textbook way.
int largestDifference(const Bitmap& ours, const std::string& rgba) {
  int largest = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x) {
      // Nothing here checks the length of rgba, so callers must first make sure it holds 4 * width
      // * height bytes. In a picture 37 wide, pixel (2, 1) starts at 4 * (37 + 2) = 156.
      const auto* e = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * (static_cast<size_t>(y) * ours.width() + x);
      const uint8_t* p = ours.pixel(x, y);
      largest = std::max(largest, std::abs(p[0] - e[3]));
      // Colour c is sample 1 + c in ours and c in theirs. A stored 199 at alpha 128 becomes
      // lround(99.89) = 100, which matches a premultiplied 100 exactly.
      for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(p[1 + c] - static_cast<int>(std::lround(e[c] * e[3] / 255.0))));
    }
  return largest;
}

TEST_F(CodecsWrite, OtherProgramsReadOurTiffAndPng) {
  if (!test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const auto picture = testPicture();
  ASSERT_TRUE(writeTiff(*picture, path("out.tiff")).ok);
  ASSERT_TRUE(writePng(*picture, path("out.png")).ok);
  for (const char* name : {"out.tiff", "out.png"}) {
    const auto rgba = magickRgba(path(name));
    ASSERT_TRUE(rgba.has_value()) << name;
    // This has to stop the test on a short output, because largestDifference() indexes the string
    // by our picture's size.
    ASSERT_EQ(rgba->size(), 37u * 23u * 4u) << name;
    // ImageMagick un-premultiplies the TIFF itself: a rounding step apart.
    EXPECT_LE(largestDifference(*picture, *rgba), std::string(name) == "out.png" ? 0 : 1) << name;
  }
}

TEST_F(CodecsWrite, PngRoundTripIsExactAndStoresEightBitRgba) {
  const auto picture = testPicture();
  ASSERT_TRUE(writePng(*picture, path("out.png")).ok);
  const std::string file = test::readFile(path("out.png"));
  // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes. Bit depth and colour type
  // follow the signature, chunk length, chunk type, width and height: 8 + 4 + 4 + 4 + 4 = 24.
  ASSERT_GT(file.size(), 33u);
  EXPECT_EQ(file[24], 8) << "bit depth";
  EXPECT_EQ(file[25], 6) << "colour type RGBA";
  // For example, a colour of 15 at alpha 64 is stored as round(15 * 255 / 64) = 60, and 60 * 64 /
  // 255 = 15.06 brings back 15.
  const DecodeResult back = decodeFile(path("out.png"));
  ASSERT_TRUE(back.ok()) << back.error;
  // Un-premultiplied on the way out, premultiplied on the way in: exact for
  // every colour at most its alpha.
  EXPECT_TRUE(samePixels(*back.bitmap, *picture));
  EXPECT_EQ(encodePng(*picture), std::vector<uint8_t>(file.begin(), file.end()));
}

TEST_F(CodecsWrite, PngStoresTheUnpremultipliedColour) {
  auto bitmap = Bitmap::create(1, 1);
  const uint8_t half[4] = {128, 100, 50, 25};  // (200, 100, 50) at alpha 128
  std::memcpy(bitmap->pixel(0, 0), half, 4);
  // Written before the skip, so the write itself is checked even where ImageMagick is missing.
  ASSERT_TRUE(writePng(*bitmap, path("half.png")).ok);
  if (!test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const auto rgba = magickRgba(path("half.png"));
  // Red comes back as 199 and not 200 because premultiplying already rounded 200 * 128 / 255 =
  // 100.4 down to 100.
  ASSERT_TRUE(rgba.has_value());
  // round(100 * 255 / 128) = 199, round(50 * 255 / 128) = 100, round(25 * 255 / 128) = 50
  EXPECT_EQ(*rgba, std::string("\xc7\x64\x32\x80", 4));
}

// Flat 16 x 16 blocks (so JPEG keeps them nearly exact): opaque red, fully
// transparent, and (200, 100, 50) at alpha 128.
std::unique_ptr<Bitmap> blocks() {
  auto bitmap = Bitmap::create(48, 16);
  const uint8_t colours[3][4] = {{255, 220, 30, 30}, {0, 0, 0, 0}, {128, 100, 50, 25}};
  // x / 16 picks the block: x = 24 gives 1, the transparent one.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 48; ++x) std::memcpy(bitmap->pixel(x, y), colours[x / 16], 4);
  return bitmap;
}

TEST_F(CodecsWrite, JpegCompositesOverWhite) {
  ASSERT_TRUE(writeJpeg(*blocks(), path("out.jpg")).ok);
  const DecodeResult back = decodeFile(path("out.jpg"));
  ASSERT_TRUE(back.ok()) << back.error;
  // Samples row 8, and the calls below use the middle column of each block, away from the edges
  // where JPEG smears neighbours together. The tolerance of 4 allows for the lossy coding; sample
  // 0 is alpha, expected to be 255 even where the source was transparent.
  auto near = [&](int x, std::vector<int> want) {
    const uint8_t* p = back.bitmap->pixel(x, 8);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], want[c], 4) << "x " << x << " sample " << c;
  };
  near(8, {255, 220, 30, 30});
  near(24, {255, 255, 255, 255});     // transparent: white
  // Here 255 - a is 127, so 100, 50 and 25 become 227, 177 and 152.
  near(40, {255, 227, 177, 152});     // c + (255 - a)
}

// The UserComment of a JPEG's EXIF block, as libexif reads it (the 8-byte
// character code included).
std::string userComment(const std::string& file) {
  ExifData* exif = exif_data_new_from_file(file.c_str());
  if (!exif) return {};
  std::string comment;
  // The entry still belongs to exif, so its bytes are copied out before the unref below. Passing
  // the size keeps the zero bytes of the character code. A file without the tag gives an empty
  // string.
  if (ExifEntry* e = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_USER_COMMENT))
    comment.assign(reinterpret_cast<const char*>(e->data), e->size);
  exif_data_unref(exif);
  return comment;
}

TEST_F(CodecsWrite, JpegCarriesTheEditCommentAtQualitySeventy) {
  ASSERT_TRUE(writeJpeg(*testPicture(), path("out.jpg")).ok);
  // The explicit length 8 is needed: without it the string would end at the first zero, after
  // "ASCII".
  EXPECT_EQ(userComment(path("out.jpg")), std::string("ASCII\0\0\0", 8) + kEditComment);

  ASSERT_TRUE(writeJpeg(*testPicture(), path("other.jpg"), "something else").ok);
  EXPECT_EQ(userComment(path("other.jpg")), std::string("ASCII\0\0\0", 8) + "something else");

  if (!test::haveProgram("identify")) GTEST_SKIP() << "ImageMagick is not installed";
  // JPEG does not store a quality number; ImageMagick estimates it from the quantisation tables.
  EXPECT_EQ(test::commandOutput("identify -format '%Q' '" + path("out.jpg") + "'"), "70");
  // ImageMagick 6 lists an undefined-type tag as its bytes, "65, 83, ...".
  const auto shown = test::commandOutput("identify -format '%[EXIF:UserComment]' '" + path("out.jpg") + "'");
  ASSERT_TRUE(shown.has_value());
  std::string bytes;
  // Each round turns one number into one byte: stoi reads "65" and sets end to 2, then the comma
  // and space are skipped, leaving at on the "8" of 83. Text that does not start with a number
  // makes stoi throw, which fails the test.
  for (size_t at = 0; at < shown->size();) {
    size_t end = 0;
    bytes.push_back(static_cast<char>(std::stoi(shown->substr(at), &end)));
    at += end;
    while (at < shown->size() && (shown->at(at) == ',' || shown->at(at) == ' ')) ++at;
  }
  EXPECT_EQ(bytes, std::string("ASCII\0\0\0", 8) + kEditComment) << *shown;
}

TEST_F(CodecsWrite, EncodeJpegWithoutCommentHasNoExifBlock) {
  const auto picture = testPicture();
  const std::vector<uint8_t> plain = encodeJpeg(*picture, 95, "");
  const std::string bytes(plain.begin(), plain.end());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("Exif"), std::string::npos);
  EXPECT_NE(bytes.find("JFIF"), std::string::npos);
  // Both encodings use the same picture and no comment, so only the quality can account for the
  // difference in size.
  EXPECT_GT(plain.size(), encodeJpeg(*picture, 70, "").size()) << "quality 95 keeps more than 70";
  const DecodeResult back = decodeMemory(plain.data(), plain.size());
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.bitmap->width(), 37);
}

TEST_F(CodecsWrite, FailedWritesSayWhy) {
  using Writer = WriteResult (*)(const Bitmap&, const std::string&);
  // Lambdas without captures convert to one plain pointer type, so a single loop can drive all
  // three writers. writeJpeg can also take a comment and is called here without one.
  const Writer writers[] = {
      [](const Bitmap& b, const std::string& p) { return writeTiff(b, p); },
      [](const Bitmap& b, const std::string& p) { return writeJpeg(b, p); },
      [](const Bitmap& b, const std::string& p) { return writePng(b, p); },
  };
  const auto picture = testPicture();
  const Bitmap empty;
  for (Writer write : writers) {
    // Linux lets /dev/full be opened but fails writes to it with ENOSPC, so this error can only
    // surface when the data is written or flushed, not at the open.
    WriteResult full = write(*picture, "/dev/full");
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.error, "No space left on device");
    // The parent folders do not exist, and the writers are expected to report that and not create
    // them.
    WriteResult missing = write(*picture, path("no/such/folder/x"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "No such file or directory");
    // The folder is writable, so the refusal comes from the bitmap, with a message of the writers'
    // own instead of a system error text.
    WriteResult nothing = write(empty, path("empty"));
    EXPECT_FALSE(nothing.ok);
    EXPECT_EQ(nothing.error, "The image is empty.");
  }
}

TEST_F(CodecsWrite, WriteIntoALockedFolderIsDenied) {
  // Root bypasses the permission bits, so the writes below would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop a write";
  using Writer = WriteResult (*)(const Bitmap&, const std::string&);
  const Writer writers[] = {
      [](const Bitmap& b, const std::string& p) { return writeTiff(b, p); },
      [](const Bitmap& b, const std::string& p) { return writeJpeg(b, p); },
      [](const Bitmap& b, const std::string& p) { return writePng(b, p); },
  };
  const auto picture = testPicture();
  const std::string locked = path("locked");
  // Mode 0500 lets the owner list and enter the folder but not create files in it, so opening the
  // output is what fails.
  ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
  for (Writer write : writers) {
    WriteResult denied = write(*picture, locked + "/x");
    EXPECT_FALSE(denied.ok);
    EXPECT_EQ(denied.error, "Permission denied");
  }
}

}  // namespace
}  // namespace vt::codecs
