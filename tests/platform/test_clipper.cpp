// PolygonClipper: union and difference of closed outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/PolygonClipper.h"

namespace vt {
namespace {

// The filled area: holes come back turning the other way, so signed areas add up.
double area(const Path& p) {
  double sum = 0;
  for (const Polygon& poly : p.flatten())
    for (size_t i = 0; i < poly.size(); ++i) {
      // The modulo joins the last point to the first, so the closing edge is counted whether or
      // not the polygon repeats its start.
      const PointF a = poly[i], b = poly[(i + 1) % poly.size()];
      sum += a.x * b.y - b.x * a.y;
    }
  // The sign is dropped only after all polygons are summed. Taking it per polygon would add holes
  // instead of subtracting them: a 20 x 20 square with a 5 x 5 hole sums to 800 - 50, which halves
  // to 375.
  return std::fabs(sum) / 2;
}

bool onlyStraightClosedPolygons(const Path& p) {
  for (const auto& e : p.elements())
    if (e.op == PathOp::CurveTo) return false;
  // An empty path passes, and the check comes first because back() on an empty list is undefined.
  // Only the final element is tested for Close, not the end of each earlier polygon.
  return p.isEmpty() || p.elements().back().op == PathOp::Close;
}

TEST(PolygonClipper, UnionOfOverlappingRectsIsTheOuterArea) {
  const Path u = PolygonClipper::unionOf(Path::rect({0, 0, 10, 10}), Path::rect({5, 0, 10, 10}));
  // 100 + 100 less the shared 5 x 10 strip, which must count once.
  EXPECT_DOUBLE_EQ(area(u), 150);
  EXPECT_EQ(u.bounds(), RectF({0, 0, 15, 10}));
  EXPECT_TRUE(u.contains({2, 5}));
  EXPECT_TRUE(u.contains({12, 5}));
  EXPECT_TRUE(onlyStraightClosedPolygons(u));
}

TEST(PolygonClipper, DisjointUnionKeepsBoth) {
  const Path u = PolygonClipper::unionOf(Path::rect({0, 0, 10, 10}), Path::rect({20, 20, 10, 10}));
  EXPECT_EQ(u.flatten().size(), 2u);
  EXPECT_DOUBLE_EQ(area(u), 200);
  EXPECT_TRUE(u.contains({25, 25}));
  EXPECT_FALSE(u.contains({15, 15}));
}

TEST(PolygonClipper, DifferencePunchesAHoleThatFillsAsAHole) {
  const Path d = PolygonClipper::differenceOf(Path::rect({0, 0, 20, 20}), Path::rect({5, 5, 5, 5}));
  // The result carries its own rule, so the hole stays open under contains() whichever way its
  // outline turns.
  EXPECT_EQ(d.windingRule(), WindingRule::EvenOdd);
  EXPECT_DOUBLE_EQ(area(d), 375);
  EXPECT_TRUE(d.contains({2, 2}));
  EXPECT_FALSE(d.contains({7, 7}));
}

TEST(PolygonClipper, EmptyResultsAreEmptyPaths) {
  EXPECT_TRUE(PolygonClipper::differenceOf(Path::rect({5, 5, 2, 2}), Path::rect({0, 0, 20, 20})).isEmpty());
  EXPECT_TRUE(PolygonClipper::unionOf(Path(), Path()).isEmpty());
  // A collapsed outline (what a scale of 0 leaves behind) contributes nothing.
  Path broken;
  broken.moveTo({NAN, 0});
  broken.lineTo({1, INFINITY});
  broken.lineTo({2, 2});
  broken.close();
  EXPECT_DOUBLE_EQ(area(PolygonClipper::unionOf(broken, Path::rect({0, 0, 4, 4}))), 16);
}

TEST(PolygonClipper, EachInputFillsByItsOwnWindingRule) {
  // Two same-direction overlapping squares in one path: even-odd leaves the overlap out.
  Path twice = Path::rect({0, 0, 10, 10});
  // The squares share x from 5 to 10, an area of 50. Non-zero fills 150 in total, and even-odd
  // drops the shared part and leaves 100.
  twice.appendRect({5, 0, 10, 10});
  struct Case {
    WindingRule rule;
    double area;
  } cases[] = {{WindingRule::NonZero, 150}, {WindingRule::EvenOdd, 100}};
  for (const auto& c : cases) {
    twice.setWindingRule(c.rule);
    // The distant unit square touches nothing and adds exactly 1, so the rest of the area comes
    // from the first input alone.
    EXPECT_DOUBLE_EQ(area(PolygonClipper::unionOf(twice, Path::rect({100, 100, 1, 1}))), c.area + 1);
    // Here the path is the one subtracted. The 15 x 10 rectangle is its full extent, so what
    // remains is just what its rule leaves unfilled: 0 for non-zero, 50 for even-odd.
    EXPECT_DOUBLE_EQ(area(PolygonClipper::differenceOf(Path::rect({0, 0, 15, 10}), twice)), 150 - c.area);
  }
}

TEST(PolygonClipper, CurvesAreFlattenedClosely) {
  // Union with an empty path changes no area, so any difference from the true circle comes from
  // flattening.
  const Path u = PolygonClipper::unionOf(Path::oval({0, 0, 100, 100}), Path());
  EXPECT_TRUE(onlyStraightClosedPolygons(u));
  EXPECT_NEAR(area(u), std::numbers::pi * 50 * 50, 0.01 * std::numbers::pi * 50 * 50);
  EXPECT_NEAR(u.bounds().width, 100, 0.2);
}

}  // namespace
}  // namespace vt
