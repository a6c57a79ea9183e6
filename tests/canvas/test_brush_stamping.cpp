// The brush stroke's arithmetic without a window: stamp spacing along the
// Bresenham walk, the walk's direction, the constants per size, the stroke
// bounds and the redraw rectangle.
#include <gtest/gtest.h>

#include <vector>

#include "input/BrushStamping.h"

namespace vt::brush {
namespace {

std::vector<PixelPoint> stampsOf(StampWalker& walker, PixelPoint a, PixelPoint b) {
  std::vector<PixelPoint> out;
  walker.walk(a, b, [&](int x, int y) { out.push_back({x, y}); });
  return out;
}

TEST(BrushStamping, ASegmentFrom100To130AtSize20StampsTenTipsThreeApart) {
  const StrokeConstants k = strokeConstants(20, 1.0);
  EXPECT_EQ(k.size, 20);
  EXPECT_EQ(k.pad, 11);
  EXPECT_EQ(k.step, 3);
  EXPECT_DOUBLE_EQ(k.opacity, 0.7);
  const PixelPoint a = stampCorner(100, 50, k.half), b = stampCorner(130, 50, k.half);
  EXPECT_EQ(a, (PixelPoint{90, 40}));
  EXPECT_EQ(b, (PixelPoint{120, 40}));

  StampWalker forward(k.step);
  const auto stamps = stampsOf(forward, a, b);
  ASSERT_EQ(stamps.size(), 10u);
  for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], (PixelPoint{92 + 3 * int(i), 40}));
  EXPECT_EQ(forward.counter(), 1);

  StampWalker backward(k.step);
  EXPECT_EQ(stampsOf(backward, b, a), stamps) << "right to left lands on the same pixels";
  EXPECT_EQ(backward.counter(), 1);
}

TEST(BrushStamping, TheSpacingRunsOnAcrossSegmentsAndTheSharedEndIsVisitedTwice) {
  StampWalker walker(3);
  stampsOf(walker, {0, 0}, {4, 0});  // five pixels: stamp at 2, counter 2
  EXPECT_EQ(walker.counter(), 2);
  const auto next = stampsOf(walker, {4, 0}, {8, 0});  // 4 again first: the third pixel since 2
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next.front(), (PixelPoint{4, 0}));
}

TEST(BrushStamping, TheStepIsFifteenPercentOfTheSizeRoundedAndNeverZero) {
  const std::pair<double, int> cases[] = {{10, 2}, {16, 2}, {20, 3}, {200, 30}, {3.4, 1}, {2, 1}, {0.5, 1}};
  for (auto [size, step] : cases) EXPECT_EQ(strokeConstants(size, 1).step, step) << size;
  EXPECT_EQ(strokeConstants(0.5, 1).size, 1) << "a tip has at least one pixel";
  EXPECT_DOUBLE_EQ(strokeConstants(20, 0.5).opacity, 0.35);

  // A small brush stamps every pixel of its walk.
  StampWalker every(strokeConstants(2, 1).step);
  EXPECT_EQ(stampsOf(every, {0, 0}, {5, 0}).size(), 6u);
}

TEST(BrushStamping, TheWalkFollowsTheMajorAxisWithTiesAlongX) {
  StampWalker diagonal(1);
  const auto d = stampsOf(diagonal, {10, 10}, {5, 5});
  ASSERT_EQ(d.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d[i], (PixelPoint{5 + i, 5 + i})) << "45 degrees, walked along x";

  StampWalker steep(1);
  const auto s = stampsOf(steep, {3, 10}, {4, 0});
  ASSERT_EQ(s.size(), 11u);
  EXPECT_EQ(s.front(), (PixelPoint{4, 0}));
  EXPECT_EQ(s.back(), (PixelPoint{3, 10}));
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].y, int(i)) << "one pixel per row along y";

  StampWalker gentle(1);
  const auto g = stampsOf(gentle, {0, 0}, {6, -2});
  ASSERT_EQ(g.size(), 7u);
  EXPECT_EQ(g.back(), (PixelPoint{6, -2}));
  for (size_t i = 1; i < g.size(); ++i) EXPECT_LE(std::abs(g[i].y - g[i - 1].y), 1);
}

TEST(BrushStamping, TheStrokeBoundsStayOnTheImage) {
  const int pad = 11;
  StrokeBounds b = firstSegmentBounds({5, 5}, pad);
  EXPECT_EQ(b, (StrokeBounds{-16, -16, 26, 26}));
  b = widenedBounds(b, {5, 5}, {-40, 90}, pad, 100, 80);
  EXPECT_EQ(b, (StrokeBounds{0, 0, 26, 80}));
  b = widenedBounds(b, {-40, 90}, {300, 200}, pad, 100, 80);
  EXPECT_EQ(b, (StrokeBounds{0, 0, 100, 80}));
  // Entirely beyond the right edge still gives a box on the image.
  const StrokeBounds beyond = widenedBounds(firstSegmentBounds({500, 10}, pad), {500, 10}, {520, 10}, pad, 100, 80);
  EXPECT_LE(beyond.left, beyond.right);
  EXPECT_EQ(beyond.right, 100);
}

TEST(BrushStamping, TheRedrawRectangleIsTheSegmentInCanvasRowsOutsetByPad) {
  // Bitmap y up: on an image 100 rows high, y = 70 is canvas row 30.
  EXPECT_EQ(segmentRedrawRect({10, 70}, {40, 60}, 11, 100), (RectF{-1, 19, 52, 32}));
  EXPECT_EQ(segmentBitmapRect({10, 70}, {40, 60}, 11), (RectF{-1, 49, 52, 32}));
}

}  // namespace
}  // namespace vt::brush
