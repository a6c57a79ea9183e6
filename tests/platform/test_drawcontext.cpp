// DrawContext: coordinate systems, compositing rules, clips, strokes, images, gray targets.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/DrawContext.h"

namespace vt {
namespace {

using Px = std::array<uint8_t, 4>;  // A, R, G, B as stored

Px at(const Bitmap& b, int x, int y) {
  const uint8_t* p = b.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

void put(Bitmap& b, int x, int y, Px v) { std::memcpy(b.pixel(x, y), v.data(), 4); }

std::unique_ptr<Bitmap> filled(int w, int h, Px v) {
  auto b = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) put(*b, x, y, v);
  return b;
}

// A small picture whose every pixel differs: opaque, R = 10 x, G = 10 y.
std::unique_ptr<Bitmap> numbered(int w, int h) {
  auto b = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) put(*b, x, y, {255, uint8_t(10 + 10 * x), uint8_t(10 + 10 * y), 7});
  return b;
}

bool sameBytes(const Bitmap& a, const Bitmap& b) {
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), 4 * a.width()) != 0) return false;
  return true;
}

constexpr Px kClear{0, 0, 0, 0};
constexpr Px kOpaqueBlue{255, 0, 0, 255};
const Color kRed{1, 0, 0, 1};

TEST(DrawContext, FillRectLandsOnTheRowsOfEachCoordinateSystem) {
  struct Case {
    YAxis axis;
    int firstRow, lastRow;  // rows 3..4 from the top, or H - y - h .. H - y - 1 with y up
  } cases[] = {{YAxis::Down, 3, 4}, {YAxis::UpFlipped, 5, 6}};
  for (const auto& c : cases) {
    auto b = Bitmap::create(12, 10);
    DrawContext ctx(*b, c.axis);
    ctx.fillRect({2, 3, 4, 2}, kRed);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool inside = x >= 2 && x < 6 && y >= c.firstRow && y <= c.lastRow;
        ASSERT_EQ(at(*b, x, y), inside ? Px({255, 255, 0, 0}) : kClear) << x << "," << y;
      }
  }
}

TEST(DrawContext, CompositingRulesOnPremultipliedPixels) {
  // Left half opaque blue, right half transparent; half-transparent red over all of it.
  struct Case {
    CompositeOp op;
    Px overOpaque, overClear;
  } cases[] = {
      {CompositeOp::SourceOver, {255, 128, 0, 127}, {128, 128, 0, 0}},
      {CompositeOp::Copy, {128, 128, 0, 0}, {128, 128, 0, 0}},
      {CompositeOp::SourceIn, {128, 128, 0, 0}, kClear},
      {CompositeOp::Clear, kClear, kClear},
  };
  for (const auto& c : cases) {
    auto b = filled(8, 2, kClear);
    for (int x = 0; x < 4; ++x) put(*b, x, 0, kOpaqueBlue), put(*b, x, 1, kOpaqueBlue);
    DrawContext ctx(*b);
    ctx.setCompositeOp(c.op);
    ctx.fillRect({0, 0, 8, 2}, {1, 0, 0, 0.5});
    EXPECT_EQ(at(*b, 1, 0), c.overOpaque) << int(c.op);
    EXPECT_EQ(at(*b, 6, 1), c.overClear) << int(c.op);
  }
}

TEST(DrawContext, PartialCoverageBlendsCopyAndClear) {
  // A rectangle edge through the middle of column 2 covers it by half.
  for (CompositeOp op : {CompositeOp::Copy, CompositeOp::Clear}) {
    auto b = filled(6, 1, kOpaqueBlue);
    DrawContext ctx(*b);
    ctx.setCompositeOp(op);
    ctx.fillRect({2.5, 0, 4, 1}, {1, 0, 0, 1});
    const Px edge = at(*b, 2, 0);
    EXPECT_EQ(at(*b, 1, 0), kOpaqueBlue);
    EXPECT_NEAR(edge[3], 128, 2) << "half of the blue stays";
    EXPECT_NEAR(edge[0], op == CompositeOp::Copy ? 255 : 128, 2) << "alpha";
    EXPECT_EQ(at(*b, 3, 0), op == CompositeOp::Copy ? Px({255, 255, 0, 0}) : kClear);
  }
}

TEST(DrawContext, OpacityMultipliesTheSource) {
  auto b = filled(4, 4, kClear);
  DrawContext ctx(*b);
  ctx.setOpacity(0.5);
  ctx.fillRect({0, 0, 4, 4}, Color::white());
  EXPECT_EQ(at(*b, 1, 1), Px({128, 128, 128, 128}));
  // Copy replaces with the faded source rather than blending towards it.
  auto opaque = filled(4, 4, kOpaqueBlue);
  DrawContext copy(*opaque);
  copy.setCompositeOp(CompositeOp::Copy);
  copy.setOpacity(0.5);
  copy.fillRect({0, 0, 4, 4}, kRed);
  EXPECT_EQ(at(*opaque, 2, 2), Px({128, 128, 0, 0}));
}

