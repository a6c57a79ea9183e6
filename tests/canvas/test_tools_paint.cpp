// The painting tools through real mouse events: the pencil and eraser strokes
// written at the release (inside a selection only), the straight Shift line,
// the paint bucket, the eyedropper and the clone stamp, and an unknown tool.
#include "canvas/test_tools_support.h"

namespace vt {
namespace {

using test::ToolsTest;

constexpr std::array<int, 4> kWhite{255, 255, 255, 255};
constexpr std::array<int, 4> kBlack{255, 0, 0, 0};

TEST_F(ToolsTest, APencilStrokeLandsAtTheReleaseAndOnlyInsideTheSelection) {
  struct Case {
    bool withSelection;
    std::array<int, 4> expectedRight;  // at (120, 40), right of the selection's edge at x = 80
  };
  for (const Case& c : {Case{false, kBlack}, Case{true, kWhite}}) {
    SCOPED_TRACE(c.withSelection);
    fill(255, 255, 255, 255);
    if (c.withSelection) select({0, 0, 80, kHeight});
    else canvas->mSelectionPath.reset();
    canvas->mTool = Pencil;
    canvas->mSize = 6;
    const int snapshots = canvas->undoIndex();
    press(20, 40);
    dragTo(70, 40);
    dragTo(140, 40);
    EXPECT_EQ(argb(50, 40), kWhite) << "nothing is written while dragging";
    release(140, 40);
    EXPECT_EQ(argb(50, 40), kBlack);
    EXPECT_EQ(argb(120, 40), c.expectedRight);
    EXPECT_EQ(argb(50, 50), kWhite) << "the stroke is 6 pixels wide";
    EXPECT_FALSE(canvas->mPencilPath);
    EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
    waitIdle();
  }
}

TEST_F(ToolsTest, AShiftPencilDrawsFromThePressToTheReleaseWhereverThePointerWent) {
  canvas->mTool = Pencil;
  canvas->mSize = 4;
  stroke({{10, 20}, {60, 80}, {90, 70}, {150, 20}}, kShiftKey);
  EXPECT_EQ(argb(80, 20), kBlack);
  EXPECT_EQ(argb(60, 80), kWhite);
  EXPECT_EQ(argb(90, 70), kWhite);
}

TEST_F(ToolsTest, TheEraserClearsOnlyTheStrokedBandAndOnlyInsideTheSelection) {
  canvas->mTool = Eraser;
  canvas->mSize = 10;
  stroke({{10, 30}, {80, 30}, {150, 30}});
  EXPECT_EQ(argb(60, 30), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(argb(60, 26), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(argb(60, 40), kWhite);
  EXPECT_EQ(argb(60, 10), kWhite);
  waitIdle();

  select({0, 0, 80, kHeight});
  stroke({{10, 70}, {150, 70}});
  EXPECT_EQ(argb(40, 70)[0], 0);
  EXPECT_EQ(argb(120, 70), kWhite);
}

TEST_F(ToolsTest, TheBucketFillsInsideTheSelectionAndNothingWhenPressedOutsideIt) {
  canvas->mTool = FloodFill;
  canvas->mColor = {1, 0, 0, 1};
  select({10, 10, 30, 30});
  const int snapshots = canvas->undoIndex();
  press(20, 20);
  release(20, 20);
  EXPECT_EQ(argb(20, 20), (std::array<int, 4>{255, 255, 0, 0}));
  EXPECT_EQ(argb(39, 39), (std::array<int, 4>{255, 255, 0, 0}));
  EXPECT_EQ(argb(41, 20), kWhite);
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
  waitIdle();

  canvas->mColor = {0, 0, 1, 1};
  press(100, 60);
  release(100, 60);
  EXPECT_EQ(argb(100, 60), kWhite);
  EXPECT_EQ(argb(20, 20), (std::array<int, 4>{255, 255, 0, 0}));
  waitIdle();

  canvas->mSelectionPath.reset();
  press(100, 60);
  release(100, 60);
  EXPECT_EQ(argb(100, 60), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(argb(20, 20), (std::array<int, 4>{255, 255, 0, 0})) << "the red square is another colour";
}

TEST_F(ToolsTest, TheEyedropperTakesTheColourWithItsAlphaAndFollowsTheDrag) {
  canvas->mTool = Eyedropper;
  setPixel(30, 30, {128, 128, 64, 0});  // premultiplied: red 1, green 0.5 at alpha 0.5
  setPixel(60, 30, {255, 0, 0, 255});
  press(30, 30);
  EXPECT_NEAR(canvas->mColor.a, 128 / 255.0, 1e-9);
  EXPECT_NEAR(canvas->mColor.r, 1.0, 1e-9);
  EXPECT_NEAR(canvas->mColor.g, 0.5, 1e-9);
  EXPECT_NEAR(canvas->mColor.b, 0.0, 1e-9);
  dragTo(60, 30);
  EXPECT_EQ(canvas->mColor, (Color{0, 0, 1, 1}));
  release(60, 30);
}

// Column x carries red x and row y carries green y, so a pixel tells where it came from.
void paintCoordinates(Bitmap& b) {
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      uint8_t* p = b.pixel(x, y);
      p[0] = 255, p[1] = uint8_t(x), p[2] = uint8_t(y), p[3] = 0;
    }
}

TEST_F(ToolsTest, TheCloneStampCopiesFromTheSourceOffsetAndAnOptionReleaseTakesNoSnapshot) {
  paintCoordinates(*canvas->bitmap());
  canvas->mTool = CloneStamp;
  canvas->mSize = 10;
  const int snapshots = canvas->undoIndex();

  // Option-click: the source point only, no pixel changes and no snapshot.
  press(40, 50, kOptionKey);
  release(40, 50, kOptionKey);
  EXPECT_EQ(canvas->mCloneStampRefPt, (PointF{40, 50}));
  EXPECT_EQ(argb(40, 50), (std::array<int, 4>{255, 40, 50, 0}));
  EXPECT_EQ(canvas->undoIndex(), snapshots);

  press(90, 50);
  dragTo(92, 50);
  dragTo(110, 50);
  release(110, 50);
  for (int x : {92, 95, 108, 110}) EXPECT_EQ(argb(x, 50), (std::array<int, 4>{255, x - 50, 50, 0})) << x;
  EXPECT_EQ(argb(110, 49), (std::array<int, 4>{255, 60, 49, 0}));
  EXPECT_EQ(argb(130, 50), (std::array<int, 4>{255, 130, 50, 0})) << "beyond the last dab";
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
  waitIdle();

  // A drag with Option held paints with the same offset, but keeps no undo step.
  press(90, 20);
  dragTo(95, 20, kOptionKey);
  release(95, 20, kOptionKey);
  // The offset is the press's (90, 20) minus the source (40, 50): (95, 20) gets (45, 50).
  EXPECT_EQ(argb(95, 20), (std::array<int, 4>{255, 45, 50, 0}));
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
}

TEST_F(ToolsTest, AQuickCloneDragCoversItsWholePathLikeTheBrush) {
  paintCoordinates(*canvas->bitmap());
  canvas->mTool = CloneStamp;
  canvas->mSize = 10;
  press(0, 60, kOptionKey);
  release(0, 60, kOptionKey);
  // 150 px in 10 pointer events: 15 px between them, more than the dab's size.
  press(3, 20);
  for (int i = 1; i <= 10; ++i) dragTo(3 + 15 * i, 20);
  release(153, 20);
  // Every pixel on the way got the source's pixel at the offset (-3, +40).
  for (int x = 3; x <= 153; ++x) EXPECT_EQ(argb(x, 20), (std::array<int, 4>{255, x - 3, 60, 0})) << x;
  EXPECT_EQ(argb(159, 20), (std::array<int, 4>{255, 159, 20, 0})) << "beyond the last dab";
}

TEST_F(ToolsTest, AnUnknownToolOnlyBeeps) {
  canvas->mTool = 42;
  press(10, 10);
  release(10, 10);
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_FALSE(canvas->mIsMouseDown);
  EXPECT_EQ(argb(10, 10), kWhite);
}

}  // namespace
}  // namespace vt
