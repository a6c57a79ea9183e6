// The paint bucket: which pixels it fills, inside and outside a selection,
// when it refuses, and that it completes however many runs are pending.
#include <gtest/gtest.h>

#include <cstring>

#include "pixels_support.h"
#include "selection/FloodFill.h"
#include "selection/PixelAccess.h"

namespace vt {
namespace {

using test::filledBitmap;
using test::wordOf;

const Color kPaint{1, 0, 1, 1};  // magenta, far from every test colour
const uint32_t kPaintWord = pixelWordOfColor(kPaint);
constexpr double kSlider10 = 10;  // tolerance 13

// Checks that exactly the `expected` pixels carry the paint word and that all
// others kept their word from `before`.
void expectFilled(const Bitmap& after, const Bitmap& before, const std::vector<bool>& expected) {
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x) {
      const uint32_t word = after.view().word(x, y);
      if (expected[size_t(y) * after.width() + x])
        ASSERT_EQ(word, kPaintWord) << "not filled: " << x << "," << y;
      else
        ASSERT_EQ(word, before.view().word(x, y)) << "changed: " << x << "," << y;
    }
}

TEST(FloodFill, ToleranceZeroFillsNothingAndDoesNotBeep) {
  auto bitmap = filledBitmap(8, 8, wordOf(255, 10, 20, 30));
  const auto before = bitmap->clone();
  EXPECT_EQ(floodFillScanlineStackFast(bitmap->view(), nullptr, {3, 3}, kPaint, 0), FillResult::Filled);
  EXPECT_EQ(std::memcmp(bitmap->data(), before->data(), bitmap->byteCount()), 0);
}

TEST(FloodFill, PaintSimilarToTheClickedColourRefuses) {
  const uint32_t clicked = pixelWordOfColor({0.2, 0.4, 0.6, 1});
  for (const Color paint : {Color{0.2, 0.4, 0.6, 1}, Color{0.22, 0.4, 0.6, 1}}) {
    auto bitmap = filledBitmap(8, 8, clicked);
    const auto before = bitmap->clone();
    EXPECT_EQ(floodFillScanlineStackFast(bitmap->view(), nullptr, {3, 3}, paint, kSlider10), FillResult::SameColor);
    EXPECT_EQ(std::memcmp(bitmap->data(), before->data(), bitmap->byteCount()), 0);
  }
}

// Random pictures, with and without a random selection, against a
// breadth-first oracle. The sizes cover one to four columns, one row, widths
// on either side of the sixteen-pixel blocks the rows are tested in, and
// pictures wide enough for long runs. Random seeds land outside the selection
// too, where the fill may only spread from the pixel above.
TEST(FloodFill, FillsExactlyTheConnectedSimilarRegion) {
  const struct {
    int width, height;
  } sizes[] = {{1, 9}, {2, 7}, {3, 5}, {4, 6}, {9, 1}, {15, 11}, {16, 9}, {17, 13}, {33, 20}, {64, 40}, {203, 61}};
  enum Selection { kNone, kPixelMask, kRectangleMask };
  unsigned seed = 1;
  for (const auto size : sizes) {
    for (const Selection selection : {kNone, kPixelMask, kRectangleMask}) {
      for (int trial = 0; trial < 6; ++trial, ++seed) {
        const int w = size.width, h = size.height;
        auto bitmap = trial % 2 ? test::patchPicture(w, h, seed) : test::blobPicture(w, h, seed);
        const auto before = bitmap->clone();
        test::TestMask mask = test::randomMask(
            w, h, seed, selection == kRectangleMask ? test::MaskKind::Rectangles : test::MaskKind::Pixels,
            {0, 0, 0, 255, 1, 254});
        std::mt19937 rng(seed);
        const int x = int(rng() % w), y = int(rng() % h);

        const bool masked = selection != kNone;
        const uint32_t reference = before->view().word(x, y);
        auto inside = [&](int px, int py) {
          return (!masked || mask.at(px, py) == 0) && similarWords(before->view().word(px, py), reference, 13);
        };
        const auto expected = test::reachable(w, h, x, y, inside);
        const FillResult result = floodFillScanlineStackFast(bitmap->view(), masked ? mask.bytes.data() : nullptr,
                                                             {x + 0.5, y + 0.5}, kPaint, kSlider10);
        ASSERT_EQ(result, FillResult::Filled);
        SCOPED_TRACE(testing::Message() << w << "x" << h << " seed " << seed << " at " << x << "," << y
                                        << " selection " << selection);
        expectFilled(*bitmap, *before, expected);
      }
    }
  }
}

TEST(FloodFill, RegionsTouchingAtACornerStayApart) {
  const uint32_t a = wordOf(255, 200, 0, 0), b = wordOf(255, 0, 0, 200);
  auto bitmap = filledBitmap(4, 4, b);
  // Two 2 x 2 squares of colour a meeting only at the point (2, 2).
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      bitmap->view().setWord(x, y, a);
      bitmap->view().setWord(x + 2, y + 2, a);
    }
  floodFillScanlineStackFast(bitmap->view(), nullptr, {0, 0}, kPaint, kSlider10);
  EXPECT_EQ(bitmap->view().word(1, 1), kPaintWord);
  EXPECT_EQ(bitmap->view().word(2, 2), a);
  EXPECT_EQ(bitmap->view().word(3, 3), a);
}

