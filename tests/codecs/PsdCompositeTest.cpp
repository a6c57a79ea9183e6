// Composites the way Photoshop saves them, built byte by byte from the file
// format's description: a composite matted over white, extra channels that
// are saved selections or spot inks, 32-bit linear floats, Lab, duotone and
// multichannel documents. Expected pixels come from the formulas, not from
// reading.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codecs/Codecs.h"

namespace vt::codecs {
namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void put32(Bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xffff);
}
void putFloat(Bytes& b, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put32(b, bits);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Psd {
  int mode = 3;
  int depth = 8;
  int width = 1;
  int height = 1;
  std::vector<Bytes> planes;  // each channel's samples as stored, rows top first
  Bytes resources;            // the resource blocks, without the section length
  Bytes layers;               // the layer and mask section, without its length
};

Bytes build(const Psd& psd) {
  Bytes b = {'8', 'B', 'P', 'S'};
  put16(b, 1);
  b.insert(b.end(), 6, 0);
  put16(b, static_cast<uint32_t>(psd.planes.size()));
  put32(b, psd.height);
  put32(b, psd.width);
  put16(b, psd.depth);
  put16(b, psd.mode);
  put32(b, 0);  // colour mode data
  put32(b, static_cast<uint32_t>(psd.resources.size()));
  append(b, psd.resources);
  put32(b, static_cast<uint32_t>(psd.layers.size()));
  append(b, psd.layers);
  put16(b, 0);  // raw
  for (const Bytes& plane : psd.planes) append(b, plane);
  return b;
}

Bytes resource(uint16_t id, const Bytes& data) {
  Bytes b = {'8', 'B', 'I', 'M'};
  put16(b, id);
  b.insert(b.end(), {0, 0});  // empty name, padded to even
  put32(b, static_cast<uint32_t>(data.size()));
  append(b, data);
  if (data.size() % 2) b.push_back(0);
  return b;
}

Bytes taggedBlock(const char* key, const Bytes& data = {}) {
  Bytes b = {'8', 'B', 'I', 'M'};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(key[i]));
  put32(b, static_cast<uint32_t>(data.size()));
  append(b, data);
  return b;
}

// A layer and mask section: layer info holding only the count (the reader
// needs no more of it), an empty global mask, then tagged blocks.
Bytes layerSection(int count, const Bytes& blocks = {}) {
  Bytes b;
  if (count == 0) {
    put32(b, 0);
  } else {
    put32(b, 2);
    put16(b, static_cast<uint16_t>(static_cast<int16_t>(count)));
  }
  put32(b, 0);
  append(b, blocks);
  return b;
}

Bytes ids(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values) put32(b, v);
  return b;
}

DecodeResult decode(const Psd& psd) {
  const Bytes bytes = build(psd);
  return decodeMemory(bytes.data(), bytes.size());
}

