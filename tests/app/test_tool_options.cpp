// The tool options bar: each button does exactly what its modifier key does
// (real clicks on the bar and real mouse events on the canvas), its choices
// are kept per tool, and "Set source" lasts for one click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "app/VTMainWindow.h"
#include "app/VTToolOptionsBar.h"
#include "canvas/VTCanvas.h"
#include "input/ToolIntent.h"
#include "platform/Keyboard.h"
#include "platform/Ui.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

class ToolOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { overrideModifiers(0); }
  void TearDown() override {
    overrideModifiers(std::nullopt);
    setToolChoices({});
  }

  // A fresh window with a 160 x 100 picture of vertical stripes.
  std::unique_ptr<VTMainWindow> freshWindow() {
    auto w = std::make_unique<VTMainWindow>();
    w->show();
    VTCanvas* c = w->canvas();
    EXPECT_TRUE(c->newImageWithSize({160, 100}));
    // A pixel's colour depends on its column alone. The second byte wraps at 256, so columns 30
    // and 100, which the clone gesture uses, hold 90 and 300 - 256 = 44 there, although their
    // third bytes are both 2 * 30 = 60.
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 160; ++x) {
        uint8_t* p = c->bitmap()->pixel(x, y);
        p[0] = 255, p[1] = uint8_t(x * 3), p[2] = uint8_t(x % 7 * 30), p[3] = 90;
      }
    waitUntil([&] { return !c->undoThreadRunning(); });
    return w;
  }
  // ASSERT_TRUE needs a function returning void, which freshWindow and the `run` lambda are not. A
  // timeout is recorded as a failure, but the caller carries on.
  template <class Pred>
  void waitUntil(Pred pred) {
    ASSERT_TRUE(test::waitUntil(pred));
  }
  // Relies on a tool's number being its row in the pop-up. Choosing the row that is already
  // current emits no change signal.
  static void chooseTool(VTMainWindow& w, int tool) { w.controls().toolPopUp->setCurrentIndex(tool); }
  // Looks the button up by object name, and gives null when there is none.
  static QToolButton* button(VTMainWindow& w, const char* name) {
    return w.toolOptionsBar()->findChild<QToolButton*>(name);
  }

  test::ScopedHome home;
  RecordingUi ui;
};

// What a gesture left behind: the outline's bounds, the mask and the pixels.
struct Outcome {
  bool hasSelection = false;
  RectF bounds;
  std::vector<uint8_t> mask, pixels;
  bool operator==(const Outcome&) const = default;
};

// Changes the canvas: with an outline present, the mask is cleared and rebuilt from it, so that
// leftovers of an earlier mask don't enter the comparison. Call it last.
Outcome outcomeOf(VTCanvas& c) {
  Outcome o;
  if (c.mSelectionPath) {
    o.hasSelection = true;
    o.bounds = c.mSelectionPath->bounds();
    c.clearSelectionMask();
    c.selectionPathToMask();
  }
  const size_t n = size_t(c.bitmap()->width()) * c.bitmap()->height();
  if (c.mSelectionMaskData) o.mask.assign(c.mSelectionMaskData.get(), c.mSelectionMaskData.get() + n);
  o.pixels.assign(c.bitmap()->data(), c.bitmap()->data() + c.bitmap()->byteCount());
  return o;
}

// The events themselves carry no modifiers; a held key reaches the canvas only through
// overrideModifiers.
void press(VTCanvas* c, QPoint p) { QTest::mousePress(c, Qt::LeftButton, {}, p); }
void moveTo(VTCanvas* c, QPoint p) { QTest::mouseMove(c, p); }
void release(VTCanvas* c, QPoint p) { QTest::mouseRelease(c, Qt::LeftButton, {}, p); }
void drag(VTCanvas* c, QPoint from, QPoint to) {
  press(c, from);
  moveTo(c, (from + to) / 2);
  moveTo(c, to);
  release(c, to);
}

