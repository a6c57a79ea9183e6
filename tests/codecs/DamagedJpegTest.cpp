// Damaged JPEGs read leniently: a baseline file cut short keeps its rows
// and turns grey below the cut, a progressive one keeps what its complete
// scans give, a broken later scan header costs only the scans from there;
// strict reads refuse all of them, and a file whose data cannot cover a
// meaningful part of its frame is refused either way.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codecs/Codecs.h"

namespace vt::codecs {
namespace {

using Bytes = std::vector<uint8_t>;

// A W x H colour picture with detail everywhere, as baseline or progressive.
Bytes makeJpeg(int width, int height, bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      row[3 * x] = uint8_t((x * 7 + y * 3) & 255);
      row[3 * x + 1] = uint8_t(((x ^ y) * 5) & 255);
      row[3 * x + 2] = uint8_t(128 + 100 * std::sin(x * 0.3 + y * 0.2));
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// Where each scan's SOS marker starts.
std::vector<size_t> scanStarts(const Bytes& b) {
  std::vector<size_t> starts;
  for (size_t i = 2; i + 1 < b.size(); ++i)
    if (b[i] == 0xff && b[i + 1] == 0xda) starts.push_back(i);
  return starts;
}

Bytes prefix(const Bytes& b, size_t length) { return Bytes(b.begin(), b.begin() + ptrdiff_t(length)); }

DecodeResult decode(const Bytes& b, bool allowDamaged) { return decodeMemory(b.data(), b.size(), {allowDamaged}); }

double meanDifference(const Bitmap& a, const Bitmap& b, int fromRow, int toRow) {
  double sum = 0;
  for (int y = fromRow; y < toRow; ++y)
    for (int x = 0; x < a.width(); ++x)
      for (int c = 1; c < 4; ++c) sum += std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]);
  return sum / (double(toRow - fromRow) * a.width() * 3);
}

TEST(DamagedJpeg, BaselineCutShortKeepsItsRowsAndIsGreyBelow) {
  const Bytes whole = makeJpeg(64, 256, false);
  const DecodeResult full = decode(whole, false);
  ASSERT_TRUE(full.ok()) << full.error;
  EXPECT_FALSE(full.damaged);

  const Bytes cut = prefix(whole, whole.size() / 2);
  const DecodeResult strict = decode(cut, false);
  EXPECT_FALSE(strict.ok());
  EXPECT_NE(strict.error.find("damaged"), std::string::npos) << strict.error;

  const DecodeResult r = decode(cut, true);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.damaged);
  EXPECT_NE(r.damage.find("Premature end of JPEG file"), std::string::npos) << r.damage;
  ASSERT_EQ(r.bitmap->height(), 256);
  // About half of the rows came through exactly; the last quarter is grey.
  int sameRows = 0;
  while (sameRows < 256 && std::memcmp(r.bitmap->row(sameRows), full.bitmap->row(sameRows), 64 * 4) == 0) ++sameRows;
  EXPECT_GT(sameRows, 256 * 3 / 10);
  EXPECT_LT(sameRows, 256 * 7 / 10);
  for (int y = 192; y < 256; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(std::vector<int>(r.bitmap->pixel(x, y), r.bitmap->pixel(x, y) + 4), (std::vector<int>{255, 128, 128, 128}))
          << x << "," << y;
}

TEST(DamagedJpeg, ProgressiveCutShortShowsItsCompleteScans) {
  const Bytes whole = makeJpeg(64, 64, true);
  const std::vector<size_t> scans = scanStarts(whole);
  ASSERT_GE(scans.size(), 6u);
  const DecodeResult full = decode(whole, false);
  ASSERT_TRUE(full.ok()) << full.error;

  // Cut right before the fourth scan: the first three decide every pixel,
  // as in the same scans ended properly with an end marker.
  Bytes threeScans = prefix(whole, scans[3]);
  Bytes ended = threeScans;
  ended.insert(ended.end(), {0xff, 0xd9});
  const DecodeResult reference = decode(ended, false);
  ASSERT_TRUE(reference.ok()) << reference.error;
  ASSERT_FALSE(decode(threeScans, false).ok());
  const DecodeResult r = decode(threeScans, true);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.damaged);
  for (int y = 0; y < 64; ++y) ASSERT_EQ(std::memcmp(r.bitmap->row(y), reference.bitmap->row(y), 64 * 4), 0) << y;

  // Cut halfway through a later scan: the bottom rows still show the
  // earlier scans, close to the picture and nowhere near flat grey.
  const Bytes midScan = prefix(whole, (scans[scans.size() - 2] + scans.back()) / 2);
  const DecodeResult m = decode(midScan, true);
  ASSERT_TRUE(m.ok()) << m.error;
  EXPECT_TRUE(m.damaged);
  EXPECT_NE(m.damage.find("the scans before it show the whole picture"), std::string::npos) << m.damage;
  EXPECT_LT(meanDifference(*m.bitmap, *full.bitmap, 48, 64), 12.0);
  auto grey = Bitmap::create(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) std::memcpy(grey->pixel(x, y), "\xff\x80\x80\x80", 4);
  EXPECT_GT(meanDifference(*m.bitmap, *grey, 48, 64), 30.0);
}

