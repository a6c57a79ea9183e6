// The editor as a user meets it: the real application controller and main
// window open a picture given on the command line; a pencil stroke is painted
// with real mouse events, undone and redone from the Edit menu, saved as TIFF
// through the File menu's save panel, and the editor is quit through its
// confirmation. The saved file holds the stroke, and the undo folder is gone.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "app/VTAppController.h"
#include "app/VTMainWindow.h"
#include "canvas/VTCanvas.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt {
namespace {


// Opens the menu (its items are validated as it shows) and chooses the item.
bool choose(VTMainWindow& window, const QString& menuTitle, const QString& item) {
  QMenu* menu = window.menuTitled(menuTitle);
  if (!menu) return false;
  menu->popup(QPoint(0, 0));
  QAction* chosen = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().remove('&') == item) chosen = a;
  const bool enabled = chosen && chosen->isEnabled();
  menu->hide();
  if (enabled) chosen->trigger();
  return enabled;
}

// Grey level of a pixel of an opaque picture (its green sample).
int grey(const Bitmap& b, int x, int y) { return b.pixel(x, y)[2]; }

TEST(EndToEnd, PaintUndoRedoSaveAsTiffAndQuit) {
  test::ScopedHome home;
  RecordingUi ui;
  // A white 120 x 80 picture, as the user's file.
  const QString picture = home.path() + "/Pictures/white.png";
  {
    auto white = Bitmap::create(120, 80);
    std::memset(white->data(), 255, white->byteCount());
    ASSERT_TRUE(codecs::writePng(*white, picture.toStdString()).ok);
  }

  VTAppController controller;
  controller.applicationWillFinishLaunching();
  controller.application_openFile(picture);
  controller.applicationDidFinishLaunching();
  VTMainWindow& window = *controller.mainWindow();
  VTCanvas& canvas = *window.canvas();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_EQ(canvas.imagePath(), picture);
  // The first snapshot is taken a moment after opening; until it is written
  // the canvas refuses the mouse.
  ASSERT_TRUE(test::waitUntil([&] { return canvas.undoRedoIndex() == 0 && !canvas.undoThreadRunning(); }));
  const QString undoFolder = canvas.undoFolder();
  ASSERT_TRUE(QDir(undoFolder).exists());

  // Key 5 chooses the pencil; a drag paints a black line 20 pixels wide.
  QTest::keyClick(&canvas, Qt::Key_5);
  ASSERT_EQ(canvas.mTool, Pencil);
  QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(20, 40));
  QTest::mouseMove(&canvas, QPoint(60, 40));
  QTest::mouseMove(&canvas, QPoint(100, 40));
  QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(100, 40));
  ASSERT_TRUE(test::waitUntil([&] { return canvas.undoRedoIndex() == 1 && !canvas.undoThreadRunning(); }));
  EXPECT_LT(grey(*canvas.bitmap(), 60, 40), 10);
  EXPECT_GT(grey(*canvas.bitmap(), 60, 10), 250);
  EXPECT_EQ(ui.beeps, 0);

  // Undo brings back the white picture, redo the stroke (both through the
  // snapshot's JPEG, so within its error).
  // The items name the step they undo and redo.
  ASSERT_TRUE(choose(window, "Edit", "Undo Pencil"));
  EXPECT_EQ(canvas.undoRedoIndex(), 0);
  EXPECT_GT(grey(*canvas.bitmap(), 60, 40), 245);
  ASSERT_TRUE(choose(window, "Edit", "Redo Pencil"));
  EXPECT_EQ(canvas.undoRedoIndex(), 1);
  EXPECT_LT(grey(*canvas.bitmap(), 60, 40), 10);
  EXPECT_GT(grey(*canvas.bitmap(), 60, 10), 245);

  // Save as TIFF: the panel offers the picture's folder and name, the user
  // picks another name.
  const QString saved = home.path() + "/Pictures/stroke.tiff";
  ui.panelAnswers.push_back(saved);
  ASSERT_TRUE(choose(window, "File", "Save as TIFF…"));
  ASSERT_EQ(ui.panels.size(), 1u);
  EXPECT_EQ(ui.panels[0].startName, "white.tiff");
  const std::unique_ptr<Bitmap> shown = canvas.bitmap()->clone();

  // Quit from the running event loop, answering the confirmation with Quit.
  ui.alertAnswers.push_back(0);
  QTimer::singleShot(0, &window, [&] { choose(window, "File", "Quit"); });
  QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });  // never hang the suite
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(ui.alerted("Do you really want to quit?"));
  EXPECT_FALSE(QDir(undoFolder).exists());

  const codecs::DecodeResult file = codecs::decodeFile(saved.toStdString());
  ASSERT_TRUE(file.ok()) << file.error;
  ASSERT_EQ(file.bitmap->width(), 120);
  ASSERT_EQ(file.bitmap->height(), 80);
  for (int y = 0; y < 80; ++y)
    ASSERT_EQ(std::memcmp(file.bitmap->row(y), shown->row(y), 4 * 120), 0) << "row " << y;
  EXPECT_LT(grey(*file.bitmap, 60, 40), 10);
  EXPECT_GT(grey(*file.bitmap, 5, 5), 245);
}

}  // namespace
}  // namespace vt