TEST_F(ToolOptionsTest, EachButtonDoesWhatItsKeyDoes) {
  // A gesture runs with the modifier bits `held` down on the keyboard; the
  // part before it (an earlier selection, a source click) runs without keys.
  using Gesture = std::function<void(VTCanvas*, int held)>;
  const Gesture combine = [](VTCanvas* c, int held) {
    c->mSelectionPath = Path::rect({10, 10, 50, 50});
    overrideModifiers(held);
    drag(c, {70, 30}, {30, 80});
  };
  const Gesture shape = [](VTCanvas* c, int held) {
    overrideModifiers(held);
    drag(c, {20, 20}, {80, 50});
  };
  const Gesture polygon = [](VTCanvas* c, int held) {
    overrideModifiers(held);
    press(c, {20, 20});
    release(c, {20, 20});
    overrideModifiers(0);
    for (QPoint p : {QPoint(100, 20), QPoint(100, 80)}) {
      moveTo(c, p);
      press(c, p);
      release(c, p);
    }
    QTest::keyClick(c, Qt::Key_Return);
  };
  const Gesture clone = [](VTCanvas* c, int held) {
    overrideModifiers(held);
    press(c, {30, 50});
    release(c, {30, 50});
    QCoreApplication::processEvents();  // the one-click button pops out here
    overrideModifiers(0);
    drag(c, {100, 50}, {130, 50});
  };
  const Gesture line = [](VTCanvas* c, int held) {
    overrideModifiers(held);
    press(c, {20, 20});
    moveTo(c, {60, 80});
    release(c, {100, 20});
  };
  const struct {
    int tool;
    const char* button;
    int key;
    Gesture gesture;
  } cases[] = {
      {ShapeSelection, "optionAdd", kShiftKey, combine},    {ShapeSelection, "optionSubtract", kOptionKey, combine},
      {MagicWand, "optionAdd", kShiftKey, combine},         {ShapeSelection, "optionSquare", kCommandKey, shape},
      {ShapeSelection, "optionOval", kControlKey, shape},   {Lasso, "optionPolygon", kControlKey, polygon},
      {CloneStamp, "optionSetSource", kOptionKey, clone},   {Pencil, "optionStraightLine", kShiftKey, line},
      {Eraser, "optionStraightLine", kShiftKey, line},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.button + std::string(" tool ") + std::to_string(k.tool));
    auto run = [&](int held, bool toggle) {
      auto w = freshWindow();
      chooseTool(*w, k.tool);
      w->canvas()->mSize = 10;
      if (toggle) {
        QToolButton* b = button(*w, k.button);
        EXPECT_TRUE(b && b->isVisible());
        if (b) QTest::mouseClick(b, Qt::LeftButton);
      }
      k.gesture(w->canvas(), held);
      waitUntil([&] { return !w->canvas()->undoThreadRunning(); });
      overrideModifiers(0);
      setToolChoices({});
      return outcomeOf(*w->canvas());
    };
    const Outcome plain = run(0, false), withKey = run(k.key, false), withButton = run(0, true);
    EXPECT_FALSE(withKey == plain) << "the key makes a difference";
    EXPECT_TRUE(withButton == withKey);
  }
}

TEST_F(ToolOptionsTest, ChoicesAreKeptPerToolAndSetSourceLastsOneClick) {
  auto w = freshWindow();
  chooseTool(*w, ShapeSelection);
  EXPECT_TRUE(button(*w, "optionReplace")->isChecked());
  QTest::mouseClick(button(*w, "optionSubtract"), Qt::LeftButton);
  QTest::mouseClick(button(*w, "optionOval"), Qt::LeftButton);
  EXPECT_FALSE(button(*w, "optionReplace")->isChecked());
  const ToolChoices subtractOval{Combine::Subtract, false, true};
  EXPECT_EQ(toolChoices(), subtractOval);
  // A tool without choices latches nothing, and keys for keyboard commands never see a latch.
  chooseTool(*w, Brush);
  EXPECT_EQ(toolChoices(), ToolChoices{});
  EXPECT_FALSE(button(*w, "optionOval")->isVisible());
  QTest::keyClick(w->canvas(), '1');  // back to the shape tool by its key
  EXPECT_EQ(toolChoices(), subtractOval);
  EXPECT_EQ(heldModifiers(), 0);
  QTest::mouseClick(button(*w, "optionReplace"), Qt::LeftButton);
  EXPECT_EQ(toolChoices(), (ToolChoices{Combine::Replace, false, true}));

  chooseTool(*w, CloneStamp);
  QToolButton* source = button(*w, "optionSetSource");
  QTest::mouseClick(source, Qt::LeftButton);
  EXPECT_TRUE(toolChoices().setSource);
  VTCanvas* c = w->canvas();
  press(c, {40, 40});
  release(c, {40, 40});
  waitUntil([&] { return !source->isChecked(); });
  EXPECT_EQ(c->mCloneStampRefPt, (PointF{40, 40}));
  EXPECT_EQ(toolChoices(), ToolChoices{});
  EXPECT_EQ(c->undoIndex(), 0) << "setting the source is no undo step";
}

// The Square button squares a shape and nothing more: a press inside the
// selection with it moves the selection, as without it, and never lifts a copy.
TEST_F(ToolOptionsTest, TheSquareButtonInsideASelectionMovesItWithoutCopying) {
  auto w = freshWindow();
  VTCanvas* c = w->canvas();
  chooseTool(*w, ShapeSelection);
  QTest::mouseClick(button(*w, "optionSquare"), Qt::LeftButton);
  c->mSelectionPath = Path::rect({10, 10, 40, 40});
  const Outcome before = outcomeOf(*c);
  drag(c, {30, 30}, {90, 60});
  EXPECT_FALSE(c->mSelectionImage) << "nothing floats";
  EXPECT_EQ(c->mSelectionPath->bounds(), (RectF{70, 40, 40, 40})) << "the outline moved";
  EXPECT_EQ(outcomeOf(*c).pixels, before.pixels);
  EXPECT_FALSE(c->hasUnsavedChanges());
  // Ctrl, the key, still moves a copy.
  overrideModifiers(kCommandKey);
  drag(c, {90, 60}, {100, 70});
  EXPECT_TRUE(c->mSelectionImage);
}

TEST_F(ToolOptionsTest, EveryButtonsTipNamesItsKey) {
  auto w = freshWindow();
  // Includes the buttons hidden for the current tool.
  for (QToolButton* b : w->toolOptionsBar()->findChildren<QToolButton*>()) {
    const QString tip = b->toolTip();
    const bool namesKey = tip.contains("(Shift)") || tip.contains("(Alt") || tip.contains("(Ctrl)") ||
                          tip.contains("(Super)") || tip.contains("(no key)");
    EXPECT_TRUE(namesKey) << b->objectName().toStdString() << ": " << tip.toStdString();
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << "the canvas keeps the keyboard";
  }
}

}  // namespace
}  // namespace vt
