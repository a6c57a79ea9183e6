// Colour filters and the adjustment chain: which filters a record selects,
// the colour maps on premultiplied pixels, and the blur and unsharp mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "platform/filters/Adjustments.h"
#include "platform/filters/ColorMatrix.h"
#include "platform/WorkerPool.h"
#include "platform/filters/GaussianBlur.h"

namespace vt {
namespace {

struct Argb {
  uint8_t a, r, g, b;
};

std::unique_ptr<Bitmap> filled(int w, int h, Argb c) {
  auto bm = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bm->pixel(x, y);
      p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b;
    }
  return bm;
}

// Random valid premultiplied pixels, some of them partly transparent.
std::unique_ptr<Bitmap> randomPremultiplied(int w, int h) {
  auto bm = Bitmap::create(w, h);
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bm->pixel(x, y);
      p[0] = (x + y) % 3 ? 255 : uint8_t(rng() % 256);
      for (int c = 1; c < 4; ++c) p[c] = uint8_t(rng() % (p[0] + 1));
    }
  return bm;
}

Argb at(const Bitmap& b, int x, int y) {
  const uint8_t* p = b.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

Argb mapOne(const ColorMatrix& map, Argb in) {
  auto src = filled(1, 1, in);
  return at(*applyColorMatrix(src->view(), map), 0, 0);
}

TEST(Adjustments, RecordSelectsStagesAndInputs) {
  const AdjustmentPlan neutral = planAdjustments(VTFilters{});
  EXPECT_TRUE(neutral.neutral());

  const AdjustmentPlan hue = planAdjustments(VTFilters{150, 100, 0, 100, 0});
  ASSERT_TRUE(hue.hueAngle);
  EXPECT_FLOAT_EQ(*hue.hueAngle, 1.5f);
  EXPECT_FALSE(hue.colorControls || hue.unsharpMask || hue.blurRadius);

  // Any one of the three colour controls off neutral brings in the stage with all three.
  for (const VTFilters f :
       {VTFilters{0, 40, 0, 100, 0}, VTFilters{0, 100, -30, 100, 0}, VTFilters{0, 100, 0, 250, 0}}) {
    const AdjustmentPlan p = planAdjustments(f);
    ASSERT_TRUE(p.colorControls);
    EXPECT_FLOAT_EQ(p.colorControls->saturation, f.saturation / 100.0f);
    EXPECT_FLOAT_EQ(p.colorControls->brightness, f.brightness / 100.0f);
    EXPECT_FLOAT_EQ(p.colorControls->contrast, f.contrast / 100.0f);
    EXPECT_FALSE(p.hueAngle || p.unsharpMask || p.blurRadius);
  }

  const AdjustmentPlan sharpen = planAdjustments(VTFilters{0, 100, 0, 100, 50});
  ASSERT_TRUE(sharpen.unsharpMask);
  EXPECT_FLOAT_EQ(sharpen.unsharpMask->intensity, 0.5f);
  EXPECT_FLOAT_EQ(sharpen.unsharpMask->radius, 2.5f);
  EXPECT_FALSE(sharpen.blurRadius || sharpen.hueAngle || sharpen.colorControls);

  for (const auto& [sharpness, radius] :
       {std::pair{-50, 2.5f}, std::pair{-20, 1.0f}, std::pair{-100, 5.0f}}) {
    const AdjustmentPlan blur = planAdjustments(VTFilters{0, 100, 0, 100, sharpness});
    ASSERT_TRUE(blur.blurRadius);
    EXPECT_FLOAT_EQ(*blur.blurRadius, radius);
    EXPECT_FALSE(blur.unsharpMask || blur.hueAngle || blur.colorControls);
  }
}

TEST(Adjustments, NeutralRecordAppliesNoFilter) {
  auto src = randomPremultiplied(8, 8);
  EXPECT_EQ(applyAdjustments(*src, VTFilters{}), nullptr);
  EXPECT_NE(applyAdjustments(*src, VTFilters{0, 99, 0, 100, 0}), nullptr);
}

TEST(Adjustments, SaturationZeroGivesRec709Grey) {
  auto src = randomPremultiplied(16, 9);
  auto grey = applyAdjustments(*src, VTFilters{0, 0, 0, 100, 0});
  ASSERT_TRUE(grey);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) {
      const Argb in = at(*src, x, y), out = at(*grey, x, y);
      ASSERT_EQ(out.a, in.a);
      const double luma = kLumaR * in.r + kLumaG * in.g + kLumaB * in.b;
      ASSERT_NEAR(out.r, luma, 0.51) << x << "," << y;
      ASSERT_EQ(out.r, out.g);
      ASSERT_EQ(out.g, out.b);
    }
}

