// Damaged, truncated, empty, foreign and oversized input: every reader ends
// with an error message, never a crash, a hang or a read past the bytes it
// was given (the cut copies below are exactly sized, so AddressSanitizer
// catches any over-read).
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/SystemResources.h"
#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt::codecs {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes fixtureBytes(const std::string& name) {
  const std::string s = test::readFile(test::fixturePath("codecs/" + name));
  return Bytes(s.begin(), s.end());
}

// Decodes an exactly sized copy; a failure must come with a reason.
DecodeResult decodeCopy(const Bytes& bytes, size_t length) {
  const Bytes copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
  DecodeResult result = decodeMemory(copy.data(), copy.size());
  EXPECT_EQ(result.ok(), result.error.empty()) << result.error;
  return result;
}

// One or more files of every reader and of its main internal paths.
const char* const kVictims[] = {
    "png-rgba8.png",      "png-interlaced.png", "png-pal4.png",        "tiff-rgb8-lzw.tif",   "tiff-rgba16.tif",
    "tiff-tiled.tif",     "tiff-palette.tif",   "tiff-jpeg-ycbcr.tif", "jpeg-ycbcr420.jpg",   "jpeg-progressive.jpg",
    "jpeg-cmyk-adobe.jpg", "orient-6.jpg",      "psd-rgba8.psd",       "psd-rgb8-raw.psd",    "psd-bitmap.psd",
    "psd-cmyk16.psd",     "psb-rgb8.psb",
};

class DamagedInput : public ::testing::TestWithParam<const char*> {};

bool samePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), 4 * static_cast<size_t>(a.width())) != 0) return false;
  return true;
}

TEST_P(DamagedInput, EveryTruncationFailsOrLostNothing) {
  const Bytes bytes = fixtureBytes(GetParam());
  const DecodeResult whole = decodeCopy(bytes, bytes.size());
  ASSERT_TRUE(whole.ok()) << whole.error;
  int failures = 0;
  for (size_t length = 1; length < bytes.size(); ++length) {
    const DecodeResult result = decodeCopy(bytes, length);
    // A cut may only remove what follows the pixels (an end marker, text
    // chunks); a picture with made-up rows must never come back.
    if (result.ok()) {
      EXPECT_TRUE(samePixels(*result.bitmap, *whole.bitmap)) << GetParam() << " cut to " << length << " bytes";
    } else {
      ++failures;
    }
  }
  EXPECT_GE(failures, static_cast<int>(bytes.size() / 2)) << "half of every file is needed";
}

TEST_P(DamagedInput, FlippedBytesNeverCrash) {
  const Bytes bytes = fixtureBytes(GetParam());
  // Every single byte inverted in turn ...
  for (size_t at = 0; at < bytes.size(); ++at) {
    Bytes damaged = bytes;
    damaged[at] ^= 0xff;
    const DecodeResult result = decodeCopy(damaged, damaged.size());
    if (result.ok()) {
      EXPECT_FALSE(result.bitmap->empty());
    }
  }
  // ... and a few hundred random bursts of damage.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = bytes;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    decodeCopy(damaged, damaged.size());
  }
}

TEST_P(DamagedInput, WrongMagicIsNotAPicture) {
  Bytes bytes = fixtureBytes(GetParam());
  bytes[0] ^= 0xff;
  const DecodeResult result = decodeCopy(bytes, bytes.size());
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.kind, FileKind::Unknown);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DamagedInput, ::testing::ValuesIn(kVictims), [](const auto& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

TEST(CodecsBadInput, EmptyAndForeignInput) {
  EXPECT_EQ(decodeMemory(nullptr, 0).error, "The file is empty.");

  QTemporaryDir dir;
  const std::string empty = dir.path().toStdString() + "/empty.png";
  ASSERT_TRUE(test::writeFile(empty, ""));
  EXPECT_EQ(decodeFile(empty).error, "The file is empty.");

  for (const std::string& text : {std::string("GIF89a\x01\x00\x01\x00"), std::string("hello, world"), std::string("\xff\xd8"),
                                 std::string("II*")}) {
    const DecodeResult result = decodeMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("not a TIFF, JPEG, PNG, PSD, HEIF, AVIF, WebP or JPEG XL"), std::string::npos) << result.error;
  }

  EXPECT_NE(decodeFile(dir.path().toStdString() + "/missing.png").error.find("No such file"), std::string::npos);
  EXPECT_NE(decodeFile(dir.path().toStdString()).error.find("not a regular file"), std::string::npos);
}