std::vector<int> argb(const DecodeResult& r, int x, int y = 0) {
  const uint8_t* p = r.bitmap->pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

int premultiplied(int c, int a) { return static_cast<int>(std::lround(c * a / 255.0)); }

// Three pixels of an RGB document with one extra channel: (200, 100, 50) at
// alpha 128, a fully transparent one and an opaque (16, 32, 48). With
// `matte` the colour is stored blended over white, as Photoshop saves it.
Psd rgbWithExtraChannel(bool matte, Bytes layers, Bytes resources = {}) {
  const int colour[3][3] = {{200, 100, 50}, {90, 0, 10}, {16, 32, 48}};
  const int alpha[3] = {128, 0, 255};
  Psd psd;
  psd.width = 3;
  psd.planes.assign(4, Bytes(3));
  for (int x = 0; x < 3; ++x) {
    for (int c = 0; c < 3; ++c) {
      const int a = alpha[x];
      psd.planes[c][x] = matte ? uint8_t(std::lround(colour[x][c] * a / 255.0 + 255 - a)) : uint8_t(colour[x][c]);
    }
    psd.planes[3][x] = uint8_t(alpha[x]);
  }
  psd.layers = std::move(layers);
  psd.resources = std::move(resources);
  return psd;
}

TEST(PsdComposite, MattedCompositeWithTransparencyIsUnmatted) {
  struct Case {
    const char* what;
    Bytes layers;
  };
  const Case cases[] = {
      {"Mtrn block, positive layer count", layerSection(1, taggedBlock("Mtrn"))},
      {"Mt16 block, no layers", layerSection(0, taggedBlock("Mt16"))},
      {"negative layer count", layerSection(-2)},
      {"negative count of 16-bit layers in Lr16", layerSection(0, taggedBlock("Lr16", {0xff, 0xfe, 0, 0}))},
  };
  for (const Case& c : cases) {
    const DecodeResult r = decode(rgbWithExtraChannel(true, c.layers));
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error;
    const std::vector<int> half = argb(r, 0);
    EXPECT_EQ(half[0], 128) << c.what;
    EXPECT_NEAR(half[1], premultiplied(200, 128), 1) << c.what;
    EXPECT_NEAR(half[2], premultiplied(100, 128), 1) << c.what;
    EXPECT_NEAR(half[3], premultiplied(50, 128), 1) << c.what;
    EXPECT_EQ(argb(r, 1), (std::vector<int>{0, 0, 0, 0})) << c.what;
    EXPECT_EQ(argb(r, 2), (std::vector<int>{255, 16, 32, 48})) << c.what;
  }
}

TEST(PsdComposite, UnmattedTransparencyFromOtherWritersIsKept) {
  // The transparent pixel's colour is not white: this composite was never
  // blended over white, and its colour is taken as it is.
  const DecodeResult r = decode(rgbWithExtraChannel(false, layerSection(-1)));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(argb(r, 0), (std::vector<int>{128, premultiplied(200, 128), premultiplied(100, 128), premultiplied(50, 128)}));
  EXPECT_EQ(argb(r, 2), (std::vector<int>{255, 16, 32, 48}));
}

TEST(PsdComposite, SavedSelectionsAreNotTransparency) {
  struct Case {
    const char* what;
    Bytes layers;
    Bytes resources;
  };
  const Case cases[] = {
      {"alpha identifiers all positive", layerSection(0), resource(1053, ids({7}))},
      {"positive layer count, no merged-transparency block", layerSection(3), {}},
      {"channel named in the resources", layerSection(0), resource(1006, {7, 'A', 'l', 'p', 'h', 'a', ' ', '1'})},
  };
  for (const Case& c : cases) {
    const DecodeResult r = decode(rgbWithExtraChannel(false, c.layers, c.resources));
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error;
    EXPECT_EQ(argb(r, 0), (std::vector<int>{255, 200, 100, 50})) << c.what;
    EXPECT_EQ(argb(r, 1), (std::vector<int>{255, 90, 0, 10})) << c.what;
  }
  // With nothing said about the extra channel, it is the transparency.
  const DecodeResult bare = decode(rgbWithExtraChannel(false, layerSection(0)));
  ASSERT_TRUE(bare.ok()) << bare.error;
  EXPECT_EQ(argb(bare, 1)[0], 0);
}

TEST(PsdComposite, CmykSpotChannelIsNotAlpha) {
  // C, M, Y, K stored as 255 - ink, then a spot ink that is all coverage.
  Psd psd;
  psd.mode = 4;
  psd.planes = {{255}, {127}, {0}, {191}, {0}};
  psd.layers = layerSection(1);
  psd.resources = resource(1053, ids({12}));
  const DecodeResult r = decode(psd);
  ASSERT_TRUE(r.ok()) << r.error;
  // Opaque: the inks C 0, M 128, Y 255, K 64 through the standard CMYK
  // profile, as lcms2 converts them.
  cmsHPROFILE ink = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
  ASSERT_TRUE(ink);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(ink, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION);
  const uint8_t inks[4] = {0, 128, 255, 64};
  uint8_t rgb[3];
  cmsDoTransform(t, inks, rgb, 1);
  cmsDeleteTransform(t), cmsCloseProfile(ink), cmsCloseProfile(srgb);
  EXPECT_EQ(argb(r, 0), (std::vector<int>{255, rgb[0], rgb[1], rgb[2]}));
}

// The sRGB transfer curve, for the expected values.
int srgb8(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(v * 255));
}

