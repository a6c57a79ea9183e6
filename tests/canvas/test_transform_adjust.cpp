// Scaling and turning the floating selection, and its colour adjustments:
// the outline follows each change, refused values change nothing, and the
// adjusted version stands in for the pixels when anchored and copied.
#include <QApplication>
#include <QClipboard>
#include <cmath>
#include <limits>

#include "canvas/SelectionFixture.h"
#include "platform/filters/Adjustments.h"
#include "platform/filters/GaussianBlur.h"
#include "selection/Clipboard.h"

namespace vt {
namespace {

using test::argbWord;
using test::patternWord;

// The tolerance is for outlines that have been turned: sine and cosine are inexact in floating
// point, so corners can land a hair off whole coordinates.
void expectRectNear(const RectF& actual, const RectF& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4);
  EXPECT_NEAR(actual.y, expected.y, 1e-4);
  EXPECT_NEAR(actual.width, expected.width, 1e-4);
  EXPECT_NEAR(actual.height, expected.height, 1e-4);
}

// Compares sizes first, so that the row loop reads only rows and widths both bitmaps have. Going
// row by row over 4 bytes per pixel keeps any bytes beyond the visible width out of the result.
bool sameBitmap(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), 4 * size_t(a.width())) != 0) return false;
  return true;
}

class TransformTest : public test::SelectionTest {
 protected:
  // A floating rectangle (10, 10)-(30, 20) on a patterned image.
  void floatRectangle() {
    makeImage(60, 40);
    select(Path::rect({10, 10, 20, 10}));
    // The call both lifts the selection into a floating image and returns the current values: x is
    // the scale, y the angle in degrees.
    EXPECT_EQ(canvas->transform(), (PointF{1, 0}));  // floats
    ASSERT_TRUE(canvas->mSelectionImage);
  }
  RectF outline() const { return canvas->mSelectionPath->bounds(); }
};

TEST_F(TransformTest, DoubleScaleGrowsTheOutlineAboutItsCentre) {
  floatRectangle();
  canvas->transform_set({2, 0});
  // The centre (20, 15) stays put while 20 x 10 becomes 40 x 20, so the left edge is 20 - 20 = 0
  // and the top 15 - 10 = 5.
  EXPECT_EQ(outline(), (RectF{0, 5, 40, 20}));
  EXPECT_EQ(canvas->infoText(), "{{0, 5}, {40, 20}}");
  EXPECT_EQ(canvas->mTransformRecord.position, (PointF{20, 15}));
  EXPECT_EQ(canvas->transform(), (PointF{2, 0}));
}

TEST_F(TransformTest, EachCallAppliesOnlyTheChange) {
  floatRectangle();
  canvas->transform_set({1, 90});
  // A quarter turn about (20, 15) swaps the sides to 10 x 20: left 20 - 5 = 15, top 15 - 10 = 5.
  expectRectNear(outline(), {15, 5, 10, 20});
  EXPECT_EQ(canvas->infoText(), "{{15, 5}, {10, 20}}");
  // The values passed are absolute, so going from 90 to 0 has to turn the outline back by 90
  // degrees.
  canvas->transform_set({1, 0});
  expectRectNear(outline(), {10, 10, 20, 10});

  canvas->transform_set({2, 30});
  canvas->transform_set({-1, -1});  // the reset point
  EXPECT_EQ(canvas->transform(), (PointF{1, 0}));
  expectRectNear(outline(), {10, 10, 20, 10});
}

TEST_F(TransformTest, RefusedValuesBeepAndChangeNothing) {
  floatRectangle();
  canvas->transform_set({2, 30});
  // Starting from a scale and angle that are not neutral shows up a refused value that resets the
  // transform instead of leaving it alone.
  const RectF before = outline();
  // Besides these two, the list has a zero scale, negative scales with at most one coordinate at
  // -1, and 1e300, which is finite as a double but beyond the range of a float.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  // (-1, 0) is no reset: only both coordinates -1 are.
  const std::vector<PointF> refused = {{-1, 0}, {0, 0}, {-0.5, -1}, {nan, 0}, {1, inf}, {1e300, 0}};
  for (const PointF& value : refused) {
    SCOPED_TRACE(testing::Message() << value.x << ", " << value.y);
    const int beeps = ui.beeps;
    canvas->transform_set(value);
    EXPECT_EQ(ui.beeps, beeps + 1);
    EXPECT_EQ(canvas->transform(), (PointF{2, 30}));
    EXPECT_EQ(outline(), before);
  }
}