TEST(DrawContext, PathClipsIntersectAndRestoreDropsThem) {
  auto b = filled(20, 20, kClear);
  DrawContext ctx(*b);
  ctx.save();
  Path ring = Path::rect({0, 0, 20, 10});
  ring.appendRect({2, 2, 4, 4});
  ring.setWindingRule(WindingRule::EvenOdd);
  ctx.clipToPath(ring);
  ctx.clipToPath(Path::rect({0, 0, 10, 20}));
  ctx.setOpacity(0.2);
  ctx.translate(100, 100);
  ctx.fillRect({-100, -100, 20, 20}, kRed);
  ctx.restore();

  const Px faded{51, 51, 0, 0};
  EXPECT_EQ(at(*b, 1, 1), faded);
  EXPECT_EQ(at(*b, 3, 3), kClear) << "the hole of the even-odd ring";
  EXPECT_EQ(at(*b, 3, 12), kClear) << "outside the first clip";
  EXPECT_EQ(at(*b, 12, 3), kClear) << "outside the second clip";
  EXPECT_EQ(at(*b, 7, 8), faded);

  // After restore: no clip, no transform, full opacity.
  ctx.fillRect({18, 18, 2, 2}, kRed);
  EXPECT_EQ(at(*b, 19, 19), Px({255, 255, 0, 0}));
}

TEST(DrawContext, MaskClipInBothSensesAndBothAxes) {
  // Mask rows 0..1 are 0 (selected), rows 2..3 are 255; the mask lies over the whole target.
  const int w = 4, h = 4;
  std::vector<uint8_t> mask(w * h, 255);
  std::fill(mask.begin(), mask.begin() + 2 * w, 0);
  struct Case {
    YAxis axis;
    MaskSense sense;
    bool topPainted;
  } cases[] = {{YAxis::Down, MaskSense::Inverted, true},
               {YAxis::Down, MaskSense::Coverage, false},
               {YAxis::UpFlipped, MaskSense::Inverted, true},
               {YAxis::UpFlipped, MaskSense::Coverage, false}};
  for (const auto& c : cases) {
    auto b = filled(w, h, kClear);
    DrawContext ctx(*b, c.axis);
    ctx.clipToMask(mask.data(), w, h, w, {0, 0, double(w), double(h)}, c.sense);
    ctx.fillRect({0, 0, double(w), double(h)}, kRed);
    const Px red{255, 255, 0, 0};
    EXPECT_EQ(at(*b, 1, 0), c.topPainted ? red : kClear) << int(c.axis) << int(c.sense);
    EXPECT_EQ(at(*b, 2, 3), c.topPainted ? kClear : red) << int(c.axis) << int(c.sense);
  }
}

TEST(DrawContext, EraserBandThroughAGrayMaskBecomesTransparent) {
  const int w = 20, h = 10;
  auto canvas = filled(w, h, kOpaqueBlue);
  std::vector<uint8_t> mask(w * h, 255);
  DrawContext gray(mask.data(), w, h, YAxis::UpFlipped);
  Path line;
  line.moveTo({2, h - 5.0});  // canvas row 5 seen from below
  line.lineTo({18, h - 5.0});
  line.setLineWidth(2);
  gray.strokePath(line, Color::black());
  EXPECT_EQ(mask[4 * w + 10], 0);
  EXPECT_EQ(mask[5 * w + 10], 0);
  EXPECT_EQ(mask[3 * w + 10], 255);

  DrawContext ctx(*canvas, YAxis::UpFlipped);
  ctx.clipToMask(mask.data(), w, h, w, {0, 0, double(w), double(h)}, MaskSense::Inverted);
  ctx.clearRect({0, 0, double(w), double(h)});
  EXPECT_EQ(at(*canvas, 10, 4), kClear);
  EXPECT_EQ(at(*canvas, 10, 5), kClear);
  EXPECT_EQ(at(*canvas, 10, 3), kOpaqueBlue);
  EXPECT_EQ(at(*canvas, 10, 6), kOpaqueBlue);
  EXPECT_EQ(at(*canvas, 1, 5), kOpaqueBlue);
}

TEST(DrawContext, GrayTargetBlendsByCoverageAndHonoursAntialiasing) {
  for (bool antialias : {true, false}) {
    std::vector<uint8_t> gray(6, 255);
    DrawContext ctx(gray.data(), 6, 1);
    ctx.setAntialias(antialias);
    ctx.fillRect({1.5, 0, 3, 1}, Color::black());
    EXPECT_EQ(gray[0], 255);
    EXPECT_EQ(gray[3], 0);
    EXPECT_EQ(gray[5], 255);
    if (antialias)
      EXPECT_NEAR(gray[1], 128, 2);
    else
      EXPECT_TRUE(gray[1] == 0 || gray[1] == 255) << int(gray[1]);
  }
}

