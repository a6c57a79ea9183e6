// TIFFs with samples of every width from 1 to 32 bits, signed integers, IEEE
// floats of 16, 32 and 64 bits (with and without the floating-point
// predictor), 16-bit palettes and CMYK in planes, written through libtiff
// from sample values packed here by the rules of the TIFF description. The
// expected 8-bit values come from the formulas: unsigned v * 255 / (2^bits
// - 1), signed shifted by half their range first, floats 0..1 clipped.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt::codecs {
namespace {

// One test picture as writeTiff lays it down. The defaults describe a single-row, 8-bit,
// little-endian grey file without compression, so a test sets just what it varies; width has no
// usable default and must be set.
struct TiffSpec {
  int width = 0;
  int height = 1;
  int bits = 8;
  uint16_t format = SAMPLEFORMAT_UINT;
  int samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  // True stores each sample in a plane of its own. The raw values stay interleaved per pixel
  // either way; writeTiff picks them apart.
  bool separate = false;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t predictor = PREDICTOR_NONE;
  // Sets the byte order of the file, not of the values handed to libtiff, which stay in host
  // order.
  bool bigEndian = false;
  int tile = 0;  // 0: one strip per row
  // Three runs of equal length, all reds, then all greens, then all blues, each with 2^bits
  // entries. Empty means no colour map is written.
  std::vector<uint16_t> colormap;
};

// Packs one row of raw sample values: whole bytes in host order (libtiff
// swaps them for the file), other widths as a bit stream, high bit first.
std::vector<uint8_t> packRow(const std::vector<uint64_t>& values, int bits) {
  // Rounds up to whole bytes, and the unused low bits of the last byte stay 0: seven 3-bit values
  // take 21 bits, so 3 bytes with 3 spare bits.
  std::vector<uint8_t> row((values.size() * bits + 7) / 8, 0);
  if (bits % 8 == 0) {
    for (size_t i = 0; i < values.size(); ++i) {
      const uint64_t v = values[i];
      // Copies the low bytes of the value, which come first on a little-endian host; a 24-bit
      // sample takes three of the eight.
      std::memcpy(row.data() + i * (bits / 8), &v, bits / 8);  // little-endian host
    }
    return row;
  }
  // The bit position runs on across sample borders, so the 12-bit values 0xABC and 0xDEF become
  // the bytes AB CD EF.
  size_t bit = 0;
  for (uint64_t v : values)
    for (int k = bits - 1; k >= 0; --k, ++bit)
      if ((v >> k) & 1) row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
  return row;
}

// `raw[y][x * samples + s]`: the file's samples before packing.
std::string writeTiff(const TiffSpec& spec, const std::vector<std::vector<uint64_t>>& raw, const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), spec.bigEndian ? "wb" : "wl");
  // The empty string then reaches the decoder as zero bytes, so a failed open shows up as a failed
  // decode in the calling test.
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(spec.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(spec.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(spec.bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spec.samples));
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, spec.format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
  // Has to follow the compression tag, because libtiff knows the predictor tag only once a codec
  // that supports it is chosen.
  if (spec.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, spec.predictor);
  // libtiff takes the length of each run from the bits per sample set above, so the map must hold
  // 2^bits entries per colour or it reads past the end.
  if (!spec.colormap.empty()) {
    const size_t n = spec.colormap.size() / 3;
    TIFFSetField(tif, TIFFTAG_COLORMAP, spec.colormap.data(), spec.colormap.data() + n, spec.colormap.data() + 2 * n);
  }
  // With separate planes there is one pass per sample and one value per pixel in each; otherwise a
  // single pass carries all samples of a pixel side by side.
  const int planes = spec.separate ? spec.samples : 1;
  const int perPixel = spec.separate ? 1 : spec.samples;
  // Packs `columns` pixels of one row of one plane, starting at x0. Positions outside the picture
  // become 0, which fills up tiles that reach over the right or bottom edge; raw is not read
  // there.
  auto planeRow = [&](int y, int plane, int x0, int columns) {
    std::vector<uint64_t> v;
    for (int x = x0; x < x0 + columns; ++x)
      for (int s = 0; s < perPixel; ++s)
        v.push_back(x < spec.width && y < spec.height ? raw[y][x * spec.samples + (spec.separate ? plane : s)] : 0);
    return packRow(v, spec.bits);
  };
  if (spec.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(spec.tile));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(spec.tile));
    for (int plane = 0; plane < planes; ++plane)
      for (int y0 = 0; y0 < spec.height; y0 += spec.tile)
        for (int x0 = 0; x0 < spec.width; x0 += spec.tile) {
          // A tile is handed over at full size even at the edges. Each of its rows is packed alone
          // and so starts on a byte border: 16 samples of 12 bits make 24 bytes a row and 384
          // bytes a tile.
          std::vector<uint8_t> tile;
          for (int y = y0; y < y0 + spec.tile; ++y) {
            const std::vector<uint8_t> row = planeRow(y, plane, x0, spec.tile);
            tile.insert(tile.end(), row.begin(), row.end());
          }
          TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, uint16_t(plane)), tile.data(), tmsize_t(tile.size()));
        }
  } else {
    // With one row per strip, the strip number in a plane is the row number, and each row is
    // compressed on its own.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
    for (int plane = 0; plane < planes; ++plane)
      for (int y = 0; y < spec.height; ++y) {
        std::vector<uint8_t> row = planeRow(y, plane, 0, spec.width);
        TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, uint16_t(plane)), row.data(), tmsize_t(row.size()));
      }
  }
  // Closing writes the directory, so the file is complete and can be read back only after this.
  TIFFClose(tif);
  return test::readFile(path);
}