TEST_F(TransformTest, WithoutAFloatingImageTransformSetBeeps) {
  makeImage(20, 20);
  // There is an outline here, but transform() is not called, so nothing floats yet.
  select(Path::rect({2, 2, 5, 5}));
  canvas->transform_set({2, 0});
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_EQ(outline(), (RectF{2, 2, 5, 5}));
  EXPECT_EQ(canvas->mTransformRecord.scale, 1.0f);
}

TEST_F(TransformTest, CancelKeepsTheScaleAndAnchoringDrawsIt) {
  ASSERT_TRUE(canvas->newImageWithSize({30, 30}));
  const uint32_t red = argbWord(255, 255, 0, 0);
  for (int y = 10; y < 14; ++y)
    for (int x = 10; x < 14; ++x) canvas->bitmap()->view().setWord(x, y, red);
  settle();
  select(Path::rect({10, 10, 4, 4}));
  // Called for its side effect: the red square must be floating before its source pixels are
  // cleared, or there would be nothing left to scale.
  canvas->transform();
  canvas->clearSelection();  // a cut-and-move: the source goes
  canvas->transform_set({2, 0});
  canvas->dontApplyTransform();
  EXPECT_EQ(canvas->transform(), (PointF{2, 0}));
  canvas->anchorSelection();
  // Centred on (12, 12): now 8 x 8.
  EXPECT_EQ(word(8, 8), red);
  // The scaled square covers 12 - 4 = 8 up to but not including 16, so 15 is its last pixel, and 7
  // and 16 are the first ones outside.
  EXPECT_EQ(word(15, 15), red);
  EXPECT_EQ(word(7, 12), 0u);
  EXPECT_EQ(word(16, 12), 0u);
}

// The screen and the anchored pixels come from one placement geometry.
TEST_F(TransformTest, TheDisplayShowsWhatAnchoringDraws) {
  ASSERT_TRUE(canvas->newImageWithSize({60, 40}));
  fill(255, 0, 255, 0);  // green
  const uint32_t red = argbWord(255, 255, 0, 0), blue = argbWord(255, 0, 0, 255);
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 30; ++x) canvas->bitmap()->view().setWord(x, y, x < 20 ? red : blue);
  settle();
  select(Path::rect({10, 10, 20, 10}));
  canvas->transform();
  moveFloating(20, 5);
  // The move takes the centre from (20, 15) to (40, 20). Scaled to 30 x 15 and turned, the image
  // spans x 32.5 to 47.5 and y 5 to 35, with the red left half now on top and the blue one below y
  // = 20.
  canvas->transform_set({1.5, 90});
  // Grabbed before anchoring, while the floating image is still drawn separately from the bitmap.
  const QImage screen = canvas->grab().toImage();
  canvas->anchorSelection();
  // Inside each half of the turned image, and outside it.
  for (const QPoint& p : {QPoint(40, 12), QPoint(40, 30), QPoint(5, 5)}) {
    SCOPED_TRACE(testing::Message() << p.x() << ", " << p.y());
    const QColor shown = screen.pixelColor(p);
    const uint8_t* anchored = px(p.x(), p.y());
    EXPECT_NEAR(shown.red(), anchored[1], 2);
    EXPECT_NEAR(shown.green(), anchored[2], 2);
    EXPECT_NEAR(shown.blue(), anchored[3], 2);
  }
  // The loop shows only that screen and bitmap agree; these exact values also pin down the
  // direction of the turn.
  EXPECT_EQ(word(40, 12), red);
  EXPECT_EQ(word(40, 30), blue);
}

// ---- colour adjustments ----

class AdjustTest : public test::SelectionTest {
 protected:
  void floatOval() {
    makeImage(40, 30);
    select(Path::oval({5, 5, 30, 20}));
    canvas->adjust();  // floats
    ASSERT_TRUE(canvas->mSelectionImage);
    original = canvas->mSelectionImage->clone();
  }
  // A copy of the floating pixels taken before any adjustment, the reference for what the filters
  // should produce.
  std::unique_ptr<Bitmap> original;
};

