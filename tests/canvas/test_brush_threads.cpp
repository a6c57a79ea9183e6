// The brush stroke's threads driven by real mouse events: the stamps land
// where the walk puts them, a press without motion paints nothing and takes
// one snapshot, the stroke bounds stay on the canvas, the diagnostic frame,
// ending a stroke early, and a canvas that goes away in the middle of one.
#include <QComboBox>

#include "canvas/test_tools_support.h"

namespace vt {
namespace {

using test::ToolsTest;

class BrushTest : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    canvas->mTool = Brush;
  }
  // Moves the pointer and waits until the poll thread has queued the new point,
  // as a real pointer that rests a moment at each place would let it.
  void moveAndSample(int x, int y, int modifiers = 0) {
    const uint32_t before = canvas->_ptIndex.load();
    dragTo(x, y, modifiers);
    ASSERT_TRUE(waitFor([&] { return canvas->_ptIndex.load() > before; }));
  }
  void pressAndSample(int x, int y, int modifiers = 0) {
    press(x, y, modifiers);
    ASSERT_TRUE(waitFor([&] { return canvas->_ptIndex.load() >= 1; }));
  }
  // The smallest rectangle holding every pixel that is no longer white.
  QRect changedPixels() const {
    QRect r;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (argb(x, y) != std::array<int, 4>{255, 255, 255, 255}) r |= QRect(x, y, 1, 1);
    return r;
  }
};

TEST_F(BrushTest, AStrokeStampsTheTintedTipAlongThePathAndTakesOneSnapshot) {
  canvas->mSize = 20;
  canvas->mColor = {1, 0, 0, 1};
  const int snapshots = canvas->undoIndex();
  pressAndSample(100, 40);
  moveAndSample(130, 40);
  EXPECT_FALSE(canvas->mDrawFinishedFlag);
  release(130, 40);
  waitIdle();
  EXPECT_TRUE(canvas->mDrawFinishedFlag);
  EXPECT_EQ(canvas->_ptIndex.load(), 2u);
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);

  // Corners 90 to 120 stamp at columns 92 ... 119 (ten 20 x 20 tips); the
  // point's row 40 puts every tip on canvas rows 30 to 49.
  const QRect changed = changedPixels();
  ASSERT_FALSE(changed.isEmpty());
  EXPECT_GE(changed.left(), 92);
  EXPECT_LE(changed.right(), 119 + 19);
  EXPECT_GE(changed.top(), 30);
  EXPECT_LE(changed.bottom(), 49);
  // The middle of the stroke is red at 0.7 opacity or more (stamps overlap).
  const auto mid = argb(115, 40);
  EXPECT_EQ(mid[0], 255);
  EXPECT_GT(mid[1], 240);
  EXPECT_LT(mid[2], 255 - 0.7 * 255 + 2);
  EXPECT_EQ(mid[2], mid[3]);
  EXPECT_EQ(canvas->mBrushImage.size(), QSize(20, 20));
}

TEST_F(BrushTest, APressWithoutMotionPaintsNothingAndTakesOneSnapshot) {
  const int snapshots = canvas->undoIndex();
  stroke({{50, 50}});
  waitIdle();
  EXPECT_EQ(canvas->_ptIndex.load(), 1u);
  EXPECT_TRUE(changedPixels().isEmpty());
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
}

TEST_F(BrushTest, TheStrokeBoundsStayOnTheCanvasWhenThePointerLeavesIt) {
  pressAndSample(5, 5);
  moveAndSample(-60, -40);
  moveAndSample(kWidth + 80, kHeight + 50);
  release(kWidth + 80, kHeight + 50);
  waitIdle();
  const auto& u = canvas->mUndoRect;
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.top, 0);
  EXPECT_EQ(u.right, kWidth);
  EXPECT_EQ(u.bottom, kHeight);
  EXPECT_FALSE(changedPixels().isEmpty());
}

