// Menu validation of the controller's and the canvas's commands, the
// float/anchor title, shortcuts of commands that do not apply, the window
// and help commands, and menus that are complete without clashing shortcuts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QShortcutEvent>
#include <QTimer>
#include <map>

#include "app/VTAppController.h"
#include "app/VTHelpWindow.h"
#include "app/VTMainWindow.h"
#include "app/VTMenuValidation.h"
#include "app/VTSelectionsDialog.h"
#include "canvas/VTCanvas.h"
#include "panels/VTFileManager.h"
#include "platform/Ui.h"
#include "selection/Clipboard.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

// Checks the enabling rules as plain functions of a command and a state, so neither a controller
// nor a menu is needed here. The fixture tests further down check that the real menus apply such
// rules when they open. A new rule is cheapest to pin down as a row in one of these tables.
TEST(MenuValidationRules, TheControllersTable) {
  using C = ShellCommand;
  // The flags go by position, so reordering the fields of ShellMenuState would change the meaning
  // of these states without a compile error.
  const ShellMenuState newUnsaved{true, true, false, true};
  const ShellMenuState savedWithSelection{true, false, true, true};
  // Differs from savedWithSelection in the last flag only; that flag is what turns Resize off
  // although an image is open.
  const ShellMenuState libraryInFront{true, false, true, false};
  const ShellMenuState nothingOpen{false, true, false, true};
  const struct {
    ShellCommand command;
    ShellMenuState state;
    bool enabled;
  } cases[] = {
      {C::Save, newUnsaved, false},           {C::OpenWithPreview, newUnsaved, false},
      {C::SaveAsTIFF, newUnsaved, true},      {C::SaveAsJPEG, newUnsaved, true},
      {C::LoadSelection, newUnsaved, true},   {C::Transform, newUnsaved, false},
      {C::Adjust, newUnsaved, false},         {C::SaveSelection, newUnsaved, false},
      {C::Resize, newUnsaved, true},          {C::Save, savedWithSelection, true},
      {C::OpenWithPreview, savedWithSelection, true}, {C::Transform, savedWithSelection, true},
      {C::Adjust, savedWithSelection, true},  {C::SaveSelection, savedWithSelection, true},
      {C::Resize, libraryInFront, false},     {C::Resize, nothingOpen, false},
      {C::SaveAsTIFF, nothingOpen, false},    {C::LoadSelection, nothingOpen, false},
      {C::Other, nothingOpen, true},
  };
  for (const auto& c : cases) EXPECT_EQ(shellItemEnabled(c.command, c.state), c.enabled) << int(c.command);
}

