// The selection mask (lifecycle, outline rasterising) and the magic wand.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "pixels_support.h"
#include "selection/MagicWand.h"
#include "selection/PixelAccess.h"
#include "selection/SelectionMask.h"

namespace vt {
namespace {

using test::filledBitmap;
using test::TestMask;
using test::wordOf;

// Exercises the selection mask, the rasteriser that draws an outline into it and the magic wand
// that grows a region of similar colour in it. A mask byte of 0 means selected and 255 unselected,
// with partial coverage in between. The rasteriser tests hand a path to selectionPathToMask or its
// inverting twin and compare the bytes. The wand tests run selectByColor or magicWandFast over a
// generated image and a mask, then check the mask and, for selectByColor, the outline it returns.
// One wand test draws that outline back into a fresh mask, which ties the two halves together.
TEST(SelectionMaskTest, CreateClearAndRelease) {
  SelectionMask mask;
  ASSERT_TRUE(mask.create(7, 5));
  EXPECT_TRUE(mask.isClear());
  for (int i = 0; i < 35; ++i) ASSERT_EQ(mask.data()[i], 255);
  // The flag is lowered first so that clearInvert has to raise it itself. It does so although the
  // bytes are now 0, so isClear alone does not tell a mask full of 255 from one full of 0.
  mask.setClear(false);
  mask.clearInvert();
  EXPECT_TRUE(mask.isClear());
  for (int i = 0; i < 35; ++i) ASSERT_EQ(mask.data()[i], 0);
  mask.release();
  EXPECT_FALSE(mask.exists());
  // A zero width makes create fail and leaves no mask behind.
  EXPECT_FALSE(mask.create(0, 5));
  EXPECT_FALSE(mask.exists());
}

// Expects 0 inside [x0, x1) x [y0, y1) and `outside` everywhere else.
void expectBox(TestMask& mask, int x0, int y0, int x1, int y1, uint8_t inside, uint8_t outside) {
  // The bounds are half-open, so the box 0, 0, 0, 0 is empty and the whole mask must equal
  // `outside`. A failing ASSERT_EQ leaves only this helper, not the calling test.
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      ASSERT_EQ(mask.at(x, y), (x >= x0 && x < x1 && y >= y0 && y < y1) ? inside : outside) << x << "," << y;
}

TEST(SelectionMaskTest, RectangleFillsItsRowsAndColumnsExactly) {
  TestMask mask(50, 60);
  Path rect = Path::rect({10, 20, 20, 20});
  // Copied beforehand because the rasteriser takes the path by pointer and switches its winding
  // rule to even-odd.
  const Path original = rect;
  selectionPathToMask(mask.view(), &rect);
  expectBox(mask, 10, 20, 30, 40, 0, 255);
  EXPECT_EQ(rect.windingRule(), WindingRule::EvenOdd);
  EXPECT_TRUE(rect.sameElements(original));  // the flip leaves the outline as it was
}

TEST(SelectionMaskTest, NestedSubpathsSelectTheRingWhateverTheirDirections) {
  for (bool reversed : {false, true}) {
    TestMask mask(30, 30);
    Path ring = Path::rect({5, 5, 20, 20});
    if (reversed) {  // the inner square drawn the other way round
      ring.moveTo({10, 10});
      ring.lineTo({10, 20});
      ring.lineTo({20, 20});
      ring.lineTo({20, 10});
      ring.close();
    } else {
      ring.appendRect({10, 10, 10, 10});
    }
    // The inner square is enclosed twice, an even number, so it stays unselected in both
    // directions. Under the non-zero rule, two squares running the same way would add up to 2 and
    // the hole would be filled.
    selectionPathToMask(mask.view(), &ring);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) {
        const bool outer = x >= 5 && x < 25 && y >= 5 && y < 25, inner = x >= 10 && x < 20 && y >= 10 && y < 20;
        ASSERT_EQ(mask.at(x, y), outer && !inner ? 0 : 255) << x << "," << y << (reversed ? " reversed" : "");
      }
  }
}

TEST(SelectionMaskTest, InvertPairSelectsEverythingButTheOutline) {
  SelectionMask mask;
  mask.create(50, 60);
  // The inverting rasteriser raises bytes towards 255 inside the outline, so it has to start from
  // a mask full of 0.
  mask.clearInvert();
  Path rect = Path::rect({10, 20, 20, 20});
  selectionPathToMaskInvert(mask.view(), &rect);
  TestMask copy(50, 60);
  // 3000 is 50 x 60: the mask's rows lie end to end with no padding.
  copy.bytes.assign(mask.data(), mask.data() + 3000);
  expectBox(copy, 10, 20, 30, 40, 255, 0);
}

TEST(SelectionMaskTest, PartlyCoveredPixelsMoveInProportionToCoverage) {
  TestMask mask(20, 10);
  Path rect = Path::rect({4.5, 2, 5.5, 4});  // column 4 covered by half
  selectionPathToMask(mask.view(), &rect);
  // Half coverage takes half of 255 away: 255 - 127.5 = 127.5. The tolerance of 2 leaves room for
  // rounding in the rasteriser.
  EXPECT_NEAR(mask.at(4, 3), 127.5, 2);
  EXPECT_EQ(mask.at(5, 3), 0);
  EXPECT_EQ(mask.at(3, 3), 255);

  // Here the mask starts at 0 and coverage is added, so column 4 meets the same middle value from
  // the other side.
  TestMask inverted(20, 10, 0);
  selectionPathToMaskInvert(inverted.view(), &rect);
  EXPECT_NEAR(inverted.at(4, 3), 127.5, 2);
  EXPECT_EQ(inverted.at(5, 3), 255);
}

TEST(SelectionMaskTest, CurvesAreFilledAndFarPointsClipped) {
  TestMask mask(40, 40);
  Path circle = Path::oval({0, 0, 40, 40});
  selectionPathToMask(mask.view(), &circle);
  double selected = 0;
  // Each byte adds the covered share of its pixel, so the sum is the circle's area: radius 20
  // gives pi * 400, about 1257.
  for (uint8_t b : mask.bytes) selected += (255 - b) / 255.0;
  EXPECT_NEAR(selected, M_PI * 400, 8);

  TestMask clipped(10, 10);
  // The far edges lie at -1e9 + 1e9 + 5 = 5, so only columns and rows 0 to 4 fall inside the mask.
  Path huge = Path::rect({-1e9, -1e9, 1e9 + 5, 1e9 + 5});
  selectionPathToMask(clipped.view(), &huge);
  expectBox(clipped, 0, 0, 5, 5, 0, 255);

  // 77 is neither selected nor unselected, so a null path that cleared or filled the mask would
  // show.
  TestMask untouched(10, 10, 77);
  selectionPathToMask(untouched.view(), nullptr);
  expectBox(untouched, 0, 0, 0, 0, 0, 77);
}

// --- the magic wand ---

const uint32_t kGrey = wordOf(255, 128, 128, 128), kBlue = wordOf(255, 0, 0, 220);

TEST(MagicWandTest, ToleranceZeroSelectsNothing) {
  auto image = filledBitmap(6, 4, kGrey);
  TestMask mask(6, 4);
  bool maskClear = true;
  // Even the clicked pixel, which matches itself exactly, stays unselected at tolerance 0.
  const Path outline = selectByColor(image->view(), mask.view(), maskClear, {2, 2}, 0, false);
  expectBox(mask, 0, 0, 0, 0, 0, 255);
  EXPECT_TRUE(outline.isEmpty());
}

std::set<std::pair<double, double>> vertices(const Path& path) {
  // A set forgets order and repeats, so neither the corner where the tracer starts nor its line
  // back to the start affects the comparison.
  std::set<std::pair<double, double>> points;
  for (const auto& e : path.elements())
    if (e.op != PathOp::Close) points.insert({e.pts[0].x, e.pts[0].y});
  return points;
}

int subpaths(const Path& path) {
  int n = 0;
  for (const auto& e : path.elements()) n += e.op == PathOp::MoveTo;
  return n;
}

TEST(MagicWandTest, UniformImageSelectsAllAndTracesTheBorder) {
  auto image = filledBitmap(9, 5, kGrey);
  TestMask mask(9, 5);
  bool maskClear = true;
  const Path outline = selectByColor(image->view(), mask.view(), maskClear, {4, 2}, 1, false);
  expectBox(mask, 0, 0, 9, 5, 0, 255);
  EXPECT_FALSE(maskClear);
  EXPECT_EQ(subpaths(outline), 1);
  EXPECT_EQ(vertices(outline), (std::set<std::pair<double, double>>{{0, 0}, {9, 0}, {9, 5}, {0, 5}}));
}

TEST(MagicWandTest, ShiftAddsADisjointRegionToTheSelection) {
  // Two blue squares on grey.
  auto image = filledBitmap(12, 6, kGrey);
  for (int y = 1; y < 3; ++y)
    for (int x = 1; x < 3; ++x) {
      image->view().setWord(x, y, kBlue);
      // The second square covers columns 8 and 9, rows 3 and 4, and touches the first nowhere.
      image->view().setWord(x + 7, y + 2, kBlue);
    }
  TestMask mask(12, 6);
  bool maskClear = true;
  selectByColor(image->view(), mask.view(), maskClear, {1, 1}, 10, false);
  // The last argument stands for Shift. The mask and maskClear carry over from the call before,
  // and the outline returned describes the whole selection, not just the new square.
  const Path both = selectByColor(image->view(), mask.view(), maskClear, {8, 3}, 10, true);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(mask.at(x, y), image->view().word(x, y) == kBlue ? 0 : 255) << x << "," << y;
  EXPECT_EQ(subpaths(both), 2);

  // Drawn back into a mask the outline gives the same selection.
  TestMask redrawn(12, 6);
  // The rasteriser needs a path it may modify, and `both` is const.
  Path copy = both;
  selectionPathToMask(redrawn.view(), &copy);
  EXPECT_EQ(redrawn.bytes, mask.bytes);

  // Without Shift the first square is dropped.
  selectByColor(image->view(), mask.view(), maskClear, {8, 3}, 10, false);
  EXPECT_EQ(mask.at(1, 1), 255);
  EXPECT_EQ(mask.at(8, 3), 0);
}

TEST(MagicWandTest, ClickOnASelectedPixelSpreadsOnlyFromThePixelAbove) {
  auto image = filledBitmap(5, 6, kGrey);
  TestMask mask(5, 6);
  mask.at(2, 3) = 0;  // the clicked pixel is already selected
  EXPECT_EQ(magicWandFast(image->view(), mask.view(), {2, 3}, 10), WandResult::Completed);
  expectBox(mask, 0, 0, 5, 6, 0, 255);  // the pixel above was free: everything joined

  TestMask blocked(5, 6);
  blocked.at(2, 3) = 0;
  blocked.at(2, 2) = 0;  // and so is the pixel above
  // These partly selected bytes would turn to 0 if the region reached them.
  for (int x = 0; x < 5; ++x) blocked.at(x, 0) = 17;
  const auto before = blocked.bytes;
  magicWandFast(image->view(), blocked.view(), {2, 3}, 10);
  EXPECT_EQ(blocked.bytes, before);
}

// Random pictures and masks holding old selections, edge bytes and free
// pixels, against the oracle: the region joins (every byte of it becomes 0),
// nothing else changes, the image least of all. Seeds on selected pixels
// may only spread from the pixel above.
TEST(MagicWandTest, SelectsExactlyTheConnectedSimilarUnselectedRegion) {
  const struct {
    int w, h;
  } sizes[] = {{1, 8}, {2, 5}, {3, 3}, {4, 9}, {16, 7}, {23, 17}, {50, 31}, {190, 45}};
  unsigned seed = 100;
  for (const auto [w, h] : sizes) {
    for (int trial = 0; trial < 8; ++trial, ++seed) {
      // Picture kind alternates with every trial and mask kind with every second one, so eight
      // trials meet each of the four pairings twice.
      auto image = trial % 2 ? test::patchPicture(w, h, seed) : test::blobPicture(w, h, seed);
      const auto before = image->clone();
      // Old selections either pixel by pixel or as rectangles (then mostly free).
      TestMask mask = test::randomMask(w, h, seed, trial % 4 < 2 ? test::MaskKind::Pixels : test::MaskKind::Rectangles,
                                       {255, 255, 255, 0, 1, 128, 254});
      // The wand overwrites the mask, so the oracle must judge by this copy.
      const TestMask old = mask;
      std::mt19937 rng(seed);
      const int x = int(rng() % w), y = int(rng() % h);
      const uint32_t reference = image->view().word(x, y);
      auto inside = [&](int px, int py) {
        // A partly selected byte such as 1 or 254 still counts as free; only 0 blocks the spread.
        // The 13 goes with the tolerance of 10 given to the wand below, so neither can change
        // alone.
        return old.bytes[size_t(py) * w + px] != 0 && similarWords(image->view().word(px, py), reference, 13);
      };
      const auto expected = test::reachable(w, h, x, y, inside);
      ASSERT_EQ(magicWandFast(image->view(), mask.view(), {double(x), double(y)}, 10), WandResult::Completed);
      for (size_t i = 0; i < mask.bytes.size(); ++i)
        ASSERT_EQ(mask.bytes[i], expected[i] ? 0 : old.bytes[i]) << "pixel " << i << " seed " << seed;
      ASSERT_EQ(std::memcmp(image->data(), before->data(), image->byteCount()), 0);
    }
  }
}

// The comb whose growth once overran the fixed seed stack of 2^24 entries.
TEST(MagicWandTest, ARegionBeyondTheOldSeedStackIsSelectedCompletely) {
  // 5800 x 5800 is 33,640,000 pixels, about twice 2^24 = 16,777,216.
  constexpr int kSide = 5800;
  auto image = test::combPicture(kSide, kGrey, kBlue);
  ASSERT_TRUE(image);
  TestMask mask(kSide, kSide);
  ASSERT_EQ(magicWandFast(image->view(), mask.view(), {0, 0}, 10), WandResult::Completed);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (mask.at(x, y) != (test::isCombWall(x, y) ? 255 : 0)) FAIL() << "wrong at " << x << "," << y;
}

TEST(MagicWandTest, MismatchedMaskOrPointOffTheImageDoesNothing) {
  auto image = filledBitmap(5, 5, kGrey);
  TestMask small(4, 5);
  EXPECT_EQ(magicWandFast(image->view(), small.view(), {1, 1}, 10), WandResult::OutsideImage);
  TestMask mask(5, 5);
  // Column 5 is one past the last column, 4.
  EXPECT_EQ(magicWandFast(image->view(), mask.view(), {5, 2}, 10), WandResult::OutsideImage);
  expectBox(mask, 0, 0, 0, 0, 0, 255);
}

}  // namespace
}  // namespace vt