TEST(PsdComposite, FloatChannelsAreLinearLight) {
  const float values[] = {0.0f, 0.002f, 0.18f, 0.5f, 1.0f, 1.7f, -0.3f};
  constexpr int n = sizeof values / sizeof values[0];
  Psd psd;
  psd.depth = 32;
  psd.width = n;
  psd.planes.assign(3, Bytes());
  for (int x = 0; x < n; ++x) {
    putFloat(psd.planes[0], values[x]);
    putFloat(psd.planes[1], values[n - 1 - x]);
    putFloat(psd.planes[2], 0.5f);
  }
  psd.layers = layerSection(1);
  const DecodeResult r = decode(psd);
  ASSERT_TRUE(r.ok()) << r.error;
  for (int x = 0; x < n; ++x)
    EXPECT_EQ(argb(r, x), (std::vector<int>{255, srgb8(values[x]), srgb8(values[n - 1 - x]), srgb8(0.5)})) << x;

  // Grey too, and a float alpha channel is linear coverage, without a curve.
  Psd grey;
  grey.mode = 1;
  grey.depth = 32;
  grey.planes.assign(2, Bytes());
  putFloat(grey.planes[0], 0.25f);
  putFloat(grey.planes[1], 0.5f);
  grey.layers = layerSection(-1);
  const DecodeResult g = decode(grey);
  ASSERT_TRUE(g.ok()) << g.error;
  const int c = premultiplied(srgb8(0.25), 128);
  EXPECT_EQ(argb(g, 0), (std::vector<int>{128, c, c, c}));
}

TEST(PsdComposite, LabGoesThroughD50ToSrgb) {
  struct Case {
    double L, a, b;  // CIE Lab under D50
    int rgb[3];
    int tolerance;
  };
  // White, black and middle grey (L 50 is 18.4 % luminance, sRGB 119), and
  // the sRGB primaries' published D50 Lab values. A sample near 0 moves
  // with the sRGB curve's steepest part, so the primaries are checked at 16
  // bits, where a and b keep their fractions.
  const Case greys[] = {{100, 0, 0, {255, 255, 255}, 1}, {0, 0, 0, {0, 0, 0}, 1}, {50, 0, 0, {119, 119, 119}, 1}};
  const Case primaries[] = {
      {54.29, 80.81, 69.89, {255, 0, 0}, 3},
      {87.82, -79.29, 80.99, {0, 255, 0}, 3},
      {29.57, 68.30, -112.03, {0, 0, 255}, 3},
  };
  for (int depth : {8, 16}) {
    std::vector<Case> cases(std::begin(greys), std::end(greys));
    if (depth == 16) cases.insert(cases.end(), std::begin(primaries), std::end(primaries));
    Psd psd;
    psd.mode = 9;
    psd.depth = depth;
    psd.width = static_cast<int>(cases.size());
    psd.planes.assign(3, Bytes());
    for (const Case& c : cases) {
      const double stored[3] = {c.L / 100, (c.a + 128) / 255, (c.b + 128) / 255};
      for (int ch = 0; ch < 3; ++ch) {
        if (depth == 8) {
          psd.planes[ch].push_back(uint8_t(std::lround(stored[ch] * 255)));
        } else {
          const double v = ch == 0 ? stored[0] * 65535 : (ch == 1 ? c.a : c.b) * 256 + 32768;
          put16(psd.planes[ch], static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 65535L)));
        }
      }
    }
    const DecodeResult r = decode(psd);
    ASSERT_TRUE(r.ok()) << r.error;
    for (int x = 0; x < psd.width; ++x) {
      const std::vector<int> p = argb(r, x);
      EXPECT_EQ(p[0], 255);
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(p[1 + ch], cases[x].rgb[ch], cases[x].tolerance)
            << "depth " << depth << " Lab " << cases[x].L << " " << cases[x].a << " " << cases[x].b;
    }
  }
}

TEST(PsdComposite, DuotoneAndMultichannelShowTheirFirstChannels) {
  Psd duotone;
  duotone.mode = 8;
  duotone.planes = {{77}};
  DecodeResult r = decode(duotone);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(argb(r, 0), (std::vector<int>{255, 77, 77, 77}));

  // Cyan, magenta, yellow as stored (255 - ink) are red, green, blue; the
  // fourth channel is another ink, not transparency.
  Psd cmy;
  cmy.mode = 7;
  cmy.planes = {{250}, {128}, {5}, {0}};
  r = decode(cmy);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(argb(r, 0), (std::vector<int>{255, 250, 128, 5}));

  Psd two;
  two.mode = 7;
  two.depth = 16;
  two.planes.assign(2, Bytes());
  put16(two.planes[0], 40000);
  put16(two.planes[1], 0);
  r = decode(two);
  ASSERT_TRUE(r.ok()) << r.error;
  const int grey = static_cast<int>(std::lround(40000 / 257.0));
  EXPECT_EQ(argb(r, 0), (std::vector<int>{255, grey, grey, grey}));
}

}  // namespace
}  // namespace vt::codecs
