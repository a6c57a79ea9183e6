// The canvas buffer layout and the outline type every module shares.
#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "platform/Path.h"

namespace vt {
namespace {

TEST(Bitmap, RowLengthIsTheSmallestMultipleOf64AboveFourTimesTheWidth) {
  // Widths 16, 640 and 1024 make four times the width an exact multiple of 64, and the row must
  // still be longer: 16 * 4 = 64 gives 128, while 15 * 4 = 60 fits in 64.
  const std::pair<int, int> cases[] = {{1, 64}, {15, 64}, {16, 128}, {100, 448}, {640, 2624}, {1024, 4160}};
  for (auto [width, rowBytes] : cases) {
    EXPECT_EQ(rowBytesForWidth(width), rowBytes) << "width " << width;
    auto b = Bitmap::create(width, 3);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->rowBytes(), rowBytes);
  }
}

TEST(Bitmap, IsZeroFilledAndTheLastPixelLiesInsideTheBlock) {
  auto b = Bitmap::create(37, 11);
  ASSERT_TRUE(b);
  // 37 * 4 = 148 rounds up to rows of 192 bytes, so the last pixel starts at 10 * 192 + 144 = 2064
  // and ends before byte 2112.
  EXPECT_EQ(b->byteCount(), size_t(11) * 192);
  for (size_t i = 0; i < b->byteCount(); ++i) ASSERT_EQ(b->data()[i], 0) << "byte " << i;
  EXPECT_EQ(b->pixel(36, 10) - b->data(), ptrdiff_t(10 * 192 + 4 * 36));
}

TEST(Bitmap, RefusesSizesThatCannotBeHad) {
  std::string why;
  EXPECT_FALSE(Bitmap::create(0, 10, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(Bitmap::create(-5, 10));
  // One row this wide needs only about 256 KB, so the refusal has to come from the limit on a
  // side, which the message must name.
  EXPECT_FALSE(Bitmap::create(65536, 1, &why));
  EXPECT_NE(why.find("65535"), std::string::npos);
  EXPECT_TRUE(bitmapSizeAllowed(1, 1));
}

// The buffer and what the operation holds beside it count together, against
// the memory the process may use.
TEST(Bitmap, SizeCheckCountsWhatTheOperationHoldsBesideTheBuffer) {
  const uint64_t mb = uint64_t(1) << 20;
  const uint64_t buffer = uint64_t(rowBytesForWidth(1000)) * 1000;  // about 3.8 MB
  setBitmapMemoryLimitForTesting(10 * mb);
  struct Case {
    uint64_t alsoHeld;
    bool allowed;
  };
  // The limit itself is still allowed and one byte more is not. UINT64_MAX plus the buffer would
  // wrap round to a small sum that seems to fit, so it must be refused too.
  const Case cases[] = {{0, true}, {10 * mb - buffer, true}, {10 * mb - buffer + 1, false}, {UINT64_MAX, false}};
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(bitmapSizeAllowed(1000, 1000, &why, c.alsoHeld), c.allowed) << c.alsoHeld;
    if (!c.allowed) {
      EXPECT_NE(why.find("1000 x 1000 pixels"), std::string::npos) << why;
      EXPECT_NE(why.find("only 10 MB can be used"), std::string::npos) << why;
    }
  }
  std::string why;
  EXPECT_FALSE(bitmapSizeAllowed(2000, 2000, &why));  // 16 MB alone
  EXPECT_FALSE(Bitmap::create(2000, 2000));
  // The limit outlasts a single call and would bind later tests. The checks above use EXPECT,
  // which carries on after a failure, so this reset is still reached; a failed ASSERT would return
  // before it.
  setBitmapMemoryLimitForTesting(0);
  EXPECT_TRUE(bitmapSizeAllowed(2000, 2000));
}

TEST(Path, ContainsCountsTheOutlineAsInsideAndFollowsTheWindingRule) {
  Path p = Path::rect({10, 10, 20, 10});
  EXPECT_TRUE(p.contains({10, 10}));   // a corner
  EXPECT_TRUE(p.contains({30, 15}));   // the right edge
  EXPECT_TRUE(p.contains({20, 15}));
  EXPECT_FALSE(p.contains({30.5, 15}));
  // Two nested squares: non-zero fills the hole, even-odd leaves it.
  Path ring = Path::rect({0, 0, 10, 10});
  // Both squares wind the same way, so (5, 5) has winding number 2: non-zero, yet even. (1, 5)
  // lies in the outer square alone and counts 1, inside under either rule.
  ring.appendRect({3, 3, 4, 4});
  EXPECT_TRUE(ring.contains({5, 5}));
  ring.setWindingRule(WindingRule::EvenOdd);
  EXPECT_FALSE(ring.contains({5, 5}));
  EXPECT_TRUE(ring.contains({1, 5}));
}

TEST(Path, BoundsOfAnOvalIgnoreItsControlPoints) {
  const RectF b = Path::oval({10, 20, 40, 30}).bounds();
  EXPECT_NEAR(b.x, 10, 1e-3);
  EXPECT_NEAR(b.y, 20, 1e-3);
  EXPECT_NEAR(b.width, 40, 1e-3);
  EXPECT_NEAR(b.height, 30, 1e-3);
  EXPECT_EQ(Path().bounds(), RectF{});
}

TEST(Path, FlipIsItsOwnInverseAndFlatteningStaysNearTheCurve) {
  const Path oval = Path::oval({0, 0, 100, 50});
  Path twice = oval.flippedVertically(80).flippedVertically(80);
  // Must stop the test on a mismatch, since the loop indexes both element lists by the same i.
  ASSERT_EQ(twice.elementCount(), oval.elementCount());
  for (int i = 0; i < oval.elementCount(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(twice.elements()[i].pts[k].y, oval.elements()[i].pts[k].y, 1e-9);
  for (const auto& poly : oval.flatten(0.1))
    for (const auto& pt : poly) {
      // Scales the oval, centre (50, 25) and half axes 50 and 25, to a unit circle. A point 0.1
      // inside the flat side gives (24.9 / 25)² = 0.992, just within the tolerance.
      const double dx = (pt.x - 50) / 50, dy = (pt.y - 25) / 25;
      EXPECT_NEAR(dx * dx + dy * dy, 1.0, 0.01);
    }
}

TEST(Path, SetLastPointMovesTheRubberBandEdge) {
  Path p;
  p.moveTo({0, 0});
  p.lineTo({5, 5});
  p.setLastPoint({7, 9});
  EXPECT_EQ(p.currentPoint(), (PointF{7, 9}));
  // Closing takes the current point back to the start of the subpath, not to the point last set.
  p.close();
  EXPECT_EQ(p.currentPoint(), (PointF{0, 0}));
}

}  // namespace
}  // namespace vt