TEST(CodecsBadInput, ErrorsSayWhatFailedAndWhere) {
  struct Case {
    const char* file;
    double keep;       // fraction of the file left
    const char* says;  // part of the message
  };
  const Case cases[] = {
      {"jpeg-ycbcr420.jpg", 0.6, "Premature end of JPEG file"},
      {"png-rgba8.png", 0.6, "the data ends early"},
      {"psd-rgb8-rle.psd", 0.95, "the image data ends early: row"},
      {"psd-rgb8-raw.psd", 0.95, "needs"},
      {"tiff-rgb8-lzw.tif", 0.5, "TIFF: "},
  };
  for (const Case& c : cases) {
    const Bytes bytes = fixtureBytes(c.file);
    const DecodeResult result = decodeCopy(bytes, static_cast<size_t>(bytes.size() * c.keep));
    ASSERT_FALSE(result.ok()) << c.file;
    EXPECT_NE(result.error.find(c.says), std::string::npos) << c.file << ": " << result.error;
  }
}

// A picture big enough to be decoded by several threads, with garbage in
// the middle of its LZW data: the thread that meets it reports the strip.
TEST(CodecsBadInput, DamagedStripOfABigTiffIsReported) {
  auto picture = Bitmap::create(1200, 1000);
  for (int y = 0; y < picture->height(); ++y)
    for (int x = 0; x < picture->width(); ++x) {
      const uint8_t argb[4] = {255, uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y)};
      std::memcpy(picture->pixel(x, y), argb, 4);
    }
  Bytes bytes = encodeTiff(*picture);
  ASSERT_GT(bytes.size(), 100000u);
  std::fill(bytes.begin() + bytes.size() / 2, bytes.begin() + bytes.size() / 2 + 4000, 0xff);
  const DecodeResult result = decodeCopy(bytes, bytes.size());
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error.find("strip"), std::string::npos) << result.error;
}

// --- oversized headers in tiny files ---------------------------------------
// None of these may get as far as allocating: under AddressSanitizer a
// 40 GB request aborts the test.

void put16(Bytes& b, uint16_t v, bool big) {
  const uint8_t hi = uint8_t(v >> 8), lo = uint8_t(v);
  b.insert(b.end(), {big ? hi : lo, big ? lo : hi});
}
void put32(Bytes& b, uint32_t v, bool big) {
  put16(b, uint16_t(big ? v >> 16 : v), big);
  put16(b, uint16_t(big ? v : v >> 16), big);
}

// PNG's chunk checksum (CRC-32, the bitwise form).
uint32_t crc32Of(const Bytes& bytes) {
  uint32_t crc = 0xffffffffu;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

Bytes hugePng() {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr = {'I', 'H', 'D', 'R'};
  put32(ihdr, 100000, true);
  put32(ihdr, 100000, true);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  put32(b, 13, true);
  b.insert(b.end(), ihdr.begin(), ihdr.end());
  put32(b, crc32Of(ihdr), true);
  // An empty IDAT: libpng reads the header up to the first one.
  const uint8_t idat[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xaf, 0x06, 0x1e};
  b.insert(b.end(), std::begin(idat), std::end(idat));
  const uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  b.insert(b.end(), std::begin(iend), std::end(iend));
  return b;
}

Bytes hugeTiff() {
  Bytes b = {'I', 'I', 42, 0};
  put32(b, 8, false);
  const uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {273, 4}, {277, 3}, {278, 4}, {279, 4}};
  const uint32_t values[] = {100000, 100000, 8, 1, 1, 200, 1, 100000, 10};
  put16(b, 9, false);
  for (int i = 0; i < 9; ++i) {
    put16(b, tags[i][0], false);
    put16(b, tags[i][1], false);
    put32(b, 1, false);
    if (tags[i][1] == 3) {
      put16(b, static_cast<uint16_t>(values[i]), false);
      put16(b, 0, false);
    } else {
      put32(b, values[i], false);
    }
  }
  put32(b, 0, false);
  b.resize(220, 0);
  return b;
}

Bytes psdHeader(uint16_t version, uint32_t side) {
  Bytes b = {'8', 'B', 'P', 'S'};
  put16(b, version, true);
  b.insert(b.end(), 6, 0);
  put16(b, 3, true);  // channels
  put32(b, side, true);
  put32(b, side, true);
  put16(b, 8, true);
  put16(b, 3, true);  // RGB
  b.insert(b.end(), 4 + 4 + (version == 1 ? 4 : 8) + 2, 0);
  return b;
}

// A JPEG frame of side x side, header markers only.
Bytes hugeJpeg(uint16_t side) {
  Bytes b = {0xff, 0xd8, 0xff, 0xc0};
  put16(b, 17, true);
  b.push_back(8);
  put16(b, side, true);
  put16(b, side, true);
  b.push_back(3);
  for (uint8_t id = 1; id <= 3; ++id) b.insert(b.end(), {id, 0x11, 0});
  b.insert(b.end(), {0xff, 0xda});
  put16(b, 12, true);
  b.push_back(3);
  for (uint8_t id = 1; id <= 3; ++id) b.insert(b.end(), {id, 0});
  b.insert(b.end(), {0, 63, 0, 0xff, 0xd9});
  return b;
}

