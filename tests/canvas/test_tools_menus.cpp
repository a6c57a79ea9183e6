// The window's side of the tools: the Tools menu goes through the tool
// pop-up and steals no digit key, and a menu command waits for a brush
// stroke that is still being rendered.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMenu>
#include <QTest>

#include "app/VTAppController.h"
#include "app/VTMainWindow.h"
#include "canvas/VTCanvas.h"
#include "platform/Keyboard.h"
#include "platform/Ui.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

class ToolsMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    overrideModifiers(0);
    controller = std::make_unique<VTAppController>();
    canvas = controller->mainWindow()->canvas();
  }
  void TearDown() override {
    canvas->finishBrushStroke();
    controller.reset();
    overrideModifiers(std::nullopt);
  }
  QAction* item(const QString& menu, const QString& text) {
    for (QAction* a : controller->mainWindow()->menuTitled(menu)->actions())
      if (a->text() == text) return a;
    return nullptr;
  }

  test::ScopedHome home;
  RecordingUi ui;
  std::unique_ptr<VTAppController> controller;
  VTCanvas* canvas = nullptr;
};

TEST_F(ToolsMenuTest, TheToolsMenuListsTheTenToolsWithTheirKeysAndChoosesThroughThePopUp) {
  QMenu* tools = controller->mainWindow()->menuTitled("Tools");
  ASSERT_TRUE(tools);
  const auto items = tools->actions();
  ASSERT_EQ(items.size(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(items[i]->text().endsWith(QString("\t%1").arg((i + 1) % 10))) << items[i]->text().toStdString();
    EXPECT_TRUE(items[i]->shortcut().isEmpty()) << "the digits stay with the canvas";
    EXPECT_FALSE(items[i]->toolTip().isEmpty());
  }
  items[9]->trigger();
  EXPECT_EQ(controller->mainWindow()->controls().toolPopUp->currentIndex(), CloneStamp);
  EXPECT_EQ(canvas->mTool, CloneStamp);
  items[4]->trigger();
  EXPECT_EQ(canvas->mTool, Pencil);
}

TEST_F(ToolsMenuTest, AMenuShortcutEndsABrushStrokeStillBeingRenderedBeforeItRuns) {
  ASSERT_TRUE(canvas->newImageWithSize({120, 80}));
  ASSERT_TRUE(test::waitUntil([&] { return !canvas->undoThreadRunning(); }));
  const int before = canvas->undoRedoIndex();
  canvas->mTool = Brush;
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(20, 40));
  ASSERT_TRUE(test::waitUntil([&] { return canvas->_ptIndex.load() >= 1; }));
  QTest::mouseMove(canvas, QPoint(90, 40));
  ASSERT_TRUE(test::waitUntil([&] { return canvas->_ptIndex.load() >= 2; }));
  ASSERT_TRUE(canvas->brushStrokeRendering());

  // Ctrl+Z with the button still down: the stroke is finished and kept as
  // an undo step first, and the undo then takes exactly that step back.
  QAction* undo = item("Edit", "&Undo");
  ASSERT_TRUE(undo);
  QShortcutEvent shortcut(undo->shortcut(), 0);
  QCoreApplication::sendEvent(undo, &shortcut);
  EXPECT_FALSE(canvas->brushStrokeRendering());
  EXPECT_EQ(canvas->undoIndex(), before + 1);
  EXPECT_EQ(canvas->undoRedoIndex(), before);
  EXPECT_EQ(canvas->bitmap()->pixel(50, 40)[0], 0) << "the stroke is undone";
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(90, 40));
  EXPECT_EQ(canvas->bitmap()->pixel(50, 40)[0], 0);
}

}  // namespace
}  // namespace vt
