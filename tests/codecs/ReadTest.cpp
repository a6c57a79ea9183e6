// The picture readers against committed fixtures: every kind of file decodes
// to the pixels ImageMagick reads from it, premultiplied; orientation,
// premultiplication and 16-bit rounding against exact numbers.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <QTemporaryDir>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt::codecs {
namespace {

std::string fixture(const std::string& name) { return test::fixturePath("codecs/" + name); }

// Premultiplies an unassociated 8-bit sample the textbook way.
int premultiplied(int c, int a) { return static_cast<int>(std::lround(c * a / 255.0)); }

// Largest difference between the bitmap and an unassociated RGBA dump, with
// the place of the first pixel that is off by more than the tolerance.
struct Difference {
  int largest = 0;
  std::string firstBad;
};

Difference compare(const Bitmap& bitmap, const std::string& rgba, int tolerance) {
  Difference d;
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) {
      const auto* e = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * (static_cast<size_t>(y) * bitmap.width() + x);
      const uint8_t* p = bitmap.pixel(x, y);
      const int want[4] = {e[3], premultiplied(e[0], e[3]), premultiplied(e[1], e[3]), premultiplied(e[2], e[3])};
      int worst = 0;
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(p[c] - want[c]));
      if (worst > tolerance && d.firstBad.empty())
        d.firstBad = "(" + std::to_string(x) + "," + std::to_string(y) + ") got ARGB " + std::to_string(p[0]) + " " +
                     std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]) + ", want " +
                     std::to_string(want[0]) + " " + std::to_string(want[1]) + " " + std::to_string(want[2]) + " " +
                     std::to_string(want[3]);
      d.largest = std::max(d.largest, worst);
    }
  return d;
}

struct FixtureCase {
  const char* file;
  FileKind kind;
  int tolerance;  // 0 for lossless reads
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

// Each fixture is the 13 x 9 test picture (with or without its alpha ramp)
// in one layout; NAME.rgba beside it is ImageMagick's reading of it. The
// tolerances: JPEG decoders may round an IDCT differently (the same
// libjpeg-turbo gives 0 here); ImageMagick converts CMYK and associated
// alpha at 16 bits; for psd-indexed and psd-greya8 the reference is the picture
// ImageMagick held at 16 bits, which its 8-bit file may round the other way.
const FixtureCase kFixtures[] = {
    {"png-grey1.png", FileKind::Png, 0},       {"png-grey2.png", FileKind::Png, 0},
    {"png-grey4.png", FileKind::Png, 0},       {"png-grey8.png", FileKind::Png, 0},
    {"png-grey16.png", FileKind::Png, 0},      {"png-greya8.png", FileKind::Png, 0},
    {"png-greya16.png", FileKind::Png, 0},     {"png-rgb8.png", FileKind::Png, 0},
    {"png-rgb16.png", FileKind::Png, 0},       {"png-rgba8.png", FileKind::Png, 0},
    {"png-rgba16.png", FileKind::Png, 0},      {"png-pal1.png", FileKind::Png, 0},
    {"png-pal2.png", FileKind::Png, 0},        {"png-pal4.png", FileKind::Png, 0},
    {"png-pal8.png", FileKind::Png, 0},        {"png-pal-trns.png", FileKind::Png, 0},
    {"png-grey-trns.png", FileKind::Png, 0},   {"png-rgb-trns.png", FileKind::Png, 0},
    {"png-interlaced.png", FileKind::Png, 0},  {"tiff-grey8.tif", FileKind::Tiff, 0},
    {"tiff-grey16.tif", FileKind::Tiff, 0},    {"tiff-greya8.tif", FileKind::Tiff, 0},
    {"tiff-miniswhite.tif", FileKind::Tiff, 0}, {"tiff-bilevel.tif", FileKind::Tiff, 0},
    {"tiff-palette.tif", FileKind::Tiff, 0},   {"tiff-rgb8-lzw.tif", FileKind::Tiff, 0},
    {"tiff-rgb16.tif", FileKind::Tiff, 0},     {"tiff-rgba-unassoc.tif", FileKind::Tiff, 0},
    {"tiff-rgba-assoc.tif", FileKind::Tiff, 1}, {"tiff-rgba16.tif", FileKind::Tiff, 0},
    {"tiff-cmyk8.tif", FileKind::Tiff, 1},     {"tiff-cmyk16.tif", FileKind::Tiff, 1},
    {"tiff-jpeg-rgb.tif", FileKind::Tiff, 1},  {"tiff-jpeg-ycbcr.tif", FileKind::Tiff, 1},
    {"tiff-packbits.tif", FileKind::Tiff, 0},  {"tiff-tiled.tif", FileKind::Tiff, 0},
    {"tiff-planar.tif", FileKind::Tiff, 0},    {"tiff-multipage.tif", FileKind::Tiff, 0},
    {"jpeg-ycbcr420.jpg", FileKind::Jpeg, 1},  {"jpeg-ycbcr444.jpg", FileKind::Jpeg, 1},
    {"jpeg-grey.jpg", FileKind::Jpeg, 1},      {"jpeg-progressive.jpg", FileKind::Jpeg, 1},
    {"jpeg-cmyk-adobe.jpg", FileKind::Jpeg, 1}, {"psd-rgb8-rle.psd", FileKind::Psd, 0},
    {"psd-rgb8-raw.psd", FileKind::Psd, 0},    {"psd-rgba8.psd", FileKind::Psd, 0},
    {"psd-grey8.psd", FileKind::Psd, 0},       {"psd-greya8.psd", FileKind::Psd, 1},
    {"psd-grey16.psd", FileKind::Psd, 0},      {"psd-rgb16.psd", FileKind::Psd, 0},
    {"psd-rgba16.psd", FileKind::Psd, 0},      {"psd-cmyk8.psd", FileKind::Psd, 1},
    {"psd-cmyka8.psd", FileKind::Psd, 1},      {"psd-cmyk16.psd", FileKind::Psd, 1},
    {"psd-indexed.psd", FileKind::Psd, 1},     {"psd-bitmap.psd", FileKind::Psd, 0},
    {"psb-rgb8.psb", FileKind::Psd, 0},        {"psb-rgba16-raw.psb", FileKind::Psd, 0},
};

class FixtureRead : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureRead, DecodesToTheExpectedPixels) {
  const FixtureCase& c = GetParam();
  const DecodeResult result = decodeFile(fixture(c.file));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.kind, c.kind);
  ASSERT_EQ(result.bitmap->width(), 13);
  ASSERT_EQ(result.bitmap->height(), 9);
  const std::string expected = test::readFile(fixture(std::string(c.file) + ".rgba"));
  ASSERT_EQ(expected.size(), 13u * 9u * 4u);
  const Difference d = compare(*result.bitmap, expected, c.tolerance);
  EXPECT_LE(d.largest, c.tolerance) << d.firstBad;
}