TEST(Adjustments, SharpnessSignPicksSharpenOrBlur) {
  // A vertical step from 60 to 200: sharpening overshoots on both sides,
  // blurring only mixes.
  auto step = Bitmap::create(40, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = step->pixel(x, y);
      p[0] = 255, p[1] = p[2] = p[3] = x < 20 ? 60 : 200;
    }
  auto sharp = applyAdjustments(*step, VTFilters{0, 100, 0, 100, 50});
  auto soft = applyAdjustments(*step, VTFilters{0, 100, 0, 100, -50});
  ASSERT_TRUE(sharp && soft);
  EXPECT_LT(at(*sharp, 19, 3).g, 60);
  EXPECT_GT(at(*sharp, 20, 3).g, 200);
  EXPECT_GT(at(*soft, 19, 3).g, 60);
  EXPECT_LT(at(*soft, 20, 3).g, 200);
  for (int x = 0; x < 40; ++x) ASSERT_TRUE(at(*soft, x, 3).g >= 60 && at(*soft, x, 3).g <= 200) << x;
  EXPECT_EQ(at(*sharp, 0, 3).g, 60);  // far from the edge nothing changes
  EXPECT_EQ(at(*soft, 39, 3).g, 200);
}

TEST(ColorMatrix, HueRotation) {
  auto src = randomPremultiplied(13, 7);
  auto same = applyColorMatrix(src->view(), hueRotation(0));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(same->view().word(x, y), src->view().word(x, y)) << x << "," << y;

  // A third of a turn takes red to green and green to blue, at any alpha.
  const ColorMatrix third = hueRotation(2 * std::numbers::pi / 3);
  const Argb red = mapOne(third, {255, 255, 0, 0});
  EXPECT_EQ(red.g, 255);
  EXPECT_LE(std::max(red.r, red.b), 1);
  const Argb green = mapOne(third, {100, 0, 100, 0});
  EXPECT_EQ(green.a, 100);
  EXPECT_EQ(green.b, 100);
  EXPECT_LE(std::max(green.r, green.g), 1);

  const Argb grey = mapOne(hueRotation(1.0), {200, 90, 90, 90});
  EXPECT_EQ(grey.r, 90);
  EXPECT_EQ(grey.g, 90);
  EXPECT_EQ(grey.b, 90);
}

TEST(ColorMatrix, ColourControlsOnPremultipliedPixels) {
  // Half-transparent pixels: the values below are un-premultiplied colour
  // times 128, so a fault that forgets alpha in the offset shows at once.
  struct Case {
    double saturation, brightness, contrast;
    uint8_t in, expected;
  } cases[] = {
      {1, 0.25, 1, 32, 64},  // 0.25 + 0.25 = 0.5
      {1, -0.5, 1, 32, 0},   // clamped at 0
      {1, 1.0, 1, 32, 128},  // clamped at alpha
      {1, 0, 2, 96, 128},    // (0.75 - 0.5) * 2 + 0.5 = 1
      {1, 0, 2, 32, 0},      // (0.25 - 0.5) * 2 + 0.5 = 0
      {1, 0, 0, 32, 64},     // contrast 0: everything middle grey
      {1, 0.2, 2, 32, 51},   // brightness first, then contrast: 0.4
  };
  for (const Case& c : cases) {
    const Argb out = mapOne(colorControls(c.saturation, c.brightness, c.contrast), {128, c.in, c.in, c.in});
    EXPECT_EQ(out.a, 128);
    EXPECT_NEAR(out.r, c.expected, 1) << c.brightness << " " << c.contrast << " on " << int(c.in);
  }
  // compose(first, second) applies first: brightness then contrast gives 0.4,
  // the other way round 0.2.
  const ColorMatrix brighter = colorControls(1, 0.2, 1), steeper = colorControls(1, 0, 2);
  EXPECT_NEAR(mapOne(compose(brighter, steeper), {255, 64, 64, 64}).g, 0.4 * 255, 1);
  EXPECT_NEAR(mapOne(compose(steeper, brighter), {255, 64, 64, 64}).g, 0.2 * 255, 1);
}

// Variance of a blurred one-pixel line across its direction, from the green channel.
double lineVariance(double sigma, bool vertical) {
  const int n = 121, mid = 60;
  auto src = filled(n, n, {255, 0, 0, 0});
  for (int i = 0; i < n; ++i) (vertical ? src->pixel(mid, i) : src->pixel(i, mid))[2] = 255;
  auto out = gaussianBlur(src->view(), sigma);
  double mass = 0, moment = 0;
  for (int i = 0; i < n; ++i) {
    const double v = vertical ? out->pixel(i, mid)[2] : out->pixel(mid, i)[2];
    mass += v;
    moment += v * (i - mid) * (i - mid);
  }
  return moment / mass;
}