// The first stroke is ended (drawn and recorded) before the second starts.
TEST_F(BrushTest, ASecondBrushPressWhileTheStrokeRendersWaitsForIt) {
  const int snapshots = canvas->undoIndex();
  stroke({{20, 20}});
  ASSERT_TRUE(canvas->brushStrokeRendering());
  press(60, 60);
  EXPECT_EQ(ui.beeps, 0);
  EXPECT_TRUE(canvas->mIsMouseDown);
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
  release(60, 60);
  waitIdle();
  EXPECT_EQ(canvas->undoIndex(), snapshots + 2);
}

// The main thread may pass on later positions before the poll thread first
// looks (a burst of queued moves after a busy moment): the stroke still
// starts at the press.
TEST_F(BrushTest, AStrokeStartsWhereTheButtonWentDown) {
  press(10, 50);
  dragTo(100, 50);
  ASSERT_TRUE(waitFor([&] { return canvas->_ptIndex.load() >= 2; }));
  EXPECT_EQ(canvas->_ptArray[1].x, 10.0f);
  EXPECT_EQ(canvas->_ptArray[1].y, 50.0f);  // image coordinates, y down
  release(100, 50);
  waitIdle();
}

TEST_F(BrushTest, WithControlHeldEachSegmentIsFramedInBlue) {
  canvas->mSize = 20;
  pressAndSample(100, 40, kControlKey);
  moveAndSample(130, 40, kControlKey);
  release(130, 40, kControlKey);
  waitIdle();
  // The segment's rectangle outset by pad 11 spans columns 89 to 140 and rows 29 to 50.
  const std::array<int, 4> blue{255, 0, 0, 255};
  EXPECT_EQ(argb(89, 29), blue);
  EXPECT_EQ(argb(140, 50), blue);
  EXPECT_EQ(argb(89, 40), blue);
  EXPECT_NE(argb(90, 30), blue);
}

TEST_F(BrushTest, AStrokeThatIsStillDrawnCanBeEndedBeforeTheBufferIsReplaced) {
  const int snapshots = canvas->undoIndex();
  pressAndSample(20, 20);
  moveAndSample(60, 20);
  canvas->finishBrushStroke();
  EXPECT_FALSE(canvas->brushStrokeRendering());
  EXPECT_FALSE(canvas->mIsMouseDown);
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
  EXPECT_FALSE(changedPixels().isEmpty());
  release(60, 20);  // the button's own release changes nothing more
  canvas->finishBrushStroke();
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
  waitIdle();
  ASSERT_TRUE(canvas->newImageWithSize({40, 30}));
}

TEST_F(BrushTest, TheCanvasCanGoAwayInTheMiddleOfAStroke) {
  pressAndSample(20, 20);
  moveAndSample(60, 30);
  area.reset();  // deletes the canvas with both threads running
  canvas = nullptr;
  // QTest remembers the button as held; let it go for the tests that follow.
  QWidget elsewhere;
  QTest::mouseRelease(&elsewhere, Qt::LeftButton);
  SUCCEED() << "no hang, no crash";
}

TEST_F(BrushTest, TheBrushPopUpChoosesTheTip) {
  auto* brushes = new QComboBox(area.get());
  brushes->addItems({"B1", "B2", "B3"});
  brushes->setCurrentIndex(2);
  CanvasControls controls = canvas->controls();
  controls.brushPopUp = brushes;
  canvas->awakeFromNib(controls);
  canvas->mSize = 30;
  canvas->mColor = {0, 1, 0, 1};
  canvas->prepareBrushStroke();
  const QImage tip = QImage(":/brushes/B3.png").scaled(30, 30, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  ASSERT_EQ(canvas->mBrushImage.size(), QSize(30, 30));
  for (QPoint p : {QPoint(15, 15), QPoint(2, 2), QPoint(25, 10)}) {
    const QColor c = canvas->mBrushImage.pixelColor(p);
    EXPECT_NEAR(c.alpha(), qAlpha(tip.pixel(p)), 1) << "the tip keeps its own alpha";
    if (c.alpha() > 128) {
      EXPECT_EQ(c.rgb() & 0xFFFFFF, 0x00FF00u) << "and takes the paint colour";
    }
  }
}

}  // namespace
}  // namespace vt