INSTANTIATE_TEST_SUITE_P(Codecs, FixtureRead, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Stored turned and mirrored, tagged with the orientation that undoes it:
// every one must come up as the upright 24 x 16 picture.
class OrientationRead : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(OrientationRead, ComesUpUpright) {
  const auto [extension, orientation] = GetParam();
  const std::string name = "orient-" + std::to_string(orientation) + extension;
  const DecodeResult result = decodeFile(fixture(name));
  ASSERT_TRUE(result.ok()) << name << ": " << result.error;
  ASSERT_EQ(result.bitmap->width(), 24) << name;
  ASSERT_EQ(result.bitmap->height(), 16) << name;
  const int tolerance = std::string(extension) == ".jpg" ? 2 : 0;  // flat 8 x 8 blocks at quality 95
  const Difference d = compare(*result.bitmap, test::readFile(fixture("upright.png.rgba")), tolerance);
  EXPECT_LE(d.largest, tolerance) << name << " " << d.firstBad;

  int width = 0, height = 0;
  ASSERT_TRUE(readDimensions(fixture(name), &width, &height));
  EXPECT_EQ(width, 24) << name;
  EXPECT_EQ(height, 16) << name;
}

INSTANTIATE_TEST_SUITE_P(Codecs, OrientationRead,
                         ::testing::Combine(::testing::Values(".tif", ".jpg"), ::testing::Range(1, 9)));

TEST(CodecsRead, PremultipliesAHalfTransparentPixel) {
  // (200, 100, 50) at alpha 128 becomes round(c * 128 / 255) = (100, 50, 25).
  for (const char* name : {"half.png", "half.tif", "half.psd"}) {
    const DecodeResult result = decodeFile(fixture(name));
    ASSERT_TRUE(result.ok()) << name << ": " << result.error;
    const uint8_t* p = result.bitmap->pixel(0, 0);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{128, 100, 50, 25})) << name;
    const uint8_t* q = result.bitmap->pixel(1, 0);
    EXPECT_EQ(std::vector<int>(q, q + 4), (std::vector<int>{255, 16, 32, 48})) << name;
  }
}

// The values of rounding16.*, as make-fixtures.sh lays them out.
std::vector<int> roundingValues() {
  std::vector<int> v;
  for (int k = 0; k < 255; ++k) v.insert(v.end(), {257 * k + 128, 257 * k + 129});
  for (int i = 0; v.size() < 1022; ++i) v.push_back((i * 127) % 65536);
  v.insert(v.end(), {0, 65535});
  return v;
}

