/*
 * Owns the editor window and carries the program from launch to quit, with the canvas as the state
 * shared by the commands. Commands that replace the picture follow one path: askToSaveChanges,
 * then the window comes forward, then openPicture or a new image fills the canvas. Menu items are
 * stored with rules that read the canvas afresh, run when a menu opens and again when a shortcut
 * arrives. The launch handlers depend on their order, because opening a file sets a flag that
 * decides whether the start question appears. Quitting goes through terminate(), which asks,
 * cleans up once and leaves the event loop.
 */
#include "app/VTAppController.h"
#include "app/VTHistoryWindow.h"
#include "document/Document.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <bit>
#include <iterator>

#include "app/VTAboutBox.h"
#include "app/VTAdjustDialog.h"
#include "app/VTHelpWindow.h"
#include "app/VTMainWindow.h"
#include "app/VTNewImageDialog.h"
#include "app/VTPrefs.h"
#include "app/VTQuickSave.h"
#include "app/VTRecovery.h"
#include "app/VTResizeDialog.h"
#include "app/VTSelectionsDialog.h"
#include "app/VTTransformDialog.h"
#include "canvas/VTCanvas.h"
#include "panels/VTFileManager.h"
#include "panels/VTImageProcessor.h"
#include "panels/WindowFrames.h"
#include "platform/Keyboard.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RecentFiles.h"
#include "platform/Ui.h"
#include "platform/codecs/PictureKindLists.h"
#include "selection/Clipboard.h"

namespace vt {

// The canvas, tool pop-up and retina item are fetched from the window before buildMenus(), which
// captures the canvas in its actions and tests the other two for null. The connections come last,
// when everything their handlers use is in place.
VTAppController::VTAppController(QObject* parent) : QObject(parent) {
  mWindow = new VTMainWindow;
  mCanvas = mWindow->canvas();
  mToolsPopUp = mWindow->controls().toolPopUp;
  m2xRetinaMenuItem = mWindow->retinaMenuItem();
  buildMenus();
  connect(mWindow, &VTMainWindow::quitRequested, this, &VTAppController::terminate);
  connect(mWindow, &VTMainWindow::fileDropped, this, [this](const QString& path) {
    // Cancel in the save question drops the request here, before the window or the canvas is
    // touched.
    if (!askToSaveChanges()) return;
    bringMainWindowForward();
    openPicture(path);
  });
  connect(mCanvas, &VTCanvas::documentStateChanged, mWindow,
          [this] { mWindow->setWindowTitle(mCanvas->documentTitle()); });
}

// The observers registered at launch capture this and reach the canvas, so they are removed before
// the window goes. The window was made without a parent, which is why it is deleted by hand.
VTAppController::~VTAppController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  delete mWindow;
}

bool VTAppController::isIntel() {
  // What the pixel code needs to know is the byte order of a pixel word.
  static const bool littleEndian = std::endian::native == std::endian::little;
  // The answer is about byte order, not the processor's maker: a little-endian ARM machine gives
  // true as well.
  return littleEndian;
}

// Must run before application_openFile, since clearing the flag later would make the start
// question appear over a picture already opened.
void VTAppController::applicationWillFinishLaunching() { mLaunchFromDocument = false; }

// The result tells whether the user let the opening go ahead, not whether the picture could be
// read: openPicture's own result is not passed on. After Cancel the flag keeps its value, so at
// launch the start question can still be asked.
bool VTAppController::application_openFile(const QString& path) {
  if (!askToSaveChanges()) return false;
  mLaunchFromDocument = true;
  bringMainWindowForward();
  openPicture(path);
  return true;
}

// A picture opened from the library, a drop or the command line shows in the
// editor window where the user left it.
void VTAppController::bringMainWindowForward() {
  // A minimized window still counts as visible in Qt, so only a hidden one is centred anew. For
  // the others just the minimized bit is cleared, which keeps a maximized window maximized.
  if (!mWindow->isVisible()) return showMainWindow();
  mWindow->setWindowState(mWindow->windowState() & ~Qt::WindowMinimized);
  mWindow->raise();
  mWindow->activateWindow();
}

void VTAppController::showMainWindow() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    QRect frame = mWindow->frameGeometry();
    // Centring can give negative corners. With a room of 1280 by 720 at 0,0 and a frame of 1400 by
    // 900, the centred corner is -60,-90, and the two maxima below bring it back to 0,0. A smaller
    // frame keeps its centred place.
    frame.moveCenter(room.center());
    // A window larger than the room keeps its title bar on the screen.
    mWindow->move(std::max(frame.left(), room.left()), std::max(frame.top(), room.top()));
  }
  mWindow->show();
  mWindow->raise();
  mWindow->activateWindow();
}