// Round trip through a temporary folder, which goes away on return; the decode works on the bytes
// already read into memory.
DecodeResult decodeTiffSpec(const TiffSpec& spec, const std::vector<std::vector<uint64_t>>& raw) {
  QTemporaryDir dir;
  const std::string bytes = writeTiff(spec, raw, dir.path().toStdString() + "/t.tif");
  return decodeMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Needs bits below 64, or the shift is undefined. For 12 bits, 2047 gives 127.47 and so 127, while
// 2048 gives 127.53 and so 128. An exact half cannot occur, since 2^bits - 1 is odd.
int unsignedTo8(uint64_t v, int bits) { return int(std::lround(double(v) * 255.0 / double((uint64_t(1) << bits) - 1))); }

// Bit pattern of v as a float of the given width, in the low bits of the result. The 16-bit form
// is rebuilt from the 32-bit one: -0.5 has sign 0x8000 and exponent 126 - 127 + 15 = 14, which
// gives 0xb800.
uint64_t bitsOf(double v, int bits) {
  if (bits == 64) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    return u;
  }
  const float f = static_cast<float>(v);
  uint32_t u;
  std::memcpy(&u, &f, 4);
  if (bits == 32) return u;
  // IEEE half: these test values are exact in it (or infinite / NaN).
  if (std::isnan(v)) return 0x7e00;
  const uint32_t sign = (u >> 16) & 0x8000;
  const int exponent = int((u >> 23) & 0xff) - 127 + 15;
  // Zero must leave here: its exponent field is 0, so the rebiased exponent is -112 and would
  // spoil the bits below. Other values need a magnitude of at least 2^-14, as subnormal halves are
  // not built.
  if (v == 0) return sign;
  // Exponent 31 is kept for infinity in a half, so anything too large becomes infinity with its
  // sign.
  if (exponent >= 31) return sign | 0x7c00;
  return sign | uint32_t(exponent) << 10 | ((u >> 13) & 0x3ff);
}

TEST(TiffSamples, UnsignedGreyOfEveryWidth) {
  for (int bits : {2, 3, 5, 6, 7, 10, 12, 14, 24, 32}) {
    for (bool bigEndian : {false, true}) {
      const uint64_t top = (uint64_t(1) << bits) - 1;
      // Both ends, their neighbours and the two values around the middle, where rounding goes from
      // 127 to 128 in the wider samples. Seven samples leave the row ending inside a byte at every
      // width that is not whole bytes. At 2 bits some values repeat, which does no harm.
      const std::vector<uint64_t> values = {0, 1, top / 3, top / 2, top / 2 + 1, top - 1, top};
      TiffSpec spec;
      spec.width = int(values.size());
      spec.bits = bits;
      spec.bigEndian = bigEndian;
      const DecodeResult r = decodeTiffSpec(spec, {values});
      ASSERT_TRUE(r.ok()) << bits << " bits: " << r.error;
      for (int x = 0; x < spec.width; ++x) {
        const uint8_t* p = r.bitmap->pixel(x, 0);
        const int want = unsignedTo8(values[x], bits);
        // Pixels are compared as alpha, red, green, blue; grey must come out opaque and equal in
        // all three colours.
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, want, want, want}))
            << bits << " bits, " << (bigEndian ? "big" : "little") << "-endian, value " << values[x];
      }
    }
  }
}

