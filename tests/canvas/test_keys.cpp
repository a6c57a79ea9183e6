// The canvas keys through real key events: tool digits, zoom steps at the
// ends, nudging a floating selection, Return and Escape, and the quick save of
// the selection with s.
#include <QComboBox>
#include <QDir>

#include "canvas/test_tools_support.h"
#include "platform/Paths.h"

namespace vt {
namespace {

// Feeds key events and typed characters to a canvas and checks what they leave behind: tool, zoom,
// outline, floating image, sounds and beeps. SetUp adds a tool pop-up to the controls the base
// fixture gave the canvas, so a digit's effect can be read both in the canvas and in the pop-up.
// The tests then send keys with key() or typeChar() and look straight into the canvas members; ui
// records the beeps and sounds, which add up over a whole test.
class KeysTest : public test::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // area becomes the Qt parent and deletes the pop-up, so the fixture never does.
    toolPopUp = new QComboBox(area.get());
    for (int i = 0; i < 10; ++i) toolPopUp->addItem(QString("tool %1").arg(i));
    // Starting from the controls already in use and replacing one field keeps the others as the
    // base fixture set them.
    CanvasControls controls = canvas->controls();
    controls.toolPopUp = toolPopUp;
    canvas->awakeFromNib(controls);
  }
  QComboBox* toolPopUp = nullptr;
};

TEST_F(KeysTest, DigitsChooseTheToolsOneToNineAndZeroTheCloneStamp) {
  const std::pair<int, int> keys[] = {{Qt::Key_1, ShapeSelection}, {Qt::Key_2, Lasso},      {Qt::Key_3, MagicWand},
                                      {Qt::Key_4, Brush},          {Qt::Key_5, Pencil},     {Qt::Key_6, Eraser},
                                      {Qt::Key_7, FloodFill},      {Qt::Key_8, Eyedropper}, {Qt::Key_9, Text},
                                      {Qt::Key_0, CloneStamp}};
  for (auto [qtKey, tool] : keys) {
    key(qtKey);
    EXPECT_EQ(canvas->mTool, tool);
    EXPECT_EQ(toolPopUp->currentIndex(), tool);
  }
}

TEST_F(KeysTest, PlusAndMinusStepTheZoomFromAnyScaleAndStopAtTheEnds) {
  ASSERT_TRUE(canvas->newImageWithSize({100, 80}));
  struct Case {
    double start;
    char key;
    QString shown;
    float zoom;
  };
  // 0.7 lies between two steps and goes to the nearer end of its gap, 0.66 or 1.0. Minus stops at
  // 0.25: it does not go on to 0.083, and from 0.083 it stays there.
  const Case cases[] = {{1.0, '+', "150 %", 1.5f},  {4.0, '+', "800 %", 8.0f},  {8.0, '+', "800 %", 8.0f},
                        {1.0, '-', "66 %", 0.66f},  {0.33, '-', "25 %", 0.25f}, {0.25, '-', "25 %", 0.25f},
                        {0.083, '+', "25 %", 0.25f}, {0.083, '-', "8.3 %", 0.083f}, {0.7, '-', "66 %", 0.66f},
                        {0.7, '+', "100 %", 1.0f}};
  for (const Case& c : cases) {
    canvas->setZoomFactor(c.start);
    typeChar(c.key);
    EXPECT_EQ(zoomPopUp->currentText(), c.shown) << c.start << c.key;
    EXPECT_FLOAT_EQ(canvas->mZoom, c.zoom) << c.start << c.key;
  }
}

TEST_F(KeysTest, ArrowsNudgeTheSelectionAndItsFloatingImageOnlyWhenThereIsOne) {
  key(Qt::Key_Left);
  EXPECT_FALSE(canvas->mSelectionPath);
  EXPECT_EQ(ui.beeps, 0);

  select({20, 20, 30, 10});
  key(Qt::Key_Return);  // floats it
  ASSERT_TRUE(canvas->mSelectionImage);
  // Read only after Return has floated the selection, since the nudges are measured from there.
  const PointF start = canvas->mTransformRecord.position;
  // Two right and one left make +1 in x, one down and two up make -1 in y, so the outline goes
  // from (20, 20) to (21, 19).
  for (int k : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Left}) key(k);
  EXPECT_EQ(canvas->mTransformRecord.position, (PointF{start.x + 1, start.y - 1}));
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{21, 19, 30, 10}));
  EXPECT_EQ(canvas->infoText(), "{{21, 19}, {30, 10}}");
}

TEST_F(KeysTest, ReturnFloatsAndThenAnchorsAndEscapeDropsTheSelectionWithAFrog) {
  key(Qt::Key_Escape);
  EXPECT_EQ(ui.sounds, QStringList{"Frog"}) << "even without a selection";

  fillRect(20, 20, 30, 30, {255, 0, 0, 255});
  select({20, 20, 10, 10});
  key(Qt::Key_Return);
  EXPECT_TRUE(canvas->mSelectionImage);
  key(Qt::Key_Right);
  key(Qt::Key_Return);
  EXPECT_FALSE(canvas->mSelectionImage);
  EXPECT_EQ(argb(30, 25), (std::array<int, 4>{255, 0, 0, 255})) << "anchored one pixel to the right";
  waitIdle();

  select({20, 20, 10, 10});
  key(Qt::Key_Escape);
  EXPECT_FALSE(canvas->mSelectionPath);
  EXPECT_EQ(ui.sounds.count("Frog"), 2);
}

TEST_F(KeysTest, SQuickSavesOnlyWithoutCommandAndOnlyIntoAnExistingFolder) {
  // Without a selection the save refuses with a beep: a beep shows it was asked.
  struct Case {
    const char* what;
    bool folder;
    char character;
    int modifiers;
    int beeps;
  };
  // The case without a folder must come first: nothing removes the folder once a later case has
  // made it.
  const Case cases[] = {
      {"s without a folder", false, 's', 0, 0},
      {"s", true, 's', 0, 1},
      {"Ctrl+s", true, 's', kCommandKey, 0},
      {"S", true, 'S', kShiftKey, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.folder) {
      ASSERT_TRUE(QDir().mkpath(paths::selectionsFolder()));
    }
    const int before = ui.beeps;
    typeChar(c.character, c.modifiers);
    EXPECT_EQ(ui.beeps - before, c.beeps);
  }
  EXPECT_FALSE(QDir(paths::selectionsFolder()).exists("My Great Default Selection")) << "no selection, no file";
}

TEST_F(KeysTest, OtherKeysAreSwallowedWithoutABeep) {
  for (int k : {Qt::Key_A, Qt::Key_Space, Qt::Key_F5, Qt::Key_Tab}) key(k);
  typeChar('x');
  EXPECT_EQ(ui.beeps, 0);
  EXPECT_EQ(canvas->mTool, ShapeSelection);
}

}  // namespace
}  // namespace vt