void VTAppController::applicationDidFinishLaunching() {
  // No platform version gate: every Linux desktop with Qt 6 runs the editor.
  for (int i = 0; mToolsPopUp && i < mToolsPopUp->count(); ++i)
    mToolsPopUp->setItemIcon(i, QIcon(":/tools/" + mToolsPopUp->itemText(i) + ".svg"));
  // Gathered before the undo folder is made just below, so that new folder cannot be among the
  // leftovers.
  const std::vector<RecoverableWork> leftByACrash = collectRecoverableWork();
  // A document opened at launch has made the canvas its folder already.
  if (mCanvas->undoFolder().isEmpty()) mCanvas->setUndoFolder(paths::makePrivateUndoFolder());
  mWidthC = mHeightC = 0;
  // The configuration and library folders are in place before the window appears and before the
  // start question can lead to an open or a new image.
  prepareWorkingFiles();
  showMainWindow();
  // A picture opened before the window was shown is fitted to its real size.
  if (mLaunchFromDocument) QTimer::singleShot(0, mCanvas, [this] { mCanvas->showWholePicture(); });
  // Offered whether or not a picture was opened at launch or Shift is held; those two only silence
  // the question that follows.
  const bool recovered = offerRecovery(*mCanvas, leftByACrash);
  // The start question needs all three: nothing recovered, no document opened at launch, and Shift
  // not held. Holding Shift while starting therefore leads straight to the editor window.
  if (!recovered && !mLaunchFromDocument && !(currentModifiers() & kShiftKey)) {
    const int answer = Ui::current().alert(
        "What would you like to do? Create a new image or open an existing image.", QString(),
        {"New…", "Open…", "Cancel"});
    // The answer is the position in the button list: 0 is New, 1 is Open, and 2, Cancel, matches
    // neither test and leaves the canvas as it is.
    if (answer == 0) newDocument();
    if (answer == 1) openDocument();
  }
  // Registered last, after the questions above have returned, so requests from other windows are
  // handled only once the launch is complete. The path to open travels as the notification's
  // object.
  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, "OpenFileNotif", [this](const Notification& n) { openFileNotif(n.object.toString()); });
  center.addObserver(this, "_giveMeCanvasNotif", [this](const Notification&) { _giveMeCanvasNotif(); });
}

void VTAppController::_giveMeCanvasNotif() {
  // The canvas is wrapped as a QObject pointer, so a receiver must take that type out of the
  // variant and cast it to the canvas class itself.
  NotificationCenter::defaultCenter().post("_canvasNotif", QVariant::fromValue<QObject*>(mCanvas));
}