TEST(TiffSamples, SignedIntegersAreShiftedByHalfTheirRange) {
  for (int bits : {8, 12, 16, 32}) {
    const int64_t half = int64_t(1) << (bits - 1);
    const std::vector<int64_t> values = {-half, -half / 2, -1, 0, 1, half / 2, half - 1};
    std::vector<uint64_t> raw;
    // Keeps the two's complement pattern at the sample's width: -1 in 12 bits is stored as 0xfff.
    for (int64_t v : values) raw.push_back(uint64_t(v) & ((uint64_t(1) << bits) - 1));
    TiffSpec spec;
    spec.width = int(values.size());
    spec.bits = bits;
    spec.format = SAMPLEFORMAT_INT;
    // Adding half the range maps the lowest value to 0 and the highest to 255. At 8 bits, -1
    // becomes 127 and 0 becomes 128.
    const DecodeResult r = decodeTiffSpec(spec, {raw});
    ASSERT_TRUE(r.ok()) << bits << " bits: " << r.error;
    for (int x = 0; x < spec.width; ++x)
      EXPECT_EQ(r.bitmap->pixel(x, 0)[1], unsignedTo8(uint64_t(values[x] + half), bits)) << bits << " bits, " << values[x];
  }
}

TEST(TiffSamples, FloatsFromZeroToOneClipped) {
  // Includes values below 0, above 1 and not a number, as well as 0.5, whose 127.5 rounds up to
  // 128.
  const std::vector<double> values = {-0.5, 0.0, 0.125, 0.25, 0.5, 0.75, 1.0, 2.0, NAN};
  struct Case {
    int bits;
    uint16_t compression, predictor;
  };
  const Case cases[] = {
      {16, COMPRESSION_NONE, PREDICTOR_NONE},         {32, COMPRESSION_NONE, PREDICTOR_NONE},
      {64, COMPRESSION_NONE, PREDICTOR_NONE},         {16, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT},
      {32, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT}, {64, COMPRESSION_LZW, PREDICTOR_FLOATINGPOINT},
      {32, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
  };
  for (const Case& c : cases) {
    // RGB, two rows, so the predictor has something to difference.
    TiffSpec spec;
    spec.width = int(values.size());
    spec.height = 2;
    spec.bits = c.bits;
    spec.format = SAMPLEFORMAT_IEEEFP;
    spec.samples = 3;
    spec.photometric = PHOTOMETRIC_RGB;
    spec.compression = c.compression;
    spec.predictor = c.predictor;
    std::vector<std::vector<uint64_t>> raw(2);
    // Shifts the list by one for each sample and row, so every value passes through every colour
    // in both rows. The first pixel holds -0.5, 0 and 0.125, expected as 0, 0 and 32.
    for (int y = 0; y < 2; ++y)
      for (size_t x = 0; x < values.size(); ++x)
        for (int s = 0; s < 3; ++s) raw[y].push_back(bitsOf(values[(x + s + y) % values.size()], c.bits));
    const DecodeResult r = decodeTiffSpec(spec, raw);
    ASSERT_TRUE(r.ok()) << c.bits << " bits, predictor " << c.predictor << ": " << r.error;
    for (int y = 0; y < 2; ++y)
      for (size_t x = 0; x < values.size(); ++x)
        for (int s = 0; s < 3; ++s) {
          const double v = values[(x + s + y) % values.size()];
          // NaN is expected as black and handled apart, because clamp passes it through and lround
          // has no defined result for it.
          const int want = std::isnan(v) ? 0 : int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
          EXPECT_EQ(r.bitmap->pixel(int(x), y)[1 + s], want)
              << c.bits << " bits, predictor " << c.predictor << ", value " << v;
        }
  }
}

TEST(TiffSamples, SixteenBitPaletteAndPlanarCmyk) {
  TiffSpec palette;
  palette.width = 3;
  palette.bits = 16;
  palette.photometric = PHOTOMETRIC_PALETTE;
  // A 16-bit index needs 65536 entries per colour. Those not set below stay black, so a wrongly
  // read index does not match the expected colours.
  palette.colormap.assign(3 * 65536, 0);
  const uint64_t index[3] = {0, 40000, 65535};
  // 16-bit entries come down to 8 bits by dividing by 257: 32896 becomes 128, and 257 * 10 becomes
  // 10.
  const uint16_t colour[3][3] = {{65535, 0, 0}, {0, 32896, 65535}, {257 * 10, 257 * 20, 257 * 30}};
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) palette.colormap[c * 65536 + index[i]] = colour[i][c];
  DecodeResult r = decodeTiffSpec(palette, {{index[0], index[1], index[2]}});
  ASSERT_TRUE(r.ok()) << r.error;
  for (int x = 0; x < 3; ++x) {
    const uint8_t* p = r.bitmap->pixel(x, 0);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, int(std::lround(colour[x][0] / 257.0)),
                                                            int(std::lround(colour[x][1] / 257.0)),
                                                            int(std::lround(colour[x][2] / 257.0))}));
  }

  // CMYK, one plane per ink, in a 16 x 16 tile over a 5 x 3 picture.
  TiffSpec cmyk;
  cmyk.width = 5;
  cmyk.height = 3;
  cmyk.samples = 4;
  cmyk.photometric = PHOTOMETRIC_SEPARATED;
  cmyk.separate = true;
  cmyk.tile = 16;
  cmyk.compression = COMPRESSION_LZW;
  std::vector<std::vector<uint64_t>> raw(3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) raw[y].insert(raw[y].end(), {uint64_t(x * 50), uint64_t(y * 100), 255, uint64_t(x * 10)});
  r = decodeTiffSpec(cmyk, raw);
  ASSERT_TRUE(r.ok()) << r.error;
  // Opaque CMYK goes through the standard CMYK profile into sRGB, as lcms2 converts it.
  cmsHPROFILE ink = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
  ASSERT_TRUE(ink);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // The comparison below is exact, so intent and black point compensation must match what the
  // decoder uses.
  cmsHTRANSFORM t = cmsCreateTransform(ink, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t inks[4] = {uint8_t(x * 50), uint8_t(y * 100), 255, uint8_t(x * 10)};
      uint8_t rgb[3];
      cmsDoTransform(t, inks, rgb, 1);
      const uint8_t* p = r.bitmap->pixel(x, y);
      EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, rgb[0], rgb[1], rgb[2]})) << x << "," << y;
    }
  // Reached even after a mismatch, since EXPECT_EQ does not leave the test.
  cmsDeleteTransform(t), cmsCloseProfile(ink), cmsCloseProfile(srgb);
}

