// The undo history as the whole editor keeps it: menu commands given while
// snapshots are being written, and the one private undo folder, on disk in
// the cache folder, also when the editor starts with a document.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QStatusBar>

#include "app/VTAppController.h"
#include "app/VTHistoryWindow.h"
#include "app/VTMainWindow.h"
#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "platform/Ui.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

using test::waitUntil;

QStringList undoFoldersIn(const QString& folder) {
  return QDir(folder).entryList({"Vantelo Undo Support*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

QAction* menuItem(VTAppController& app, const QString& menu, const QString& title) {
  if (QMenu* m = app.mainWindow()->menuTitled(menu))
    for (QAction* a : m->actions())
      if (a->text().remove('&').section('\t', 0, 0) == title) return a;
  ADD_FAILURE() << "no item " << title.toStdString();
  return nullptr;
}

bool reddish(const Bitmap& b, int x, int y) {
  const uint8_t* p = b.pixel(x, y);
  return p[1] > 200 && p[2] < 60 && p[3] < 60;
}

// Two menu commands while the picture's snapshot is still being written:
// each lands in the history, in the order given.
TEST(UndoShell, MenuCommandsDuringAWriteLandInTheHistoryInOrder) {
  test::ScopedHome home;
  RecordingUi ui;
  VTAppController app;
  VTCanvas* canvas = app.mCanvas;
  ASSERT_TRUE(canvas->newImageWithSize({3000, 2000}));
  ASSERT_TRUE(waitUntil([&] { return !canvas->undoThreadRunning(); }));
  // Fine detail, slow to encode, and a red block in the top-left corner.
  Bitmap& bitmap = *canvas->bitmap();
  for (int y = 0; y < 2000; ++y)
    for (int x = 0; x < 3000; ++x) {
      uint8_t* p = bitmap.pixel(x, y);
      const bool red = x < 64 && y < 64;
      p[0] = 255;
      p[1] = red ? 255 : uint8_t(x * 7 + y);
      p[2] = red ? 0 : uint8_t(x * y);
      p[3] = red ? 0 : uint8_t(y * 5);
    }
  canvas->takeSnapshot();
  const int before = canvas->undoIndex();
  ASSERT_TRUE(canvas->undoThreadRunning());

  menuItem(app, "Image", "Flip Horizontal")->trigger();
  menuItem(app, "Image", "Rotate 90° Clockwise")->trigger();
  EXPECT_EQ(ui.beeps, 0);
  ASSERT_TRUE(waitUntil([&] { return !canvas->undoThreadRunning(); }));
  EXPECT_EQ(canvas->undoIndex(), before + 2);
  EXPECT_EQ(canvas->imageSize(), (SizeF{2000, 3000}));

  canvas->undo();
  EXPECT_EQ(canvas->imageSize(), (SizeF{3000, 2000}));
  EXPECT_TRUE(reddish(*canvas->bitmap(), 2970, 30)) << "flipped, not yet turned";
  canvas->undo();
  EXPECT_TRUE(reddish(*canvas->bitmap(), 30, 30)) << "as it was";
  EXPECT_EQ(canvas->undoRedoIndex(), before);
}

// Opening the document makes the canvas its folder before the launch would
// make one: there is only ever one, under the cache folder, and quitting
// removes it. The opened picture's first snapshot lands in it.
TEST(UndoShell, StartingWithADocumentKeepsOneUndoFolderInTheCache) {
  test::ScopedHome home;
  RecordingUi ui;
  const QString picture = home.path() + "/photo.png";
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(picture));
  const QString cache = home.path() + "/.cache/Vantelo";
  {
    VTAppController app;
    app.applicationWillFinishLaunching();
    ASSERT_TRUE(app.application_openFile(picture));
    app.applicationDidFinishLaunching();
    const QString folder = app.mCanvas->undoFolder();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), cache);
    EXPECT_EQ(undoFoldersIn(cache), QStringList{QFileInfo(folder).fileName()});
    EXPECT_TRUE(undoFoldersIn(home.path() + "/run").isEmpty()) << "nothing in the RAM-backed runtime folder";
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(folder + "/C_0.tiles") && !app.mCanvas->undoThreadRunning(); }));
    EXPECT_EQ(app.mCanvas->undoIndex(), 0);
    app.applicationWillTerminate();
  }
  EXPECT_TRUE(undoFoldersIn(cache).isEmpty());
}