TEST(DrawContext, StrokeWidthAndDashPattern) {
  struct Case {
    std::vector<double> dash;
    double phase;
    std::vector<int> onColumns;  // along x = 0 .. 11
  } cases[] = {
      {{}, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {{4, 4}, 0, {0, 1, 2, 3, 8, 9, 10, 11}},
      {{4, 4}, 2, {0, 1, 6, 7, 8, 9}},
      {{3}, 0, {0, 1, 2, 6, 7, 8}},  // an odd pattern repeats: on 3, off 3
  };
  for (const auto& c : cases) {
    auto b = filled(12, 12, kClear);
    DrawContext ctx(*b);
    Path line;
    line.moveTo({0, 6});
    line.lineTo({12, 6});
    line.setLineWidth(4);
    line.setDash(c.dash, c.phase);
    ctx.strokePath(line, kRed);
    for (int x = 0; x < 12; ++x) {
      const bool on = std::find(c.onColumns.begin(), c.onColumns.end(), x) != c.onColumns.end();
      for (int y = 4; y < 8; ++y) EXPECT_EQ(at(*b, x, y)[0], on ? 255 : 0) << x << "," << y;
      EXPECT_EQ(at(*b, x, 3)[0], 0);
      EXPECT_EQ(at(*b, x, 8)[0], 0);
    }
  }
}

TEST(DrawContext, ImageAtAnOffsetIsUprightInBothAxes) {
  auto src = numbered(3, 2);
  for (YAxis axis : {YAxis::Down, YAxis::UpFlipped}) {
    auto b = filled(10, 8, kClear);
    DrawContext ctx(*b, axis);
    // With y up the rectangle's lower-left corner is (4, 1): its top row is row 8 - 1 - 2.
    const double y = axis == YAxis::Down ? 5 : 1;
    ctx.drawImage(*src, {0, 0, 3, 2}, {4, y, 3, 2});
    for (int sy = 0; sy < 2; ++sy)
      for (int sx = 0; sx < 3; ++sx) EXPECT_EQ(at(*b, 4 + sx, 5 + sy), at(*src, sx, sy)) << int(axis);
    EXPECT_EQ(at(*b, 3, 5), kClear);
    EXPECT_EQ(at(*b, 4, 4), kClear);
  }
}

TEST(DrawContext, DirectStampMatchesTheGeneralImagePath) {
  // A half-transparent tip at opacity 0.7 over a background: once as is (the direct
  // row blend) and once under an all-through mask clip (the AGG span pipeline).
  auto tip = Bitmap::create(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t a = uint8_t(40 * x + 20 * y);
      put(*tip, x, y, {a, uint8_t(a / 2), uint8_t(a / 3), a});
    }
  auto direct = filled(12, 12, {200, 10, 100, 150});
  auto general = direct->clone();
  std::vector<uint8_t> through(12 * 12, 255);
  for (Bitmap* target : {direct.get(), general.get()}) {
    DrawContext ctx(*target, YAxis::UpFlipped);
    ctx.setInterpolation(false);
    ctx.setOpacity(0.7);
    if (target == general.get()) ctx.clipToMask(through.data(), 12, 12, 12, {0, 0, 12, 12}, MaskSense::Coverage);
    ctx.drawImage(*tip, {0, 0, 5, 5}, {3, 4, 5, 5});
  }
  EXPECT_TRUE(sameBytes(*direct, *general));
  EXPECT_NE(at(*direct, 7, 7), Px({200, 10, 100, 150})) << "the stamp landed";
}

TEST(DrawContext, ImageScaledTwiceNearestAndInterpolated) {
  auto src = numbered(2, 2);
  for (bool interpolate : {false, true}) {
    auto b = filled(4, 4, kClear);
    DrawContext ctx(*b);
    ctx.setInterpolation(interpolate);
    ctx.drawImage(*src, {0, 0, 2, 2}, {0, 0, 4, 4});
    // Corners keep their source pixel either way: edges are not faded.
    EXPECT_EQ(at(*b, 0, 0), at(*src, 0, 0));
    EXPECT_EQ(at(*b, 3, 3), at(*src, 1, 1));
    if (!interpolate) {
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(*b, x, y), at(*src, x / 2, y / 2));
    } else {
      // Column 1 lies a quarter of the way from source column 0 to column 1.
      const int r = at(*b, 1, 0)[1];
      EXPECT_GT(r, at(*src, 0, 0)[1]);
      EXPECT_LT(r, at(*src, 1, 0)[1]);
    }
  }
}