TEST(TiffSamples, TwelveBitRgbWithAlphaInPlanesAndTiles) {
  TiffSpec spec;
  spec.width = 20;
  spec.height = 18;
  spec.bits = 12;
  spec.samples = 4;
  spec.photometric = PHOTOMETRIC_RGB;
  spec.separate = true;
  spec.tile = 16;
  spec.compression = COMPRESSION_ADOBE_DEFLATE;
  std::vector<std::vector<uint64_t>> raw(spec.height);
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x)
      raw[y].insert(raw[y].end(), {uint64_t(x * 200), uint64_t(y * 227), uint64_t((x * y * 37) % 4096), 4095});
  const DecodeResult r = decodeTiffSpec(spec, raw);
  ASSERT_TRUE(r.ok()) << r.error;
  // No ExtraSamples tag: a fourth RGB sample counts as associated alpha,
  // here opaque throughout.
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x) {
      const uint8_t* p = r.bitmap->pixel(x, y);
      ASSERT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, unsignedTo8(raw[y][4 * x], 12),
                                                              unsignedTo8(raw[y][4 * x + 1], 12),
                                                              unsignedTo8(raw[y][4 * x + 2], 12)}))
          << x << "," << y;
    }
}

TEST(TiffSamples, DamagedStripOfAnOddWidthPictureFails) {
  TiffSpec spec;
  spec.width = 64;
  spec.height = 8;
  spec.bits = 12;
  spec.compression = COMPRESSION_LZW;
  std::vector<std::vector<uint64_t>> raw(8, std::vector<uint64_t>(64));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) raw[y][x] = uint64_t((x * 61 + y * 17) % 4096);
  QTemporaryDir dir;
  const std::string whole = writeTiff(spec, raw, dir.path().toStdString() + "/t.tif");
  // Shows that the file decodes before it is damaged, so the later failure comes from the
  // overwritten bytes.
  ASSERT_TRUE(decodeMemory(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()).ok());
  // Cut in the middle of the strips: the directory at the end is gone too,
  // so cut just the strips' data by overwriting it.
  std::string damaged = whole;
  // Skips the 8-byte header and 40 bytes of strip data. A run of ones reads as the 9-bit LZW code
  // 511, which a 96-byte row never gets to define, as its table starts at 258.
  std::memset(damaged.data() + 8 + 40, 0xff, 60);
  const DecodeResult r = decodeMemory(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size());
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("TIFF: "), std::string::npos) << r.error;
}

}  // namespace
}  // namespace vt::codecs
