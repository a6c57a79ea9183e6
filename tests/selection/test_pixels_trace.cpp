// The mask tracer: outlines along pixel edges, one row low, straight runs
// merged, the same walk as a dictionary of segments per corner would take.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <random>
#include <set>

#include "pixels_support.h"
#include "selection/MagicWand.h"
#include "selection/SelectionMask.h"
#include "selection/VTPathBuilder.h"

namespace vt {
namespace {

using test::TestMask;
using Corners = std::set<std::pair<double, double>>;

// The vertices of each subpath, in order (the closing element adds none).
std::vector<std::vector<PointF>> loops(const Path& path) {
  std::vector<std::vector<PointF>> out;
  for (const auto& e : path.elements()) {
    if (e.op == PathOp::MoveTo) out.emplace_back();
    if (e.op == PathOp::MoveTo || e.op == PathOp::LineTo) out.back().push_back(e.pts[0]);
    EXPECT_NE(e.op, PathOp::CurveTo);
  }
  return out;
}

Corners cornersOf(const std::vector<PointF>& loop) {
  Corners c;
  for (const PointF p : loop) c.insert({p.x, p.y});
  return c;
}

TEST(PathBuilder, SinglePixelGivesItsSquareOneRowLow) {
  TestMask mask(20, 10);
  mask.at(5, 7) = 0;
  const auto traced = loops(VTPathBuilder(mask.view()).path());
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(cornersOf(traced[0]), (Corners{{5, 8}, {6, 8}, {6, 9}, {5, 9}}));
  EXPECT_EQ(traced[0].size(), 5u);  // four corners and the line back to the start

  const auto moved = loops(outlineOfMask(mask.view()));
  EXPECT_EQ(cornersOf(moved[0]), (Corners{{5, 7}, {6, 7}, {6, 8}, {5, 8}}));
}

TEST(PathBuilder, SmallShapes) {
  const struct {
    const char* name;
    int width, height;
    std::vector<std::pair<int, int>> selected;
    Corners corners;  // of the single subpath, one row low
  } cases[] = {
      {"1 x 1", 1, 1, {{0, 0}}, {{0, 1}, {1, 1}, {1, 2}, {0, 2}}},
      {"2 x 1 merged", 4, 3, {{0, 0}, {1, 0}}, {{0, 1}, {2, 1}, {2, 2}, {0, 2}}},
      {"full mask", 5, 3, {}, {{0, 1}, {5, 1}, {5, 4}, {0, 4}}},
      {"L shape", 3, 3, {{0, 0}, {0, 1}, {1, 1}}, {{0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {0, 3}}},
  };
  for (const auto& c : cases) {
    TestMask mask(c.width, c.height, c.selected.empty() ? 0 : 255);
    for (const auto& [x, y] : c.selected) mask.at(x, y) = 0;
    const auto traced = loops(VTPathBuilder(mask.view()).path());
    ASSERT_EQ(traced.size(), 1u) << c.name;
    EXPECT_EQ(cornersOf(traced[0]), c.corners) << c.name;
    EXPECT_EQ(traced[0].size(), c.corners.size() + 1) << c.name << ": straight runs not merged";
  }
}

TEST(PathBuilder, Byte254IsSelectedAnd255IsNot) {
  TestMask mask(3, 3);
  mask.at(1, 1) = 254;
  EXPECT_EQ(loops(VTPathBuilder(mask.view()).path()).size(), 1u);
  mask.at(1, 1) = 255;
  EXPECT_TRUE(VTPathBuilder(mask.view()).path().isEmpty());
  EXPECT_TRUE(VTPathBuilder(nullptr, 0, 0).path().isEmpty());
}

// Rasterising the moved outline even-odd must give back exactly the on pixels.
void expectRoundTrip(TestMask& mask, const Path& outline) {
  TestMask redrawn(mask.width, mask.height);
  Path copy = outline;
  selectionPathToMask(redrawn.view(), &copy);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      ASSERT_EQ(redrawn.at(x, y), mask.at(x, y) == 255 ? 255 : 0) << x << "," << y;
}

TEST(PathBuilder, RingAndCornerContactsEncloseExactlyTheirPixels) {
  TestMask ring(6, 6);
  for (int y = 1; y < 5; ++y)
    for (int x = 1; x < 5; ++x) ring.at(x, y) = (x == 1 || x == 4 || y == 1 || y == 4) ? 0 : 255;
  const Path ringOutline = outlineOfMask(ring.view());
  EXPECT_EQ(loops(ringOutline).size(), 2u);
  expectRoundTrip(ring, ringOutline);

  TestMask diagonal(4, 4);
  diagonal.at(1, 1) = 0;
  diagonal.at(2, 2) = 0;
  const Path touching = outlineOfMask(diagonal.view());
  expectRoundTrip(diagonal, touching);
  size_t corners = 0;
  for (const auto& loop : loops(touching)) corners += loop.size() - 1;
  EXPECT_EQ(corners, 8u);  // two squares, however the walk splits them
}

// The walk as a segment dictionary does it: per corner the list of its
// segments in the order a raster pass over the pixels inserts them, the next
// loop starting at the first corner left in raster order.
Path dictionaryWalk(TestMask& mask) {
  using Corner = std::pair<int, int>;  // (y, x): map order is raster order
  using Segment = std::pair<Corner, Corner>;
  std::map<Corner, std::list<Segment>> lists;
  auto on = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < mask.width && y < mask.height && mask.at(x, y) != 255;
  };
  auto insert = [&](Corner a, Corner b) {
    lists[a].push_back({a, b});
    lists[b].push_back({a, b});
  };
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) {
      if (!on(x, y)) continue;
      if (!on(x - 1, y)) insert({y, x}, {y + 1, x});
      if (!on(x + 1, y)) insert({y, x + 1}, {y + 1, x + 1});
      if (!on(x, y - 1)) insert({y, x}, {y, x + 1});
      if (!on(x, y + 1)) insert({y + 1, x}, {y + 1, x + 1});
    }
  Path path;
  auto out = [](Corner c) { return PointF{double(c.second), double(c.first) + 1}; };
  while (!lists.empty()) {
    Corner current = lists.begin()->first, c1 = current, c2 = current;
    path.moveTo(out(current));
    while (lists.count(current)) {
      const Segment s = lists[current].front();
      const Corner next = s.first == current ? s.second : s.first;
      if (c1 == c2 || (c1.second == c2.second && c2.second == next.second) ||
          (c1.first == c2.first && c2.first == next.first)) {
        c2 = next;
      } else {
        path.lineTo(out(c2));
        c1 = c2;
        c2 = next;
      }
      for (const Corner& end : {s.first, s.second}) {
        auto& list = lists[end];
        if (list.size() > 1)
          list.remove(s);
        else
          lists.erase(end);
      }
      current = next;
    }
    path.lineTo(out(c2));
    path.close();
  }
  return path;
}

TEST(PathBuilder, RandomMasksTraceLikeTheSegmentDictionaryAndRoundTrip) {
  std::mt19937 rng(5);
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {1, 12}, {12, 1}, {7, 5}, {16, 16}, {33, 21}, {70, 13}};
  for (const auto size : sizes) {
    for (int density : {10, 50, 90}) {
      for (int trial = 0; trial < 4; ++trial) {
        TestMask mask(size.width, size.height);
        for (auto& b : mask.bytes) b = int(rng() % 100) < density ? (rng() % 3 ? 0 : 200) : 255;
        VTPathBuilder builder(mask.view());
        const Path traced = builder.path();
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " density " << density);
        ASSERT_TRUE(traced.sameElements(dictionaryWalk(mask)));
        ASSERT_TRUE(builder.path().sameElements(traced));  // asked again, the same outline
        Path moved = traced;
        moved.transform(agg::trans_affine_translation(0, -1));
        ASSERT_TRUE(outlineOfMask(mask.view()).sameElements(moved));  // traced onto the pixel edges directly
        expectRoundTrip(mask, moved);
      }
    }
  }
}

TEST(PathBuilder, LaterMaskChangesDoNotReachTheBuilder) {
  TestMask mask(4, 4);
  mask.at(1, 1) = 0;
  VTPathBuilder builder(mask.view());
  mask.at(1, 1) = 255;
  EXPECT_EQ(loops(builder.path()).size(), 1u);
}

}  // namespace
}  // namespace vt