TEST(MenuValidationRules, TheCanvasTable) {
  using C = CanvasCommand;
  CanvasMenuState none;  // no outline, empty clipboard
  CanvasMenuState outline;
  outline.hasOutline = true;
  CanvasMenuState pictureOnly;
  pictureOnly.clipboardHoldsPicture = true;
  CanvasMenuState pictureAndOutline = pictureOnly;
  pictureAndOutline.hasOutline = true;
  // These ten need an outline and nothing else: the clipboard is empty in both states.
  for (C c : {C::Fill, C::Stroke, C::SmartFill, C::SelectNone, C::SelectInverse, C::AnchorSelection, C::Cut, C::Copy,
              C::Delete, C::CropToSelection}) {
    EXPECT_FALSE(canvasItemEnabled(c, none)) << int(c);
    EXPECT_TRUE(canvasItemEnabled(c, outline)) << int(c);
  }
  EXPECT_TRUE(canvasItemEnabled(C::SelectAll, none));
  EXPECT_TRUE(canvasItemEnabled(C::Other, none));
  // Paste depends on the clipboard alone, so an outline does not help it; Paste Into needs the
  // picture and the outline together.
  EXPECT_FALSE(canvasItemEnabled(C::Paste, outline));
  EXPECT_TRUE(canvasItemEnabled(C::Paste, pictureOnly));
  EXPECT_FALSE(canvasItemEnabled(C::PasteInto, pictureOnly));
  EXPECT_TRUE(canvasItemEnabled(C::PasteInto, pictureAndOutline));

  // Snapshots 0 to 2: showing 0, 1 and 2; no history at all; and showing
  // step 3 after the steps before it were dropped for the disk limit.
  const struct {
    int newest, shown;
    bool olderStep, undo, redo;
  } positions[] = {{2, 0, false, false, true},
                   {2, 1, true, true, true},
                   {2, 2, true, true, false},
                   {-1, -1, false, false, false},
                   {5, 3, false, false, true}};
  for (const auto& p : positions) {
    CanvasMenuState s;
    s.undoIndex = p.newest;
    s.undoRedoIndex = p.shown;
    s.canUndo = p.olderStep;
    // Undo follows canUndo and not the position: in the last row step 3 is shown, yet undo is off
    // because no older step is left.
    EXPECT_EQ(canvasItemEnabled(C::Undo, s), p.undo) << p.shown;
    // Redo is on where the shown step is below the newest, as with 0 of 2, 1 of 2 and 3 of 5; it
    // is off for 2 of 2 and for -1 of -1.
    EXPECT_EQ(canvasItemEnabled(C::Redo, s), p.redo) << p.shown;
  }
  EXPECT_EQ(anchorItemTitle(true), "Anchor Selection");
  EXPECT_EQ(anchorItemTitle(false), "Float Selection");
}

// Drives the menus of a real controller. SetUp opens no image, so each test decides when there is
// one. Items are validated when their menu emits aboutToShow, which the tests do by hand instead
// of popping the menu up; an item fetched without that keeps the state and title it had.
class ShellMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<VTAppController>();
    canvas = app->mCanvas;
  }
  void TearDown() override {
    // The clipboard outlives the controller, and a picture left on it would enable Paste in the
    // next test.
    QApplication::clipboard()->clear();
    app.reset();
  }
  // Compares titles without mnemonic marks and without anything after a tab, so "&Save\tCtrl+S"
  // would match "Save". Only a copy of the text is edited. A miss records a test failure and
  // returns null.
  QAction* item(const QString& menu, const QString& title) {
    if (QMenu* m = app->mainWindow()->menuTitled(menu))
      for (QAction* a : m->actions())
        if (a->text().remove('&').section('\t', 0, 0) == title) return a;
    ADD_FAILURE() << "no item " << title.toStdString() << " in " << menu.toStdString();
    return nullptr;
  }
  // Opens (validates) the menu and answers whether the item is enabled.
  bool enabledInOpenMenu(const QString& menu, const QString& title) {
    emit app->mainWindow()->menuTitled(menu)->aboutToShow();
    QAction* a = item(menu, title);
    // A missing item also gives false, but item() has already recorded a failure, so an
    // EXPECT_FALSE cannot hide a misspelt title.
    return a && a->isEnabled();
  }
  bool idle() {
    return test::waitUntil([&] { return !canvas->undoThreadRunning(); });
  }

  test::ScopedHome home;
  RecordingUi ui;
  std::unique_ptr<VTAppController> app;
  VTCanvas* canvas = nullptr;
};