TEST(GaussianBlur, RadiusIsTheStandardDeviation) {
  // Exact kernels up to the limit, box passes above it; both directions.
  for (const double sigma : {1.0, 2.5, 5.0, 12.0}) {
    for (const bool vertical : {true, false}) {
      EXPECT_NEAR(std::sqrt(lineVariance(sigma, vertical)), sigma, 0.06 * sigma) << sigma << " " << vertical;
    }
  }
}

TEST(GaussianBlur, FlatImageStaysFlatToTheEdges) {
  auto src = filled(30, 20, {180, 20, 90, 170});
  for (const double sigma : {0.3, 2.5, 40.0}) {
    auto out = gaussianBlur(src->view(), sigma);
    ASSERT_TRUE(out);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) ASSERT_EQ(out->view().word(x, y), src->view().word(0, 0)) << sigma;
  }
}

TEST(GaussianBlur, SoftensAlphaAndStaysPremultiplied) {
  // Opaque red square on transparency: half way across its edge alpha is
  // about half, and colour never exceeds alpha anywhere.
  auto src = Bitmap::create(96, 96);
  for (int y = 24; y < 72; ++y)
    for (int x = 24; x < 72; ++x) src->view().setWord(x, y, 0x0000FFFFu);  // a = 255, r = 255
  for (const double sigma : {2.5, 12.0}) {
    auto out = gaussianBlur(src->view(), sigma);
    const Argb edge = at(*out, 24, 48);
    EXPECT_GT(edge.a, 100) << sigma;
    EXPECT_LT(edge.a, 170) << sigma;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x) ASSERT_LE(at(*out, x, y).r, at(*out, x, y).a);
  }
}

TEST(UnsharpMask, KeepsAlphaAndFlatAreas) {
  auto flat = filled(20, 20, {255, 100, 150, 200});
  auto out = unsharpMask(flat->view(), 2.5, 3.0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(out->view().word(x, y), flat->view().word(0, 0));

  auto src = randomPremultiplied(24, 24);
  auto sharp = unsharpMask(src->view(), 2.5, 2.0);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const Argb in = at(*src, x, y), o = at(*sharp, x, y);
      ASSERT_EQ(o.a, in.a);
      ASSERT_LE(std::max({o.r, o.g, o.b}), o.a);
    }
}

// The sampled Gaussian out to 3 sigma in double precision, borders repeated:
// what the fixed-point passes approximate.
double referenceBlur(const Bitmap& src, double sigma, int x, int y, int c) {
  const int r = static_cast<int>(std::ceil(3 * sigma));
  double sum = 0, weights = 0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const double w = std::exp(-0.5 * (dx * dx + dy * dy) / (sigma * sigma));
      const int sx = std::clamp(x + dx, 0, src.width() - 1), sy = std::clamp(y + dy, 0, src.height() - 1);
      sum += w * src.pixel(sx, sy)[c];
      weights += w;
    }
  return sum / weights;
}

TEST(GaussianBlur, MatchesTheExactKernelAtEveryWidth) {
  // Widths around the vector lengths, so every sample falls once in a whole
  // group of lanes and once in the leftover samples at the end of a row.
  for (const int width : {1, 3, 4, 7, 8, 9, 15, 16, 17, 33}) {
    auto src = randomPremultiplied(width, 11);
    for (const double sigma : {0.8, 2.5}) {
      auto out = gaussianBlur(src->view(), sigma);
      ASSERT_TRUE(out);
      for (int y = 0; y < 11; ++y)
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(out->pixel(x, y)[c], referenceBlur(*src, sigma, x, y, c), 1.01)
                << "width " << width << " sigma " << sigma << " at " << x << "," << y << " sample " << c;
    }
  }
}

TEST(Adjustments, SameBytesForOneThreadAndMany) {
  auto src = randomPremultiplied(301, 203);
  const VTFilters records[] = {{50, 140, 5, 115, 50}, {-30, 60, -10, 90, -100}, {0, 100, 0, 100, -300}};
  for (const VTFilters& f : records) {
    WorkerPool::shared().setConcurrencyLimit(1);
    auto alone = applyAdjustments(*src, f);
    WorkerPool::shared().setConcurrencyLimit(0);
    auto shared = applyAdjustments(*src, f);
    ASSERT_TRUE(alone && shared);
    for (int y = 0; y < src->height(); ++y)
      ASSERT_EQ(std::memcmp(alone->row(y), shared->row(y), 4 * size_t(src->width())), 0) << "row " << y;
  }
}

}  // namespace
}  // namespace vt