TEST(CodecsBadInput, OversizedHeadersAreRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* says;
  };
  const Case cases[] = {
      {"PNG", hugePng(), "100000 x 100000"},
      {"TIFF", hugeTiff(), "100000 x 100000"},
      {"PSB", psdHeader(2, 100000), "100000 x 100000"},
      {"PSD", psdHeader(1, 100000), "outside 1 to 30000"},
  };
  for (const Case& c : cases) {
    const DecodeResult result = decodeCopy(c.bytes, c.bytes.size());
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_NE(result.error.find(c.says), std::string::npos) << c.what << ": " << result.error;
  }
  // JPEG cannot say 100000. libjpeg-turbo stops at 65500 a side itself; up
  // to there the memory rule speaks on machines where that much does not fit,
  // and a header-only file never decodes anyway.
  for (uint16_t side : {65535, 65500}) {
    const Bytes jpeg = hugeJpeg(side);
    const DecodeResult result = decodeCopy(jpeg, jpeg.size());
    EXPECT_FALSE(result.ok()) << side;
    if (side == 65500 && system::usableMemoryBytes() < uint64_t(rowBytesForWidth(side)) * side + jpeg.size()) {
      EXPECT_NE(result.error.find("memory"), std::string::npos) << result.error;
    }
  }
}

TEST(CodecsBadInput, PsdReaderNamesWhatItDoesNotRead) {
  struct Case {
    size_t at;      // byte to change in a 16 x 16 RGB header with empty sections
    uint8_t value;
    const char* says;
  };
  const Case cases[] = {
      {5, 3, "version 3 at byte 4"},
      {13, 0, "channel count 0"},
      {23, 24, "cannot have 24-bit channels"},
      {25, 5, "colour mode 5 is not one Photoshop writes"},
      {25, 0, "cannot have 8-bit channels"},  // bitmap mode must be 1-bit
      {7, 1, "reserved bytes"},
      {26 + 4 + 4 + 4 + 1, 2, "uses compression 2"},  // ZIP
  };
  for (const Case& c : cases) {
    Bytes bytes = psdHeader(1, 16);
    bytes[c.at] = c.value;
    const DecodeResult result = decodeCopy(bytes, bytes.size());
    ASSERT_FALSE(result.ok()) << c.says;
    EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
  }
}

// A frame header promising far more blocks than the scan data holds (as in
// a 737-byte file that claimed 65037 x 37641 and took a minute to "decode"):
// refused before anything is allocated, even when damage is allowed.
TEST(CodecsBadInput, JpegFrameLargerThanItsDataFails) {
  Bytes bytes = fixtureBytes("jpeg-ycbcr444.jpg");
  size_t sof = 0;
  for (size_t i = 2; i + 9 < bytes.size() && !sof; ++i)
    if (bytes[i] == 0xff && bytes[i + 1] == 0xc0) sof = i;
  ASSERT_GT(sof, 0u);
  bytes[sof + 5] = 8000 >> 8, bytes[sof + 6] = 8000 & 0xff;  // height
  bytes[sof + 7] = 8000 >> 8, bytes[sof + 8] = 8000 & 0xff;  // width
  for (bool allowDamaged : {false, true}) {
    const DecodeResult result = decodeMemory(bytes.data(), bytes.size(), {allowDamaged});
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("cannot hold even a hundredth"), std::string::npos) << result.error;
  }
}

// A valid progressive JPEG in 1140 scans (every coefficient of every
// component refined bit by bit): libjpeg would grind through all of them,
// and a file of many more could take minutes; we stop at a thousand.
Bytes jpegWithManyScans() {
  constexpr int kBits = 5;
  std::vector<jpeg_scan_info> script;
  auto scan = [&](int components, int component, int ss, int se, int ah, int al) {
    jpeg_scan_info info{};
    info.comps_in_scan = components;
    for (int i = 0; i < components; ++i) info.component_index[i] = components == 1 ? component : i;
    info.Ss = ss, info.Se = se, info.Ah = ah, info.Al = al;
    script.push_back(info);
  };
  scan(3, 0, 0, 0, 0, kBits);
  for (int a = kBits; a > 0; --a) scan(3, 0, 0, 0, a, a - 1);
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k < 64; ++k) {
      scan(1, c, k, k, 0, kBits);
      for (int a = kBits; a > 0; --a) scan(1, c, k, k, a, a - 1);
    }
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = cinfo.image_height = 16;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.scan_info = script.data();
  cinfo.num_scans = static_cast<int>(script.size());
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(16 * 3);
  for (int x = 0; x < 48; ++x) row[x] = static_cast<uint8_t>(x * 5);
  JSAMPROW rows[1] = {row.data()};
  for (int y = 0; y < 16; ++y) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

TEST(CodecsBadInput, EndlessProgressiveScansAreCutOff) {
  const Bytes bytes = jpegWithManyScans();
  const DecodeResult result = decodeCopy(bytes, bytes.size());
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error.find("more than 1000 scans"), std::string::npos) << result.error;
}

}  // namespace
}  // namespace vt::codecs