TEST(DrawContext, QuarterTurnIsExactPixelForPixel) {
  // Clockwise on the screen: new (x, y) takes old (y, H - 1 - x) for an old image 3 x 2.
  auto src = numbered(3, 2);
  for (bool interpolate : {false, true}) {
    auto b = filled(2, 3, kClear);
    DrawContext ctx(*b);
    ctx.setInterpolation(interpolate);
    ctx.translate(2, 0);
    ctx.rotate(std::numbers::pi / 2);
    ctx.drawImage(*src, {0, 0, 3, 2}, {0, 0, 3, 2});
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(at(*b, x, y), at(*src, y, 1 - x)) << interpolate;
  }
}

TEST(DrawContext, MirroringTransformFlipsOnlyRowsAlongUserY) {
  auto src = numbered(2, 3);
  for (ImageRows rows : {ImageRows::Upright, ImageRows::AlongUserY}) {
    auto b = filled(2, 3, kClear);
    DrawContext ctx(*b);
    ctx.translate(0, 3);
    ctx.scale(1, -1);
    ctx.drawImage(*src, {0, 0, 2, 3}, {0, 0, 2, 3}, rows);
    const int sourceRowOfTop = rows == ImageRows::Upright ? 0 : 2;
    EXPECT_EQ(at(*b, 1, 0), at(*src, 1, sourceRowOfTop));
  }
}

TEST(DrawContext, ClippedImageDrawMatchesTheUnclippedOneInsideTheClip) {
  // Under a small clip only the source pixels near it are read: the result there
  // must not change, enlarged or reduced, with interpolation.
  auto src = Bitmap::create(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) put(*src, x, y, {255, uint8_t(7 * x), uint8_t(7 * y), uint8_t(3 * (x ^ y))});
  for (double scale : {1.7, 0.3}) {
    auto whole = filled(40, 40, kClear);
    auto clipped = filled(40, 40, kClear);
    for (Bitmap* target : {whole.get(), clipped.get()}) {
      DrawContext ctx(*target);
      if (target == clipped.get()) ctx.clipToRect({10, 10, 8, 8});
      ctx.translate(14, 14);  // the picture's centre on the clip's centre
      ctx.rotate(0.5);
      ctx.scale(scale, scale);
      ctx.drawImage(*src, {0, 0, 32, 32}, {-16, -16, 32, 32});
    }
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= 10 && x < 18 && y >= 10 && y < 18;
        const Px got = at(*clipped, x, y), want = inside ? at(*whole, x, y) : kClear;
        // The rasterizer cuts the outline at the clip box, which can move an
        // anti-aliased edge pixel's coverage by a step.
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(got[c], want[c], 2) << scale << " " << x << "," << y;
      }
    EXPECT_NE(at(*clipped, 14, 14), kClear) << scale;
  }
}

TEST(DrawContext, ImageDrawnIntoItselfReadsTheOriginalPixels) {
  // Rows are painted top to bottom, so a downward shift would smear the first
  // rows over the rest if the source were read while being written.
  auto b = numbered(2, 8);
  auto before = b->clone();
  DrawContext ctx(*b);
  ctx.drawImage(*b, {0, 0, 2, 8}, {0, 2, 2, 8});
  for (int y = 2; y < 8; ++y) EXPECT_EQ(at(*b, 1, y), at(*before, 1, y - 2)) << y;
}

TEST(DrawContext, StrongDownscaleAveragesInsteadOfPickingOnePixel) {
  // 9 x 9 so that a single sample would fall on one pixel's centre.
  auto checker = Bitmap::create(9, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) put(*checker, x, y, (x + y) % 2 ? Px{255, 255, 255, 255} : Px{255, 0, 0, 0});
  auto b = filled(1, 1, kClear);
  DrawContext ctx(*b);
  ctx.drawImage(*checker, {0, 0, 9, 9}, {0, 0, 1, 1});
  EXPECT_EQ(at(*b, 0, 0)[0], 255);
  EXPECT_NEAR(at(*b, 0, 0)[1], 128, 20);
}

TEST(DrawContext, UnusableGeometryDrawsNothing) {
  auto b = filled(8, 8, kClear);
  DrawContext ctx(*b);
  Path bad;
  bad.moveTo({1, 1});
  bad.lineTo({NAN, 3});
  bad.lineTo({5, INFINITY});
  ctx.fillPath(bad, kRed);
  ctx.strokePath(bad, kRed);
  ctx.save();
  ctx.scale(0, 0);  // a collapsed transform
  ctx.fillRect({0, 0, 8, 8}, kRed);
  ctx.drawImage(*b, {0, 0, 8, 8}, {0, 0, 8, 8});
  ctx.restore();
  ctx.fillRect({1e300, 0, 1e300, 8}, kRed);  // far outside, no overflow
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(at(*b, x, y), kClear);
}

}  // namespace
}  // namespace vt