TEST_F(ShellMenuTest, ANewUnsavedImageCanBeSavedOnlyUnderANewName) {
  EXPECT_FALSE(enabledInOpenMenu("File", "Save as TIFF…")) << "no image yet";
  ASSERT_TRUE(canvas->newImageWithSize({40, 30}));
  EXPECT_FALSE(enabledInOpenMenu("File", "Save"));
  EXPECT_FALSE(enabledInOpenMenu("File", "Open in Image Viewer"));
  EXPECT_TRUE(enabledInOpenMenu("File", "Save as TIFF…"));
  EXPECT_TRUE(enabledInOpenMenu("File", "Save as JPEG…"));
  EXPECT_TRUE(enabledInOpenMenu("Select", "Load Selection…"));
  for (const char* title : {"Transform…", "Adjust…", "Save Selection…"})
    EXPECT_FALSE(enabledInOpenMenu("Select", title)) << title;

  // Saved, and with a selection.
  const QString path = home.path() + "/picture.tiff";
  ASSERT_TRUE(canvas->saveImageAsTIFF(path));
  // Writing the file and naming it as the canvas's own are separate steps here; Save needs a path
  // whose file exists.
  canvas->setImagePathOnly(path);
  canvas->selectAll();
  EXPECT_TRUE(enabledInOpenMenu("File", "Save"));
  for (const char* title : {"Transform…", "Adjust…", "Save Selection…"})
    EXPECT_TRUE(enabledInOpenMenu("Select", title)) << title;
  // The file goes away: the image has no file again.
  ASSERT_TRUE(QFile::remove(path));
  // The test does not tell the canvas that the file is gone; opening the menu again has to find
  // that out.
  EXPECT_FALSE(enabledInOpenMenu("File", "Save"));

  // A closed menu keeps its items enabled, so that shortcuts reach them.
  emit app->mainWindow()->menuTitled("File")->aboutToHide();
  // Save still does not apply at this point. Enabled only means that its shortcut gets through, to
  // be accepted or refused when it is pressed.
  EXPECT_TRUE(item("File", "Save")->isEnabled());
}

TEST_F(ShellMenuTest, UndoAndRedoFollowTheSnapshotShown) {
  ASSERT_TRUE(canvas->newImageWithSize({40, 30}));
  ASSERT_TRUE(idle());
  for (int k = 0; k < 2; ++k) {
    canvas->takeSnapshot();
    ASSERT_TRUE(idle());
  }
  // The new image made snapshot 0 and the loop added 1 and 2. Waiting for the undo thread after
  // each one keeps this count certain.
  ASSERT_EQ(canvas->undoIndex(), 2);
  canvas->undo();
  canvas->undo();
  ASSERT_EQ(canvas->undoRedoIndex(), 0);
  EXPECT_FALSE(enabledInOpenMenu("Edit", "Undo"));
  EXPECT_TRUE(enabledInOpenMenu("Edit", "Redo"));
  canvas->redo();
  canvas->redo();
  ASSERT_EQ(canvas->undoRedoIndex(), 2);
  EXPECT_TRUE(enabledInOpenMenu("Edit", "Undo"));
  EXPECT_FALSE(enabledInOpenMenu("Edit", "Redo"));
}

TEST_F(ShellMenuTest, ClipboardAndSelectionCommandsAndTheAnchorTitle) {
  ASSERT_TRUE(canvas->newImageWithSize({40, 30}));
  auto picture = Bitmap::create(3, 3);
  ASSERT_TRUE(clipboard::putPicture(std::move(picture)));
  EXPECT_TRUE(enabledInOpenMenu("Edit", "Paste"));
  EXPECT_FALSE(enabledInOpenMenu("Edit", "Paste Into"));
  for (const char* title : {"Cut", "Copy", "Delete", "Stroke Selection", "Fill Selection", "Smart Fill…"})
    EXPECT_FALSE(enabledInOpenMenu("Edit", title)) << title;
  EXPECT_FALSE(enabledInOpenMenu("Image", "Crop to Selection"));
  EXPECT_TRUE(enabledInOpenMenu("Select", "All"));

  canvas->selectAll();
  EXPECT_TRUE(enabledInOpenMenu("Edit", "Paste Into"));
  EXPECT_TRUE(enabledInOpenMenu("Image", "Crop to Selection"));
  EXPECT_TRUE(enabledInOpenMenu("Select", "Float Selection"));
  item("Select", "Float Selection")->trigger();
  ASSERT_TRUE(canvas->mSelectionImage);
  // The title changes only on validation, so without this the lookup of "Anchor Selection" would
  // fail.
  emit app->mainWindow()->menuTitled("Select")->aboutToShow();
  QAction* anchor = item("Select", "Anchor Selection");
  ASSERT_TRUE(anchor);
  anchor->trigger();
  EXPECT_FALSE(canvas->mSelectionImage);
  emit app->mainWindow()->menuTitled("Select")->aboutToShow();
  // The pointer from before the trigger is used again: one action carries both titles in turn.
  EXPECT_EQ(anchor->text(), "Float Selection");
}