TEST(FloodFill, StopsAtTheSelectionEdgeAndTreatsEdgeBytesAsOutside) {
  const uint32_t grey = wordOf(255, 128, 128, 128);
  auto bitmap = filledBitmap(8, 6, grey);
  test::TestMask mask(8, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 4; ++x) mask.at(x, y) = 0;
    mask.at(4, y) = uint8_t(y % 3 == 0 ? 1 : y % 3 == 1 ? 128 : 254);  // anti-aliased edge
  }
  floodFillScanlineStackFast(bitmap->view(), mask.bytes.data(), {1, 1}, kPaint, kSlider10);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(bitmap->view().word(x, y), x < 4 ? kPaintWord : grey) << x << "," << y;
}

TEST(FloodFill, SeedOutsideTheSelectionSpreadsOnlyFromThePixelAbove) {
  const uint32_t grey = wordOf(255, 128, 128, 128);
  // Column 2 is selected in rows 0 to 2 only; the press is at row 3.
  auto bitmap = filledBitmap(5, 6, grey);
  test::TestMask mask(5, 6);
  for (int y = 0; y < 3; ++y) mask.at(2, y) = 0;
  mask.at(3, 0) = 0;
  floodFillScanlineStackFast(bitmap->view(), mask.bytes.data(), {2, 3}, kPaint, kSlider10);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(bitmap->view().word(x, y), mask.at(x, y) == 0 ? kPaintWord : grey) << x << "," << y;

  // The pixel above is not selected: nothing changes.
  auto untouched = filledBitmap(5, 6, grey);
  mask.at(2, 2) = 255;
  floodFillScanlineStackFast(untouched->view(), mask.bytes.data(), {2, 3}, kPaint, kSlider10);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(untouched->view().word(x, y), grey);
}

TEST(FloodFill, AlphaTakesPartInSimilarity) {
  // Red, opaque on the left, at alpha 235 on the right: 20 apart in alpha.
  auto bitmap = filledBitmap(6, 2, wordOf(255, 200, 0, 0));
  for (int x = 3; x < 6; ++x)
    for (int y = 0; y < 2; ++y) bitmap->view().setWord(x, y, wordOf(235, 200, 0, 0));
  auto joined = bitmap->clone();
  floodFillScanlineStackFast(bitmap->view(), nullptr, {0, 0}, kPaint, 15);  // tolerance 19
  EXPECT_EQ(bitmap->view().word(2, 0), kPaintWord);
  EXPECT_EQ(bitmap->view().word(3, 0), wordOf(235, 200, 0, 0));
  floodFillScanlineStackFast(joined->view(), nullptr, {0, 0}, kPaint, 17);  // tolerance 22
  EXPECT_EQ(joined->view().word(5, 1), kPaintWord);
}

TEST(FloodFill, FractionalPressSeedsAtTheTruncatedPixel) {
  const uint32_t a = wordOf(255, 10, 10, 10), b = wordOf(255, 250, 250, 250);
  auto bitmap = filledBitmap(16, 8, b);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 11; ++x) bitmap->view().setWord(x, y, a);  // (10, 5) is a, (11, 6) is b
  floodFillScanlineStackFast(bitmap->view(), nullptr, {10.9, 5.99}, kPaint, kSlider10);
  EXPECT_EQ(bitmap->view().word(0, 0), kPaintWord);
  EXPECT_EQ(bitmap->view().word(11, 6), b);
}

TEST(FloodFill, PointsOffTheImageChangeNothing) {
  auto bitmap = filledBitmap(4, 4, wordOf(255, 1, 2, 3));
  const auto before = bitmap->clone();
  for (const PointF p : {PointF{4, 0}, PointF{0, 4}, PointF{-1, 1}, PointF{1, -0.5}})
    EXPECT_EQ(floodFillScanlineStackFast(bitmap->view(), nullptr, p, kPaint, kSlider10), FillResult::OutsideImage);
  EXPECT_EQ(std::memcmp(bitmap->data(), before->data(), bitmap->byteCount()), 0);
}

TEST(FloodFill, TranslucentPaintIsStoredPremultiplied) {
  auto bitmap = filledBitmap(3, 3, 0);  // transparent
  floodFillScanlineStackFast(bitmap->view(), nullptr, {1, 1}, Color{1, 0, 0.5, 0.5}, kSlider10);
  const uint8_t* p = bitmap->pixel(2, 2);
  EXPECT_EQ(p[0], 128);
  EXPECT_EQ(p[1], 128);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 64);
  EXPECT_EQ(fillWordOfColor(kPaint), kPaintWord);  // opaque paint is packed as it is
}

// A comb whose teeth once left one pending seed for every other pixel of
// the odd columns: on 5800 x 5800 pixels more seeds than a fixed stack of
// 2^24 entries holds. The fill still reaches every open pixel.
TEST(FloodFill, ARegionBeyondTheOldSeedStackFillsCompletely) {
  constexpr int kSide = 5800;
  const uint32_t open = wordOf(255, 100, 100, 100), wall = wordOf(255, 0, 0, 0);
  auto bitmap = test::combPicture(kSide, open, wall);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(floodFillScanlineStackFast(bitmap->view(), nullptr, {0, 0}, kPaint, kSlider10), FillResult::Filled);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (bitmap->view().word(x, y) != (test::isCombWall(x, y) ? wall : kPaintWord)) FAIL() << "wrong at " << x << "," << y;
}

}  // namespace
}  // namespace vt