TEST(DamagedJpeg, BrokenLaterScanHeaderCostsOnlyTheScansFromThere) {
  const Bytes whole = makeJpeg(64, 64, true);
  const std::vector<size_t> scans = scanStarts(whole);
  ASSERT_GE(scans.size(), 6u);
  Bytes broken = whole;
  broken[scans[4] + 1] = 0xc0;  // a second frame header where the scan should start
  EXPECT_FALSE(decode(broken, false).ok());

  Bytes ended = prefix(whole, scans[4]);
  ended.insert(ended.end(), {0xff, 0xd9});
  const DecodeResult reference = decode(ended, false);
  ASSERT_TRUE(reference.ok()) << reference.error;
  const DecodeResult r = decode(broken, true);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.damaged);
  EXPECT_NE(r.damage.find("SOF"), std::string::npos) << r.damage;
  for (int y = 0; y < 64; ++y) ASSERT_EQ(std::memcmp(r.bitmap->row(y), reference.bitmap->row(y), 64 * 4), 0) << y;
}

// The first band of rows counts: a file cut inside its first MCU row shows
// the blocks that row's data reached, and the 1 % rule counts that row.
TEST(DamagedJpeg, CutInsideTheFirstMcuRowKeepsTheRowsDecoded) {
  const Bytes whole = makeJpeg(64, 256, false);  // 4:2:0: MCU rows of 16 pixel rows, 4 MCUs each
  const DecodeResult full = decode(whole, false);
  ASSERT_TRUE(full.ok()) << full.error;
  const size_t dataStart = scanStarts(whole)[0] + 14;  // SOS segment of three components
  const size_t firstRowData = (whole.size() - dataStart) / 16;  // of 16 MCU rows
  const Bytes cut = prefix(whole, dataStart + firstRowData * 3 / 4);
  const DecodeResult r = decode(cut, true);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.damaged);
  EXPECT_NE(r.damage.find("16 of 256 rows"), std::string::npos) << r.damage;
  // The first MCU came through whole (away from its lower edge, which is
  // smoothed with the grey row below).
  for (int y = 0; y < 12; ++y) EXPECT_EQ(std::memcmp(r.bitmap->row(y), full.bitmap->row(y), 12 * 4), 0) << y;
  EXPECT_FALSE(decode(cut, false).ok());
}

// libjpeg steps over junk and 0xFF fill between SOI and the next marker,
// and so does the sniffer; a lone SOI before other bytes is no picture.
TEST(DamagedJpeg, JunkOrFillAfterTheStartMarkerIsSkipped) {
  const Bytes whole = makeJpeg(32, 16, false);
  const DecodeResult reference = decode(whole, false);
  ASSERT_TRUE(reference.ok());
  for (const Bytes& between : {Bytes{0x00, 0x11, 'x', 'y'}, Bytes{0x20, 0xff, 0xff, 0xff}, Bytes(300, 0x00)}) {
    Bytes b(whole.begin(), whole.begin() + 2);
    b.insert(b.end(), between.begin(), between.end());
    b.insert(b.end(), whole.begin() + 2, whole.end());
    EXPECT_EQ(sniffKind(b.data(), b.size()), FileKind::Jpeg) << between.size();
    const DecodeResult r = decode(b, false);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(std::memcmp(r.bitmap->row(7), reference.bitmap->row(7), 32 * 4), 0);
  }
  const Bytes notJpeg = {0xff, 0xd8, 'h', 'e', 'l', 'l', 'o', 0xff, 0x00, 0xff, 0xd9};
  EXPECT_EQ(sniffKind(notJpeg.data(), notJpeg.size()), FileKind::Unknown);
}

TEST(DamagedJpeg, TooLittleDataForTheFrameIsRefusedEvenLeniently) {
  // The frame of the 737-byte file that claimed 65037 x 37641 pixels.
  Bytes bytes = makeJpeg(16, 16, false);
  for (size_t i = 2; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0xff && bytes[i + 1] == 0xc0) {
      bytes[i + 5] = 37641 >> 8, bytes[i + 6] = 37641 & 0xff;
      bytes[i + 7] = 65037 >> 8, bytes[i + 8] = 65037 & 0xff;
      break;
    }
  bytes.resize(737, 0);
  const DecodeResult r = decode(bytes, true);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("65037 x 37641"), std::string::npos) << r.error;

  // A real picture cut within its first rows: under a hundredth of them.
  const Bytes whole = makeJpeg(16, 4096, false);
  const Bytes head = prefix(whole, scanStarts(whole)[0] + 40);
  const DecodeResult h = decode(head, true);
  EXPECT_FALSE(h.ok());
  EXPECT_NE(h.error.find("covers only"), std::string::npos) << h.error;
}

}  // namespace
}  // namespace vt::codecs