TEST_F(ShellMenuTest, ResizeIsDisabledWhileTheLibraryWindowIsInFront) {
  ASSERT_TRUE(canvas->newImageWithSize({40, 30}));
  app->imageEditor();
  QApplication::setActiveWindow(app->mainWindow());
  // Activation may take a few turns of the event loop, and validation depends on which window is
  // active.
  ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == app->mainWindow(); }));
  EXPECT_TRUE(enabledInOpenMenu("Image", "Resize…"));
  VTFileManager& library = VTFileManager::sharedFileManager();
  library.showWindow();
  QApplication::setActiveWindow(&library);
  ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &library; }));
  EXPECT_FALSE(enabledInOpenMenu("Image", "Resize…"));
  // The library window is shared by the whole process, so leaving it in front could affect later
  // tests.
  library.hide();
}

TEST_F(ShellMenuTest, TheShortcutOfACommandThatDoesNotApplyOnlyBeeps) {
  // No image: Save as TIFF would otherwise open its save panel.
  QAction* saveAs = item("File", "Save as TIFF…");
  ASSERT_TRUE(saveAs);
  // Sent straight to the action, the event acts like a press of its keys without needing an active
  // window. The File menu has not been opened, so the refusal must come from the handling of the
  // shortcut and not from a greyed item.
  QShortcutEvent refused(saveAs->shortcut(), 0);
  QCoreApplication::sendEvent(saveAs, &refused);
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_TRUE(ui.panels.empty());

  ASSERT_TRUE(canvas->newImageWithSize({40, 30}));
  QShortcutEvent accepted(saveAs->shortcut(), 0);
  QCoreApplication::sendEvent(saveAs, &accepted);
  EXPECT_EQ(ui.panels.size(), 1u) << "the save panel was asked for";
  // Still the one beep from the refused press: an accepted shortcut adds none.
  EXPECT_EQ(ui.beeps, 1);
}