TEST_F(AdjustTest, WithoutAFloatingImageAdjustSetBeeps) {
  makeImage(20, 20);
  canvas->adjust_set({0, 0, 0, 100, 0});
  EXPECT_EQ(ui.beeps, 1);
  canvas->adjust();  // no outline: nothing to float
  EXPECT_FALSE(canvas->mSelectionImage);
}

TEST_F(AdjustTest, SaturationZeroGivesGreyAndCopiesTheAdjustedVersion) {
  floatOval();
  // The second value is the saturation; 100 leaves the colours as they are.
  canvas->adjust_set({0, 0, 0, 100, 0});
  ASSERT_TRUE(canvas->mSelectionImageAdjusted);
  // Coordinates within the floating image, not the canvas: (15, 10) is the middle of the 30 x 20
  // oval.
  const uint8_t* p = canvas->mSelectionImageAdjusted->pixel(15, 10);
  EXPECT_NEAR(p[1], p[2], 1);
  EXPECT_NEAR(p[2], p[3], 1);
  EXPECT_TRUE(sameBitmap(*canvas->mSelectionImage, *original));  // the pixels stay as they were

  canvas->copy();
  auto copied = clipboard::clipboardPicture();
  ASSERT_TRUE(copied);
  const uint8_t* c = copied->pixel(15, 10);
  EXPECT_EQ(c[1], p[1]);
  EXPECT_EQ(c[3], p[3]);
}

TEST_F(AdjustTest, SharpnessSignPicksTheFilterWithItsInputs) {
  floatOval();
  canvas->adjust_set({0, 100, 0, 100, 50});
  ASSERT_TRUE(canvas->mSelectionImageAdjusted);
  EXPECT_TRUE(sameBitmap(*canvas->mSelectionImageAdjusted, *unsharpMask(original->view(), 2.5, 0.5)));
  // The expected blur is computed from the original pixels, so the sharpening set just before must
  // leave no trace. The sign chooses the filter, and a size of 50 gives the radius 2.5 either way.
  canvas->adjust_set({0, 100, 0, 100, -50});
  ASSERT_TRUE(canvas->mSelectionImageAdjusted);
  EXPECT_TRUE(sameBitmap(*canvas->mSelectionImageAdjusted, *gaussianBlur(original->view(), 2.5)));
}

TEST_F(AdjustTest, ValuesAreAbsoluteNotCumulative) {
  floatOval();
  canvas->adjust_set({0, 100, 20, 100, 0});
  // Cloned because the next call works on the canvas's own adjusted version, which could not then
  // serve as the reference.
  const auto once = canvas->mSelectionImageAdjusted->clone();
  canvas->adjust_set({0, 100, 20, 100, 0});
  EXPECT_TRUE(sameBitmap(*canvas->mSelectionImageAdjusted, *once));

  // Back to neutral: no adjusted version, and anchoring gives the pixels back.
  const auto before = allWords();
  canvas->adjust_set({});
  EXPECT_FALSE(canvas->mSelectionImageAdjusted);
  canvas->anchorSelection();
  // The image was never moved, so anchoring it unadjusted writes the same pixels back where they
  // came from.
  EXPECT_EQ(allWords(), before);
}

TEST_F(AdjustTest, AnchoringChangesOnlyPixelsInsideTheOutline) {
  floatOval();
  canvas->adjust_set({0, 100, 50, 100, 0});
  canvas->anchorSelection();
  // (20, 15) is the centre of the oval, where the adjustment must show.
  EXPECT_NE(word(20, 15), patternWord(20, 15));
  EXPECT_EQ(word(5, 5), patternWord(5, 5));  // a corner of the bounds, outside the oval
  // The opposite corner: the bounds end at (35, 25), so this is their last pixel, still outside
  // the oval. The next point lies left of the bounds altogether.
  EXPECT_EQ(word(34, 24), patternWord(34, 24));
  EXPECT_EQ(word(2, 15), patternWord(2, 15));
  EXPECT_FALSE(canvas->mSelectionImageAdjusted);
}

TEST_F(AdjustTest, DroppingTheFloatingImageDropsItsAdjustment) {
  floatOval();
  canvas->adjust_set({50, 100, 0, 100, 0});
  // Selecting everything replaces the floating selection without anchoring it; an adjusted version
  // left behind would belong to pixels that no longer float.
  canvas->selectAll();
  EXPECT_FALSE(canvas->mSelectionImageAdjusted);
}

}  // namespace
}  // namespace vt