// Past the disk limit the oldest steps go: the status bar says so, the
// History window lists only the steps kept, and undo goes back over the gap
// to the picture as opened, which is never dropped.
TEST(UndoShell, StepsDroppedForTheDiskLimitAreToldAndLeaveTheOpenedPicture) {
  test::ScopedHome home;
  RecordingUi ui;
  VTAppController app;
  VTCanvas* canvas = app.mCanvas;
  ASSERT_TRUE(canvas->newImageWithSize({600, 300}));
  ASSERT_TRUE(waitUntil([&] { return !canvas->undoThreadRunning(); }));
  const std::vector<uint8_t> opened(canvas->bitmap()->data(), canvas->bitmap()->data() + canvas->bitmap()->byteCount());
  for (int n = 0; n < 4; ++n) {
    canvas->mSelectionPath = Path::rect({double(10 + 100 * n), 10, 50, 50});
    canvas->clearSelectionMask();
    canvas->selectionPathToMask();
    canvas->fill();
    ASSERT_TRUE(waitUntil([&] { return !canvas->undoThreadRunning(); }));
  }
  canvas->document().setUndoDiskLimit(1);
  EXPECT_TRUE(app.mainWindow()->statusBar()->currentMessage().startsWith("The 3 oldest undo steps were dropped"))
      << app.mainWindow()->statusBar()->currentMessage().toStdString();
  EXPECT_EQ(canvas->document().stepIndices(), (std::vector<int>{0, 4}));

  app.history();
  QListWidget* list = app.historyWindow()->list();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), "Fill");
  EXPECT_FALSE(canvas->document().goToStep(2)) << "a dropped step is no place to go";
  EXPECT_EQ(canvas->undoRedoIndex(), 4);
  app.validateMenus(true);
  EXPECT_TRUE(menuItem(app, "Edit", "Undo Fill"));
  canvas->undo();
  EXPECT_EQ(canvas->undoRedoIndex(), 0);
  EXPECT_EQ(std::vector<uint8_t>(canvas->bitmap()->data(), canvas->bitmap()->data() + canvas->bitmap()->byteCount()),
            opened);
  EXPECT_FALSE(canvas->canUndo());
  EXPECT_FALSE(canvas->hasUnsavedChanges());
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// The Edit menu names the step it undoes and redoes, and the History window
// lists the steps with the one shown marked; choosing a step goes there.
TEST(UndoShell, TheMenuNamesTheStepsAndTheHistoryWindowGoesToOne) {
  test::ScopedHome home;
  RecordingUi ui;
  VTAppController app;
  VTCanvas* canvas = app.mCanvas;
  ASSERT_TRUE(canvas->newImageWithSize({64, 48}));
  canvas->mSelectionPath = Path::rect({8, 8, 16, 16});
  canvas->clearSelectionMask();
  canvas->selectionPathToMask();
  canvas->fill();
  canvas->rotateCW();
  ASSERT_TRUE(waitUntil([&] { return !canvas->undoThreadRunning(); }));
  app.validateMenus(true);
  EXPECT_TRUE(menuItem(app, "Edit", "Undo Rotate 90\u00B0 Right"));
  canvas->undo();
  app.validateMenus(true);
  EXPECT_TRUE(menuItem(app, "Edit", "Undo Fill"));
  EXPECT_TRUE(menuItem(app, "Edit", "Redo Rotate 90\u00B0 Right"));

  app.history();
  VTHistoryWindow* history = app.historyWindow();
  ASSERT_TRUE(history && history->isVisible());
  QListWidget* list = history->list();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(1)->text(), "Fill");
  EXPECT_EQ(list->item(2)->text(), "Rotate 90\u00B0 Right");
  EXPECT_TRUE(list->item(1)->font().bold()) << "the step shown is marked";
  EXPECT_FALSE(list->item(2)->font().bold());

  // A click on the newest step redoes up to it; on the first, undoes to it.
  emit list->itemClicked(list->item(2));
  EXPECT_EQ(canvas->undoRedoIndex(), 2);
  EXPECT_EQ(canvas->bitmap()->width(), 48) << "the picture is turned again";
  EXPECT_TRUE(list->item(2)->font().bold());
  emit list->itemClicked(list->item(0));
  EXPECT_EQ(canvas->undoRedoIndex(), 0);
  EXPECT_EQ(canvas->bitmap()->width(), 64);
  EXPECT_FALSE(canvas->hasUnsavedChanges());
}

}  // namespace
}  // namespace vt