TEST_F(ShellMenuTest, HelpAndTheWindowCommands) {
  // The guide installed beside the program opens in its own window.
  item("Help", "Vantelo Help")->trigger();
  EXPECT_TRUE(ui.alerts.empty());
  EXPECT_TRUE(VTHelpWindow::sharedHelp().isVisible());
  // Looks for the guide's own text, since a visible window could still be empty.
  EXPECT_TRUE(VTHelpWindow::sharedHelp().browser()->toPlainText().contains("Vantelo User's Guide"));
  VTHelpWindow::sharedHelp().hide();

  item("Window", "Show All Windows")->trigger();
  EXPECT_TRUE(app->mainWindow()->isVisible());
  EXPECT_TRUE(VTFileManager::sharedFileManager().isVisible());
  VTFileManager::sharedFileManager().hide();

  bool shown = false;
  // Triggering Page Setup blocks until its dialog closes, so the code that closes it is queued
  // first and runs in the dialog's event loop. It makes at most 100 tries of up to 20 ms each,
  // about two seconds, and `shown` stays false if no such dialog becomes active.
  QTimer::singleShot(0, [&] {
    for (int tries = 0; tries < 100 && !shown; ++tries) {
      if (auto* dialog = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget())) {
        shown = true;
        dialog->reject();
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  });
  item("File", "Page Setup…")->trigger();
  EXPECT_TRUE(shown);
}

// Runs answer on the modal dialog of type D once its run has started.
template <class D>
void whenModal(std::function<void(D&)> answer, bool* answered) {
  // Has to be queued before the trigger that opens the dialog, because that call returns only once
  // the dialog is closed; `answer` must therefore close it. `answer` is copied, but `answered` is
  // a pointer to the caller's variable, which must still exist when the timer fires. If no dialog
  // of type D turns up, `answer` is not run and the flag stays false.
  QTimer::singleShot(0, [answer, answered] {
    for (int tries = 0; tries < 100; ++tries) {
      if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
        *answered = true;
        // Returning here ends the tries, so the answer runs at most once.
        return answer(*dialog);
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  });
}

TEST_F(ShellMenuTest, SaveAndLoadSelectionThroughTheMenusAndTheRealDialogs) {
  ASSERT_TRUE(canvas->newImageWithSize({40, 30}));
  const Path outline = Path::rect({4, 5, 6, 7});
  canvas->mSelectionPath = outline;
  bool saved = false, loaded = false;
  whenModal<VTSaveSelectionDialog>(
      [](VTSaveSelectionDialog& d) {
        QTest::keyClicks(d.mSaveSelection_NameField, "Window pane");
        QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save), Qt::LeftButton);
      },
      &saved);
  item("Select", "Save Selection…")->trigger();
  ASSERT_TRUE(saved);
  // Clears the outline so that the one compared at the end can only have come from loading.
  canvas->selectNone();

  whenModal<VTLoadSelectionDialog>(
      [](VTLoadSelectionDialog& d) {
        // The selection just saved must already be the chosen entry, as Load is pressed without
        // picking one.
        EXPECT_EQ(d.mLoadSelection_PopUp->currentText(), "Window pane");
        for (QPushButton* b : d.findChildren<QPushButton*>())
          if (b->text() == "Load") QTest::mouseClick(b, Qt::LeftButton);
      },
      &loaded);
  item("Select", "Load Selection…")->trigger();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_TRUE(canvas->mSelectionPath->sameElements(outline));
}

TEST_F(ShellMenuTest, TheMenusAreCompleteAndNoTwoItemsShareAShortcut) {
  QStringList titles;
  for (QAction* top : app->mainWindow()->menuBar()->actions()) titles << top->text().remove('&');
  EXPECT_EQ(titles, (QStringList{"File", "Edit", "Select", "Image", "Tools", "View", "Window", "Help"}));

  // Two items with one shortcut would make Qt run neither.
  std::map<QString, QString> owner;
  for (QAction* top : app->mainWindow()->menuBar()->actions())
    for (QAction* a : top->menu()->actions()) {
      // Items without a shortcut would all share the empty key and be reported as clashes.
      if (a->shortcut().isEmpty()) continue;
      const QString key = a->shortcut().toString(QKeySequence::PortableText);
      // emplace leaves an existing entry alone, so on a clash owner[key] still names the first
      // item and the message shows both. Only the direct items of each top menu are compared; the
      // loop does not go down into submenus.
      EXPECT_TRUE(owner.emplace(key, a->text()).second)
          << key.toStdString() << ": " << owner[key].toStdString() << " and " << a->text().toStdString();
    }

  // Every shortcut is in the README's table.
  const std::string readme = test::readFile(std::string(VT_FIXTURES) + "/../../README.md");
  // Stops here if the README cannot be read, instead of reporting every shortcut as missing.
  ASSERT_FALSE(readme.empty());
  for (const auto& [key, title] : owner) {
    const QString shown = QKeySequence(key).toString(QKeySequence::NativeText);
    // The backticks are part of the search, because "Ctrl+S" alone would also be found at the
    // start of "Ctrl+Shift+S". The README must spell each shortcut in the native form Qt gives on
    // the platform running the test.
    EXPECT_NE(readme.find(("`" + shown + "`").toStdString()), std::string::npos)
        << shown.toStdString() << " (" << title.toStdString() << ") is missing from the README";
  }
}

}  // namespace
}  // namespace vt