TEST(CodecsRead, SixteenBitSamplesRoundToNearest) {
  const std::vector<int> values = roundingValues();
  for (const char* name : {"rounding16.png", "rounding16.tif", "rounding16.psd"}) {
    const DecodeResult result = decodeFile(fixture(name));
    ASSERT_TRUE(result.ok()) << name << ": " << result.error;
    ASSERT_EQ(result.bitmap->width() * result.bitmap->height(), 1024) << name;
    int wrong = 0;
    for (int i = 0; i < 1024; ++i) {
      const uint8_t* p = result.bitmap->pixel(i % 64, i / 64);
      const int want = static_cast<int>(std::lround(values[i] / 257.0));
      if (p[1] != want || p[2] != want || p[3] != want || p[0] != 255) {
        if (wrong++ == 0) ADD_FAILURE() << name << ": " << values[i] << " became " << int(p[1]) << ", want " << want;
      }
    }
    EXPECT_EQ(wrong, 0) << name;
  }
}

// A flat 16 x 16 CMYK JPEG written with libjpeg, with or without Adobe's
// APP14 segment (whose presence means the samples are stored inverted).
std::vector<uint8_t> cmykJpeg(const uint8_t ink[4], bool adobe) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = cinfo.image_height = 16;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  cinfo.write_Adobe_marker = adobe;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(16 * 4);
  for (int x = 0; x < 16; ++x)
    for (int c = 0; c < 4; ++c) row[4 * x + c] = adobe ? 255 - ink[c] : ink[c];
  JSAMPROW rows[1] = {row.data()};
  for (int y = 0; y < 16; ++y) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

TEST(CodecsRead, CmykJpegReadsTheSameInkWithAndWithoutAdobeInversion) {
  const uint8_t ink[4] = {0, 128, 255, 64};  // C, M, Y, K
  // Through the standard CMYK profile, not the plain formula: both ways of
  // storing the ink give one colour, and a warm one (red over green over blue).
  std::vector<uint8_t> seen;
  for (bool adobe : {true, false}) {
    const std::vector<uint8_t> bytes = cmykJpeg(ink, adobe);
    const DecodeResult result = decodeMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(result.ok()) << result.error;
    const uint8_t* p = result.bitmap->pixel(7, 7);
    EXPECT_EQ(p[0], 255);
    EXPECT_GT(p[1], p[2]);
    EXPECT_GT(p[2], p[3]);
    if (seen.empty()) {
      seen.assign(p, p + 4);
    } else {
      for (int c = 1; c < 4; ++c) EXPECT_NEAR(p[c], seen[c], 2) << "channel " << c;
    }
  }
}

TEST(CodecsRead, DimensionsFromTheHeaderAlone) {
  for (const char* name : {"png-rgba8.png", "tiff-rgb8-lzw.tif", "jpeg-progressive.jpg", "psd-rgb8-rle.psd",
                           "psb-rgb8.psb"}) {
    int width = 0, height = 0;
    ASSERT_TRUE(readDimensions(fixture(name), &width, &height)) << name;
    EXPECT_EQ(width, 13) << name;
    EXPECT_EQ(height, 9) << name;
  }
  int width = 0, height = 0;
  EXPECT_FALSE(readDimensions(fixture("no-such-file.png"), &width, &height));
  EXPECT_FALSE(readDimensions(fixture("make-fixtures.sh"), &width, &height));
  EXPECT_FALSE(readDimensions(test::fixturePath("codecs"), &width, &height));  // a folder
}

TEST(CodecsRead, KindComesFromTheContentNotTheName) {
  // A PNG named .jpg is still a PNG.
  const std::string png = test::readFile(fixture("png-rgb8.png"));
  QTemporaryDir dir;
  const std::string misnamed = dir.path().toStdString() + "/picture.jpg";
  ASSERT_TRUE(test::writeFile(misnamed, png));
  const DecodeResult result = decodeFile(misnamed);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.kind, FileKind::Png);
}

}  // namespace
// A decode told to stop fails with the cancelled reason, whatever the kind;
// untold, the same bytes read.
TEST(CodecsRead, ACancelledDecodeStopsWithItsOwnReason) {
  auto picture = Bitmap::create(300, 2000);  // many strips, so the TIFF reads in parallel
  for (int y = 0; y < picture->height(); ++y)
    for (int x = 0; x < picture->width(); ++x) {
      uint8_t* p = picture->pixel(x, y);
      p[0] = 255, p[1] = uint8_t(x), p[2] = uint8_t(y), p[3] = uint8_t(x ^ y);
    }
  const struct {
    const char* kind;
    std::vector<uint8_t> bytes;
  } cases[] = {{"JPEG", encodeJpeg(*picture)}, {"PNG", encodePng(*picture)}, {"TIFF", encodeTiff(*picture)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_FALSE(c.bytes.empty());
    std::atomic<bool> cancel{true};
    const DecodeResult stopped = decodeMemory(c.bytes.data(), c.bytes.size(), {false, &cancel});
    EXPECT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error, kDecodeCancelled);
    cancel = false;
    const DecodeResult read = decodeMemory(c.bytes.data(), c.bytes.size(), {false, &cancel});
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.bitmap->height(), 2000);
  }
}

}  // namespace vt::codecs