// The carried preferences and the sample picture are copied once, on the
// first launch: the installed program's resources are read-only.
void VTAppController::prepareWorkingFiles() {
  // QFile::copy does not create missing folders, so this comes before the preferences are copied.
  QDir().mkpath(paths::configFolder());
  // Read once, before the copy: afterwards the preferences file exists, and the test for the
  // sample picture below would wrongly see a later launch. Deleting the preferences file makes the
  // next start count as a first launch again.
  const bool firstLaunch = !QFile::exists(paths::preferencesFile());
  if (firstLaunch && QFile::exists(":/com.corvanne.Vantelo.conf")) {
    QFile::copy(":/com.corvanne.Vantelo.conf", paths::preferencesFile());
    // A file copied out of Qt's resources keeps their read-only permissions, so write access is
    // given back here; otherwise later changes to the preferences could not be stored. Only the
    // owner may read them.
    QFile::setPermissions(paths::preferencesFile(), QFile::ReadOwner | QFile::WriteOwner);
  }
  const QString library = paths::imageLibraryFolder();
  if (!QDir(library).exists()) QDir().mkpath(library);
  const QString sample = library + "/Hibiskus.jpg";
  // Tied to the first launch, so a sample the user has deleted does not come back at the next
  // start. A file already there under that name is left alone.
  if (firstLaunch && !QFile::exists(sample) && QFile::copy(":/Hibiskus.jpg", sample))
    QFile::setPermissions(sample, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

bool VTAppController::applicationShouldTerminate() {
  bool asked = false;
  if (!askToSaveChanges(&asked)) return false;
  if (asked) return true;  // one question is enough
  return Ui::current().alert("Do you really want to quit?", "Make sure that the image is saved to disk.",
                             {"Quit", "Cancel"}) == 0;
}

void VTAppController::applicationWillTerminate() {
  // The undo steps on disk do not outlive a normal quit. The folder's name comes from the canvas,
  // so this has to run while the window and its canvas still exist.
  paths::removeFolder(mCanvas->undoFolder());
  QDir().mkpath(paths::configFolder());
  // The retina choice is kept as the plain word YES or NO, with NO also written when there is no
  // such menu item. If the file cannot be opened the choice is not stored and the quit goes on.
  QFile mode(paths::retinaModeFile());
  if (mode.open(QIODevice::WriteOnly | QIODevice::Truncate))
    mode.write(m2xRetinaMenuItem && m2xRetinaMenuItem->isChecked() ? "YES" : "NO");
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTAppController::terminate() {
  // The flag is tested first, so a second request after the quit has begun neither asks nor cleans
  // up again. It is set only after a yes, which lets the user cancel now and quit later.
  if (mTerminated || !applicationShouldTerminate()) return;
  mTerminated = true;
  applicationWillTerminate();
  mWindow->hide();
  QCoreApplication::exit(0);  // not quit(): that would close the window and ask again
}

void VTAppController::newDocument() {
  // The save question comes before the size dialog. Don't Save alone changes nothing, so a Cancel
  // in the dialog still leaves the picture with its unsaved changes.
  if (!askToSaveChanges()) return;
  if (!mNewDialog) mNewDialog = new VTNewImageDialog(mWindow);
  // The dialog is kept between uses, so the proposal is made at each opening; the clipboard may
  // have changed since the last one.
  mNewDialog->proposeClipboardSize();
  if (mNewDialog->exec() != QDialog::Accepted) return;
  bringMainWindowForward();
  // The path is emptied only after the new image has been made. If the canvas refuses the size,
  // the picture's old path stays.
  if (mCanvas->newImageWithSize({double(mNewDialog->imageWidth()), double(mNewDialog->imageHeight())}))
    mCanvas->setImagePath({});
}

void VTAppController::openDocument() {
  if (!askToSaveChanges()) return;
  FilePanelRequest request;
  request.title = "Open Image";
  request.startFolder = paths::picturesFolder();
  request.extensions = codecs::readableExtensionList();
  const auto path = Ui::current().openPanel(request);
  // An empty result means the panel was cancelled. As nothing has been discarded yet, the current
  // picture and its unsaved changes remain.
  if (!path) return;
  bringMainWindowForward();
  openPicture(*path);
}

// Replaces the picture without asking about unsaved changes, so a caller runs askToSaveChanges
// first, as the ones here do. On failure neither the zoom nor the recent list is touched.
bool VTAppController::openPicture(const QString& path) {
  if (!mCanvas->setImagePath(path, VTCanvas::DamagedPicture::ShowWithAlert)) return false;
  mCanvas->showWholePicture();
  recent::add(mCanvas->imagePath());
  return true;
}

void VTAppController::saveAs() {
  // After a successful save the canvas's path is read back, so the list gets the file really
  // written. A cancelled or failed save adds nothing.
  if (mCanvas->saveImageAs()) recent::add(mCanvas->imagePath());
}

void VTAppController::openRecent(const QString& path) {
  if (!askToSaveChanges()) return;
  bringMainWindowForward();
  openPicture(path);
}

void VTAppController::fillRecentMenu() {
  // The menu is rebuilt from the stored list each time it is about to show, so files opened or
  // saved since then appear. Clearing also deletes the old actions, which the menu owns.
  mRecentMenu->clear();
  const QStringList files = recent::files(kRecentLimit);
  for (const QString& path : files) {
    // The label has only the file name, so two files of the same name in different folders look
    // alike; the tips carry the full path. The path is captured by value because the list is local
    // to this function.
    QAction* item = mRecentMenu->addAction(QFileInfo(path).fileName(), this, [this, path] { openRecent(path); });
    item->setToolTip(path);
    item->setStatusTip(path);
  }
  if (files.isEmpty()) mRecentMenu->addAction("No Recent Pictures")->setEnabled(false);
  mRecentMenu->addSeparator();
  QAction* clear = mRecentMenu->addAction("Clear Menu", this, [] { recent::clear(); });
  clear->setEnabled(!files.isEmpty());
}

void VTAppController::openFileNotif(const QString& path) {
  VT_LOG("openFileNotif: %s", qPrintable(path));
  if (!askToSaveChanges()) return;
  bringMainWindowForward();
  openPicture(path);
}

void VTAppController::quickSave() {
  VTQuickSaveDialog dialog(*mCanvas, mWindow);
  // The library shows the picture just saved into it.
  if (dialog.exec() == QDialog::Accepted) fileManager();
}

// The side windows open beside the editor window the first time; later where the user left them.
void VTAppController::about() { VTAboutBox::show(); }
void VTAppController::prefs() {
  placeBeside(&VTPrefs::sharedPrefs(), "Prefs", mWindow);
  VTPrefs::sharedPrefs().showWindow();
}
void VTAppController::fileManager() {
  placeBeside(&VTFileManager::sharedFileManager(), "FileManager", mWindow);
  VTFileManager::sharedFileManager().showWindow();
}
void VTAppController::history() {
  // Placement happens only together with creation, so a window the user has moved stays put. The
  // refresh below runs at every call, because the kept window may have been made for an earlier
  // state of the canvas.
  if (!mHistoryWindow) {
    mHistoryWindow = new VTHistoryWindow(*mCanvas, mWindow);
    placeBeside(mHistoryWindow, "History", mWindow);
  }
  mHistoryWindow->show();
  mHistoryWindow->raise();
  mHistoryWindow->refresh();
}

void VTAppController::imageProcessor() {
  placeBeside(&VTImageProcessor::sharedImageProcessor(), "ImageProcessor", mWindow);
  VTImageProcessor::imageProcessor();
}

void VTAppController::resize() {
  if (!mCanvas->imageLoaded()) return Ui::current().beep();
  if (!mResizeDialog) mResizeDialog = new VTResizeDialog(*mCanvas, mWindow);
  // Needed at each opening: the dialog is kept, and the picture may have been replaced or resized
  // since it was last used.
  mResizeDialog->loadCurrentSize();
  mResizeDialog->exec();  // OK applies the size itself
}

// The guide installed with the program; the old hint only when it is missing.
void VTAppController::help() {
  VTHelpWindow& guide = VTHelpWindow::sharedHelp();
  placeBeside(&guide, "Help", mWindow);
  if (guide.showGuide()) return;
  Ui::current().alert("Read the User's Guide",
                      "You can find the User's Guide in the same folder as this application.");
}

void VTAppController::imageEditor() { showMainWindow(); }

void VTAppController::showWindows() {
  showMainWindow();
  fileManager();
}

void VTAppController::runPageLayout() {
  // The dialog object is new each time; the choices survive because it reads and writes this one
  // printer object, which is made at the first use.
  if (!mPageSetup) mPageSetup = std::make_unique<QPrinter>();
  QPageSetupDialog dialog(mPageSetup.get(), mWindow);
  dialog.exec();
}

VTTransformDialog* VTAppController::transformDialog() {
  if (!mTransformDialog) mTransformDialog = new VTTransformDialog(*mCanvas, mWindow);
  return mTransformDialog;
}

VTAdjustDialog* VTAppController::adjustDialog() {
  if (!mAdjustDialog) mAdjustDialog = new VTAdjustDialog(*mCanvas, mWindow);
  return mAdjustDialog;
}

VTSaveSelectionDialog* VTAppController::saveSelectionDialog() {
  if (!mSaveSelectionDialog) mSaveSelectionDialog = new VTSaveSelectionDialog(*mCanvas, mWindow);
  return mSaveSelectionDialog;
}

VTLoadSelectionDialog* VTAppController::loadSelectionDialog() {
  if (!mLoadSelectionDialog) mLoadSelectionDialog = new VTLoadSelectionDialog(*mCanvas, mWindow);
  return mLoadSelectionDialog;
}

void VTAppController::transform() { transformDialog()->transform(); }
void VTAppController::adjust() { adjustDialog()->adjust(); }
void VTAppController::saveSelection() { saveSelectionDialog()->saveSelection(); }
void VTAppController::loadSelection() { loadSelectionDialog()->loadSelection(); }

// ---- menu validation ----

bool VTAppController::editorWindowIsMain() const {
  // With no window of ours active (the desktop shows another program) the
  // editor still counts as the main window, as it is when we come back.
  const QWidget* active = QApplication::activeWindow();
  // While another window of this program is active, such as a dialog, the answer is false.
  return !active || active == mWindow;
}

ShellMenuState VTAppController::shellMenuState() const {
  // Filled anew for each rule that asks, so no rule sees an old state. A loaded image and a
  // missing path are separate facts: a new image is loaded but has no file yet.
  ShellMenuState s;
  s.imageLoaded = mCanvas->imageLoaded();
  s.imagePathNil = mCanvas->imagePathNil();
  s.hasSelection = !mCanvas->selectionNil();
  s.editorWindowIsMain = editorWindowIsMain();
  return s;
}

CanvasMenuState VTAppController::canvasMenuState() const {
  CanvasMenuState s;
  s.hasOutline = !mCanvas->selectionNil();
  // A selection floats when the canvas holds its pixels as an image of their own; an outline alone
  // leaves this false.
  s.floating = mCanvas->mSelectionImage != nullptr;
  s.clipboardHoldsPicture = clipboard::clipboardHoldsPicture();
  s.undoIndex = mCanvas->undoIndex();
  s.undoRedoIndex = mCanvas->undoRedoIndex();
  s.canUndo = mCanvas->canUndo();
  return s;
}

// Runs the item's rule instead of asking isEnabled(), which says true for the validated items
// while the menus are closed. An item without a rule, such as New…, counts as enabled.
bool VTAppController::itemEnabledNow(QAction* item) const {
  for (const auto& [action, enabled] : mValidatedItems)
    if (action == item) return enabled();
  return true;
}

void VTAppController::validateMenus(bool menuOpen) {
  // With the menus closed the rules are not run and the items are enabled, because Qt does not
  // deliver the shortcut of a disabled action and the refusing beep would never sound. All menus'
  // items are updated, not just those of the menu being opened.
  for (const auto& [action, enabled] : mValidatedItems) action->setEnabled(!menuOpen || enabled());
  if (mAnchorItem) mAnchorItem->setText(anchorItemTitle(mCanvas->mSelectionImage != nullptr));
  // The items say which step they would undo or redo.
  const Document& doc = mCanvas->document();
  // The position in the history decides both names. With undoIndex 5 and a position of 3, Undo
  // names step 3 and Redo names step 4. At position 5 there is nothing ahead, and Redo gets an
  // empty name.
  const int shown = doc.undoRedoIndex();
  if (mUndoItem) mUndoItem->setText(undoItemTitle(mCanvas->canUndo() ? doc.stepName(shown) : QString()));
  if (mRedoItem) mRedoItem->setText(redoItemTitle(shown < doc.undoIndex() ? doc.stepName(shown + 1) : QString()));
}

// What each tool does with the mouse, the modifier keys (Ctrl, Shift, Alt
// and Super) and the options bar's buttons, for the tool pop-up and the Tools menu.
static QString toolTip(int tool) {
  // Indexed by tool number, so the order must match toolTitles() and the tool pop-up; a tool
  // inserted in one place has to be inserted in the others too.
  static const char* const tips[] = {
      "Shape Selection (key 1): drag a rectangle; Super or the Oval button: an oval, Ctrl or Square/Circle: "
      "a square. Shift or Add adds to the selection, Alt or Subtract takes away. Drag inside to move it; "
      "Ctrl moves a copy, Ctrl+Shift cuts.",
      "Lasso (key 2): drag a freehand outline; Shift or Add adds, Alt or Subtract takes away. Super-click "
      "or the Polygon button starts a polygon: a vertex per click, Return closes it. Ctrl-drag inside moves "
      "a copy, Ctrl+Shift cuts.",
      "Magic Wand (key 3): select similar colour around the click; Shift or Add adds, Alt or Subtract takes "
      "away. Ctrl-drag inside moves a copy, Ctrl+Shift cuts.",
      "Brush (key 4): paint with the brush tip. Holding Super or Alt shows the stroke's diagnostic views.",
      "Pencil (key 5): paint a line of the tool size; Shift or Straight line: a straight line from press to "
      "release.",
      "Eraser (key 6): make a band transparent; Shift or Straight line: a straight line from press to release.",
      "Paint Bucket (key 7): fill similar colour around the click, inside the selection.",
      "Eyedropper (key 8): take the colour and opacity under the pointer.",
      "Text (key 9): type a line of text; its outline becomes the selection.",
      "Clone Stamp (key 0): Alt-click, or Set source and a click, sets the source, then paint copies from "
      "it; an Alt release is not kept as an undo step.",
  };
  // The table has ten entries, so 0 to 9 give a tip, and -1 or 10 gives an empty string instead of
  // reading past the table.
  return tool >= 0 && tool < int(std::size(tips)) ? QString(tips[tool]) : QString();
}

namespace {

// Sees a menu item's shortcut before the item does: ends the canvas's brush
// stroke first, then refuses, with a beep, the shortcut of a command that
// does not apply now (a closed menu keeps its items enabled).
class BeforeMenuCommand : public QObject {
 public:
  BeforeMenuCommand(VTAppController* controller, QObject* parent) : QObject(parent), mController(controller) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Shortcut) return false;
    // The stroke ends before the rule is tested, since the snapshot it takes can change the
    // answer: Ctrl+Z during the first stroke has a step to undo only once that snapshot exists.
    mController->mCanvas->finishBrushStroke();
    auto* item = qobject_cast<QAction*>(watched);
    // Returning false hands the event on, and the action then triggers as usual; returning true
    // stops it here. A mouse click on an item sends no shortcut event and is covered by the check
    // made when its menu opened.
    if (!item || mController->itemEnabledNow(item)) return false;
    Ui::current().beep();
    return true;
  }

 private:
  // Not owned. The filter is made as a child of the controller, so it does not outlive the object
  // it points to.
  VTAppController* mController;
};

}  // namespace

void VTAppController::buildMenus() {
  QMenuBar* bar = mWindow->menuBar();
  VTCanvas* c = mCanvas;
  // Both helpers return the item they were given, so they can wrap addAction in place. Only the
  // command is fixed here; the state is read each time the stored function runs.
  auto shellRule = [this](QAction* item, ShellCommand command) {
    mValidatedItems.emplace_back(item, [this, command] { return shellItemEnabled(command, shellMenuState()); });
    return item;
  };
  auto canvasRule = [this](QAction* item, CanvasCommand command) {
    mValidatedItems.emplace_back(item, [this, command] { return canvasItemEnabled(command, canvasMenuState()); });
    return item;
  };
  using K = QKeySequence;

  QMenu* file = bar->addMenu("&File");
  file->addAction("&New…", K(Qt::CTRL | Qt::Key_N), this, &VTAppController::newDocument);
  file->addAction("&Open…", K(Qt::CTRL | Qt::Key_O), this, &VTAppController::openDocument);
  mRecentMenu = file->addMenu("Open &Recent");
  connect(mRecentMenu, &QMenu::aboutToShow, this, &VTAppController::fillRecentMenu);
  fillRecentMenu();  // so that the menu is not empty before it is first shown
  file->addSeparator();
  shellRule(file->addAction("&Save", K(Qt::CTRL | Qt::Key_S), c, [c] { c->saveImage(); }), ShellCommand::Save);
  // Save As… shares the TIFF item's rule, so a change to that rule moves both items.
  shellRule(file->addAction("Save &As…", K(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this, &VTAppController::saveAs),
            ShellCommand::SaveAsTIFF);
  shellRule(file->addAction("Save as &TIFF…", c, [c] { c->saveImageAsTIFF(); }), ShellCommand::SaveAsTIFF);
  shellRule(file->addAction("Save as &JPEG…", K(Qt::CTRL | Qt::ALT | Qt::Key_S), c, [c] { c->saveImageAsJPEG(); }),
            ShellCommand::SaveAsJPEG);
  shellRule(file->addAction("Save as &WebP…", c, [c] { c->saveImageAsWebP(); }), ShellCommand::SaveAsWebP);
  shellRule(file->addAction("Save as &AVIF…", c, [c] { c->saveImageAsAVIF(); }), ShellCommand::SaveAsAVIF);
  shellRule(file->addAction("Save as JPEG &XL…", c, [c] { c->saveImageAsJXL(); }), ShellCommand::SaveAsJXL);
  // Added without a rule, so it stays enabled with an empty canvas too; the dialog has to cope
  // with that state itself.
  file->addAction("&Quick Save…", K(Qt::CTRL | Qt::Key_K), this, &VTAppController::quickSave);
  file->addSeparator();
  shellRule(file->addAction("Open in Image &Viewer", K(Qt::CTRL | Qt::SHIFT | Qt::Key_O), c,
                            [c] { c->openWithPreview(); }),
            ShellCommand::OpenWithPreview);
  file->addSeparator();
  file->addAction("Page Set&up…", K(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this, &VTAppController::runPageLayout);
  file->addSeparator();
  file->addAction("&Quit", K(Qt::CTRL | Qt::Key_Q), this, &VTAppController::terminate);

  QMenu* edit = bar->addMenu("&Edit");
  // Kept in a member because validateMenus rewrites the text with the name of the step.
  mUndoItem = canvasRule(edit->addAction("&Undo", K(Qt::CTRL | Qt::Key_Z), c, [c] { c->undo(); }), CanvasCommand::Undo);
  // Ctrl+Shift+Z as the desktops name it; Ctrl+Y as well, whatever the platform theme says.
  QAction* redo = canvasRule(edit->addAction("&Redo", c, [c] { c->redo(); }), CanvasCommand::Redo);
  mRedoItem = redo;
  // The first sequence is the primary one, which the menu displays; the second works without being
  // shown.
  redo->setShortcuts({K(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), K(Qt::CTRL | Qt::Key_Y)});
  edit->addSeparator();
  canvasRule(edit->addAction("Cu&t", K(Qt::CTRL | Qt::Key_X), c, [c] { c->cut(); }), CanvasCommand::Cut);
  canvasRule(edit->addAction("&Copy", K(Qt::CTRL | Qt::Key_C), c, [c] { c->copy(); }), CanvasCommand::Copy);
  canvasRule(edit->addAction("&Paste", K(Qt::CTRL | Qt::Key_V), c, [c] { c->paste(); }), CanvasCommand::Paste);
  canvasRule(edit->addAction("Paste &Into", K(Qt::CTRL | Qt::SHIFT | Qt::Key_V), c, [c] { c->pasteInto(); }),
             CanvasCommand::PasteInto);
  // The loop at the end recognises this item by its bare Delete key and limits it to the editor
  // window. With another key it would become application-wide like the rest.
  canvasRule(edit->addAction("&Delete", K(Qt::Key_Delete), c, [c] { c->deleteSelection(); }), CanvasCommand::Delete);
  edit->addSeparator();
  canvasRule(edit->addAction("&Stroke Selection", K(Qt::CTRL | Qt::ALT | Qt::Key_K), c, [c] { c->stroke(); }),
             CanvasCommand::Stroke);
  canvasRule(edit->addAction("&Fill Selection", K(Qt::CTRL | Qt::ALT | Qt::Key_F), c, [c] { c->fill(); }),
             CanvasCommand::Fill);
  canvasRule(edit->addAction("S&mart Fill…", K(Qt::CTRL | Qt::SHIFT | Qt::Key_F), c, [c] { c->smartFill(); }),
             CanvasCommand::SmartFill);
  edit->addSeparator();
  edit->addAction("Pre&ferences…", K(Qt::CTRL | Qt::Key_Comma), this, &VTAppController::prefs);

  QMenu* select = bar->addMenu("&Select");
  canvasRule(select->addAction("&All", K(Qt::CTRL | Qt::Key_A), c, [c] { c->selectAll(); }), CanvasCommand::SelectAll);
  canvasRule(select->addAction("&None", K(Qt::CTRL | Qt::SHIFT | Qt::Key_A), c, [c] { c->selectNoneAction(); }),
             CanvasCommand::SelectNone);
  canvasRule(select->addAction("&Inverse", K(Qt::CTRL | Qt::Key_I), c, [c] { c->selectInverse(); }),
             CanvasCommand::SelectInverse);
  select->addSeparator();
  mAnchorItem = canvasRule(select->addAction(anchorItemTitle(false), K(Qt::CTRL | Qt::Key_Return), c,
                                             [c] { c->anchorSelectionAction(); }),
                           CanvasCommand::AnchorSelection);
  shellRule(select->addAction("&Transform…", K(Qt::CTRL | Qt::Key_T), this, &VTAppController::transform),
            ShellCommand::Transform);
  shellRule(select->addAction("A&djust…", K(Qt::CTRL | Qt::Key_U), this, &VTAppController::adjust),
            ShellCommand::Adjust);
  select->addSeparator();
  shellRule(select->addAction("Sa&ve Selection…", K(Qt::CTRL | Qt::ALT | Qt::Key_D), this,
                              &VTAppController::saveSelection),
            ShellCommand::SaveSelection);
  shellRule(select->addAction("&Load Selection…", K(Qt::CTRL | Qt::SHIFT | Qt::Key_D), this,
                              &VTAppController::loadSelection),
            ShellCommand::LoadSelection);

  QMenu* image = bar->addMenu("&Image");
  shellRule(image->addAction("&Resize…", K(Qt::CTRL | Qt::ALT | Qt::Key_I), this, &VTAppController::resize),
            ShellCommand::Resize);
  canvasRule(image->addAction("&Crop to Selection", K(Qt::CTRL | Qt::ALT | Qt::Key_C), c,
                              [c] { c->cropToSelection(); }),
             CanvasCommand::CropToSelection);
  image->addSeparator();
  // The rotate and flip items carry no rule, so they call the canvas even when no image is loaded;
  // any refusal must come from the canvas.
  image->addAction("Rotate 90° Clock&wise", K(Qt::CTRL | Qt::Key_R), c, [c] { c->rotateCW(); });
  image->addAction("Rotate 90° Cou&nter-clockwise", K(Qt::CTRL | Qt::SHIFT | Qt::Key_R), c, [c] { c->rotateCCW(); });
  image->addAction("Flip &Vertical", K(Qt::CTRL | Qt::ALT | Qt::Key_V), c, [c] { c->flipV(); });
  image->addAction("Flip &Horizontal", K(Qt::CTRL | Qt::ALT | Qt::Key_H), c, [c] { c->flipH(); });

  // The Tools menu shows each tool's key after a tab, as a label only: the
  // digits stay with the canvas, which reads them itself. Choosing an item
  // goes through the tool pop-up, as choosing it there does.
  QMenu* tools = bar->addMenu("&Tools");
  const QStringList& titles = toolTitles();
  for (int i = 0; i < titles.size(); ++i) {
    const QString tip = toolTip(i);
    // The key label wraps at ten: index 0 gives 1, and index 9 gives (9 + 1) % 10 = 0, the key of
    // the tenth tool.
    QAction* item = tools->addAction(QString("%1\t%2").arg(titles[i]).arg((i + 1) % 10), this, [this, i] {
      // In Qt this emits currentIndexChanged but not activated, and nothing when the tool is
      // already current. Code that follows the tool must therefore listen to the former.
      if (mToolsPopUp) mToolsPopUp->setCurrentIndex(i);
    });
    item->setToolTip(tip);
    item->setStatusTip(tip);
    // The pop-up may be absent or hold fewer entries than there are titles, so both are checked
    // before the tip is set.
    if (mToolsPopUp && i < mToolsPopUp->count()) mToolsPopUp->setItemData(i, tip, Qt::ToolTipRole);
  }
  // QMenu does not display the tool tips of its actions unless told to.
  tools->setToolTipsVisible(true);

  // The view commands have Ctrl shortcuts of their own; the canvas keeps its
  // plain + and - (and the digits) for itself.
  QMenu* view = bar->addMenu("&View");
  QAction* zoomIn = view->addAction("Zoom &In", c, [c] { c->zoomIn(); });
  // Two sequences, because on many keyboards plus is Shift with the equals key; Ctrl with that key
  // zooms in either way.
  zoomIn->setShortcuts({K(Qt::CTRL | Qt::Key_Equal), K(Qt::CTRL | Qt::Key_Plus)});
  view->addAction("Zoom &Out", K(Qt::CTRL | Qt::Key_Minus), c, [c] { c->zoomOut(); });
  view->addAction("&Actual Size", K(Qt::CTRL | Qt::Key_1), c, [c] { c->actualSize(); });
  view->addAction("&Fit in Window", K(Qt::CTRL | Qt::Key_0), c, [c] { c->fitInWindow(); });
  // The item belongs to the window and is only placed here. Without it the separator is left out
  // too, so the menu does not end in an empty group.
  if (m2xRetinaMenuItem) {
    view->addSeparator();
    view->addAction(m2xRetinaMenuItem);
  }

  QMenu* window = bar->addMenu("&Window");
  window->addAction("Image &Editor", K(Qt::CTRL | Qt::SHIFT | Qt::Key_E), this, &VTAppController::imageEditor);
  window->addAction("Image &Library", K(Qt::CTRL | Qt::Key_L), this, &VTAppController::fileManager);
  window->addAction("&Show All Windows", K(Qt::CTRL | Qt::SHIFT | Qt::Key_L), this, &VTAppController::showWindows);
  window->addAction("&Batch Processor…", K(Qt::CTRL | Qt::Key_B), this, &VTAppController::imageProcessor);
  window->addAction("&History", K(Qt::CTRL | Qt::Key_H), this, &VTAppController::history);

  QMenu* help = bar->addMenu("&Help");
  help->addAction("Vantelo &Help", K(Qt::Key_F1), this, &VTAppController::help);
  help->addAction("&About Vantelo", this, &VTAppController::about);

  // A brush stroke still being rendered ends (and takes its snapshot) before
  // any menu command runs, by its shortcut or from an opened menu, so that
  // no command replaces or rewrites the buffer under the stroke's draw thread.
  auto* beforeCommand = new BeforeMenuCommand(this, this);
  // Has to come after all the menus are filled: an item added later gets neither the filter nor
  // the shortcut context. Only items directly in a menu are reached; the Open Recent entries are
  // chosen after File has opened, which has already ended the stroke.
  for (QAction* entry : bar->actions()) {
    QMenu* menu = entry->menu();
    if (!menu) continue;
    // The stroke is finished before validation for the same reason as in the shortcut filter: the
    // Undo item must count, and name, the step it leaves.
    connect(menu, &QMenu::aboutToShow, this, [this] {
      mCanvas->finishBrushStroke();
      validateMenus(true);
    });
    connect(menu, &QMenu::aboutToHide, this, [this] { validateMenus(false); });
    for (QAction* item : menu->actions()) {
      item->installEventFilter(beforeCommand);
      // The shortcuts work from every window of ours (the library, the
      // preferences ...); a modal dialog still keeps them out. The plain
      // Delete key stays with the editor window: pressed over the library's
      // list it must not clear pixels of the picture behind it.
      const bool editorOnly = item->shortcut() == K(Qt::Key_Delete);
      item->setShortcutContext(editorOnly ? Qt::WindowShortcut : Qt::ApplicationShortcut);
    }
  }
}

}  // namespace vt
