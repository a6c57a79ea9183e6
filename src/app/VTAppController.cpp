#include "app/VTAppController.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <bit>
#include <iterator>

#include "app/VTAboutBox.h"
#include "app/VTMainWindow.h"
#include "app/VTNewImageDialog.h"
#include "app/VTPrefs.h"
#include "app/VTQuickSave.h"
#include "app/VTResizeDialog.h"
#include "canvas/VTCanvas.h"
#include "panels/VTFileManager.h"
#include "panels/VTImageProcessor.h"
#include "platform/Keyboard.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "selection/Clipboard.h"

namespace vt {

VTAppController::VTAppController(QObject* parent) : QObject(parent) {
  mWindow = new VTMainWindow;
  mCanvas = mWindow->canvas();
  mToolsPopUp = mWindow->controls().toolPopUp;
  m2xRetinaMenuItem = mWindow->retinaMenuItem();
  buildMenus();
  connect(mWindow, &VTMainWindow::quitRequested, this, &VTAppController::terminate);
  connect(mWindow, &VTMainWindow::fileDropped, this, [this](const QString& path) { mCanvas->setImagePath(path); });
}

VTAppController::~VTAppController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  delete mWindow;
}

bool VTAppController::isIntel() {
  // What the pixel code needs to know is the byte order of a pixel word.
  static const bool littleEndian = std::endian::native == std::endian::little;
  return littleEndian;
}

void VTAppController::applicationWillFinishLaunching() { mLaunchFromDocument = false; }

bool VTAppController::application_openFile(const QString& path) {
  mLaunchFromDocument = true;
  showMainWindow();
  mCanvas->setImagePath(path);
  return true;
}

void VTAppController::showMainWindow() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = mWindow->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    mWindow->move(frame.topLeft());
  }
  mWindow->show();
  mWindow->raise();
  mWindow->activateWindow();
}

void VTAppController::applicationDidFinishLaunching() {
  // No platform version gate: every Linux desktop with Qt 6 runs the editor.
  for (int i = 0; mToolsPopUp && i < mToolsPopUp->count(); ++i)
    mToolsPopUp->setItemIcon(i, QIcon(":/tools/" + mToolsPopUp->itemText(i) + ".svg"));
  paths::removeStaleUndoFolders();
  mCanvas->setUndoFolder(paths::makePrivateUndoFolder());
  mWidthC = mHeightC = 0;
  prepareWorkingFiles();
  showMainWindow();
  if (!mLaunchFromDocument && !(currentModifiers() & kShiftKey)) {
    const int answer = Ui::current().alert(
        "What would you like to do? Create a new image or open an existing image.", QString(),
        {"New…", "Open…", "Cancel"});
    if (answer == 0) newDocument();
    if (answer == 1) openDocument();
  }
  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, "OpenFileNotif", [this](const Notification& n) { openFileNotif(n.object.toString()); });
  center.addObserver(this, "_giveMeCanvasNotif", [this](const Notification&) { _giveMeCanvasNotif(); });
}

void VTAppController::_giveMeCanvasNotif() {
  NotificationCenter::defaultCenter().post("_canvasNotif", QVariant::fromValue<QObject*>(mCanvas));
}

// The carried preferences and the sample picture are copied once, on the
// first launch: the installed program's resources are read-only.
void VTAppController::prepareWorkingFiles() {
  QDir().mkpath(paths::configFolder());
  const bool firstLaunch = !QFile::exists(paths::preferencesFile());
  if (firstLaunch && QFile::exists(":/com.corvanne.Vantelo.conf")) {
    QFile::copy(":/com.corvanne.Vantelo.conf", paths::preferencesFile());
    QFile::setPermissions(paths::preferencesFile(), QFile::ReadOwner | QFile::WriteOwner);
  }
  const QString library = paths::imageLibraryFolder();
  if (!QDir(library).exists()) QDir().mkpath(library);
  const QString sample = library + "/Hibiskus.jpg";
  if (firstLaunch && !QFile::exists(sample) && QFile::copy(":/Hibiskus.jpg", sample))
    QFile::setPermissions(sample, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

bool VTAppController::applicationShouldTerminate() {
  return Ui::current().alert("Do you really want to quit?", "Make sure that the image is saved to disk.",
                             {"Quit", "Cancel"}) == 0;
}

void VTAppController::applicationWillTerminate() {
  paths::removeFolder(mCanvas->undoFolder());
  QDir().mkpath(paths::configFolder());
  QFile mode(paths::retinaModeFile());
  if (mode.open(QIODevice::WriteOnly | QIODevice::Truncate))
    mode.write(m2xRetinaMenuItem && m2xRetinaMenuItem->isChecked() ? "YES" : "NO");
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTAppController::terminate() {
  if (mTerminated || !applicationShouldTerminate()) return;
  mTerminated = true;
  applicationWillTerminate();
  mWindow->hide();
  QCoreApplication::exit(0);  // not quit(): that would close the window and ask again
}

void VTAppController::newDocument() {
  if (!mNewDialog) mNewDialog = new VTNewImageDialog(mWindow);
  mNewDialog->proposeClipboardSize();
  if (mNewDialog->exec() != QDialog::Accepted) return;
  showMainWindow();
  if (mCanvas->newImageWithSize({double(mNewDialog->imageWidth()), double(mNewDialog->imageHeight())}))
    mCanvas->setImagePath({});
}

void VTAppController::openDocument() {
  FilePanelRequest request;
  request.title = "Open Image";
  request.startFolder = paths::picturesFolder();
  request.extensions = {"tiff", "tif", "jpg", "jpeg", "png", "psd"};
  const auto path = Ui::current().openPanel(request);
  if (!path) return;
  showMainWindow();
  mCanvas->setImagePath(*path);
}

void VTAppController::openFileNotif(const QString& path) {
  VT_LOG("openFileNotif: %s", qPrintable(path));
  showMainWindow();
  mCanvas->setImagePath(path);
}

void VTAppController::quickSave() {
  VTQuickSaveDialog dialog(*mCanvas, mWindow);
  // The library shows the picture just saved into it.
  if (dialog.exec() == QDialog::Accepted) VTFileManager::sharedFileManager().showWindow();
}

void VTAppController::about() { VTAboutBox::show(); }
void VTAppController::prefs() { VTPrefs::sharedPrefs().showWindow(); }
void VTAppController::fileManager() { VTFileManager::sharedFileManager().showWindow(); }
void VTAppController::imageProcessor() { VTImageProcessor::imageProcessor(); }

void VTAppController::resize() {
  if (!mCanvas->imageLoaded()) return Ui::current().beep();
  if (!mResizeDialog) mResizeDialog = new VTResizeDialog(*mCanvas, mWindow);
  mResizeDialog->loadCurrentSize();
  mResizeDialog->exec();  // OK applies the size itself
}

// What each tool does with the mouse and the modifier keys (Ctrl, Shift,
// Alt and Super), for the tool pop-up and the Tools menu.
// Sees a menu item's shortcut before the item does and ends the canvas's
// brush stroke first.
class FinishStrokeFirst : public QObject {
 public:
  FinishStrokeFirst(VTCanvas* canvas, QObject* parent) : QObject(parent), mCanvas(canvas) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Shortcut) mCanvas->finishBrushStroke();
    return false;
  }

 private:
  VTCanvas* mCanvas;
};

static QString toolTip(int tool) {
  static const char* const tips[] = {
      "Shape Selection (key 1): drag a rectangle; Super: an oval, Ctrl: a square. Shift adds to the "
      "selection, Alt takes away. Drag inside to move it; Ctrl moves a copy, Ctrl+Shift cuts.",
      "Lasso (key 2): drag a freehand outline; Shift adds, Alt takes away. Super-click starts a polygon: "
      "a vertex per click, Return closes it. Ctrl-drag inside moves a copy, Ctrl+Shift cuts.",
      "Magic Wand (key 3): select similar colour around the click; Shift adds, Alt takes away. "
      "Ctrl-drag inside moves a copy, Ctrl+Shift cuts.",
      "Brush (key 4): paint with the brush tip. Holding Super or Alt shows the stroke's diagnostic views.",
      "Pencil (key 5): paint a line of the tool size; Shift: a straight line from press to release.",
      "Eraser (key 6): make a band transparent; Shift: a straight line from press to release.",
      "Paint Bucket (key 7): fill similar colour around the click, inside the selection.",
      "Eyedropper (key 8): take the colour and opacity under the pointer.",
      "Text (key 9): type a line of text; its outline becomes the selection.",
      "Clone Stamp (key 0): Alt-click sets the source, then paint copies from it; an Alt release is not "
      "kept as an undo step.",
  };
  return tool >= 0 && tool < int(std::size(tips)) ? QString(tips[tool]) : QString();
}

void VTAppController::buildMenus() {
  QMenuBar* bar = mWindow->menuBar();
  QMenu* file = bar->addMenu("&File");
  file->addAction("&New…", QKeySequence::New, this, &VTAppController::newDocument);
  file->addAction("&Open…", QKeySequence::Open, this, &VTAppController::openDocument);
  file->addSeparator();
  file->addAction("&Save", QKeySequence::Save, mCanvas, [this] { mCanvas->saveImage(); });
  file->addAction("Save as &TIFF…", QKeySequence::SaveAs, mCanvas, [this] { mCanvas->saveImageAsTIFF(); });
  file->addAction("Save as &JPEG…", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), mCanvas,
                  [this] { mCanvas->saveImageAsJPEG(); });
  file->addAction("&Quick Save…", QKeySequence(Qt::CTRL | Qt::Key_K), this, &VTAppController::quickSave);
  file->addSeparator();
  file->addAction("Open in Image &Viewer", mCanvas, [this] { mCanvas->openWithPreview(); });
  file->addSeparator();
  file->addAction("&Quit", QKeySequence::Quit, this, &VTAppController::terminate);

  QMenu* edit = bar->addMenu("&Edit");
  edit->addAction("&Undo", QKeySequence::Undo, mCanvas, [this] { mCanvas->undo(); });
  edit->addAction("&Redo", QKeySequence::Redo, mCanvas, [this] { mCanvas->redo(); });
  // Kept away from the end of the menu, which the launch trims down to "Adjust…".
  edit->addSeparator();
  edit->addAction("Pre&ferences…", QKeySequence(Qt::CTRL | Qt::Key_Comma), this, &VTAppController::prefs);
  edit->addSeparator();
  QAction* cut = edit->addAction("Cu&t", QKeySequence::Cut, mCanvas, [this] { mCanvas->cut(); });
  QAction* copy = edit->addAction("&Copy", QKeySequence::Copy, mCanvas, [this] { mCanvas->copy(); });
  QAction* paste = edit->addAction("&Paste", QKeySequence::Paste, mCanvas, [this] { mCanvas->paste(); });
  QAction* pasteInto = edit->addAction("Paste &Into", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), mCanvas,
                                       [this] { mCanvas->pasteInto(); });
  QAction* erase = edit->addAction("&Delete", QKeySequence::Delete, mCanvas, [this] { mCanvas->deleteSelection(); });
  edit->addSeparator();
  QAction* strokeItem = edit->addAction("&Stroke Selection", mCanvas, [this] { mCanvas->stroke(); });
  QAction* fillItem = edit->addAction("&Fill Selection", mCanvas, [this] { mCanvas->fill(); });
  QAction* smartFillItem = edit->addAction("S&mart Fill…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), mCanvas,
                                           [this] { mCanvas->smartFill(); });

  QMenu* select = bar->addMenu("&Select");
  select->addAction("&All", QKeySequence(Qt::CTRL | Qt::Key_A), mCanvas, [this] { mCanvas->selectAll(); });
  QAction* none = select->addAction("&None", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), mCanvas,
                                    [this] { mCanvas->selectNoneAction(); });
  QAction* inverse =
      select->addAction("&Inverse", QKeySequence(Qt::CTRL | Qt::Key_I), mCanvas, [this] { mCanvas->selectInverse(); });
  select->addSeparator();
  QAction* anchor = select->addAction("Float Selection", QKeySequence(Qt::CTRL | Qt::Key_Return), mCanvas,
                                      [this] { mCanvas->anchorSelectionAction(); });
  // An open menu shows which of the selection and clipboard commands apply;
  // a closed one keeps them enabled, so that a shortcut always reaches its
  // command, which refuses with a beep what does not apply.
  auto validate = [=, this](bool menuOpen) {
    const bool outline = !mCanvas->selectionNil();
    const bool picture = clipboard::clipboardHoldsPicture();
    for (QAction* item : {cut, copy, erase, strokeItem, fillItem, smartFillItem, none, inverse, anchor})
      item->setEnabled(!menuOpen || outline);
    paste->setEnabled(!menuOpen || picture);
    pasteInto->setEnabled(!menuOpen || (picture && outline));
    anchor->setText(mCanvas->mSelectionImage ? "Anchor Selection" : "Float Selection");
  };
  for (QMenu* menu : {edit, select}) {
    connect(menu, &QMenu::aboutToShow, this, [validate] { validate(true); });
    connect(menu, &QMenu::aboutToHide, this, [validate] { validate(false); });
  }

  QMenu* image = bar->addMenu("&Image");
  image->addAction("&Resize…", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I), this, &VTAppController::resize);
  image->addAction("&Crop to Selection", mCanvas, [this] { mCanvas->cropToSelection(); });
  image->addSeparator();
  image->addAction("Rotate 90° Clock&wise", mCanvas, [this] { mCanvas->rotateCW(); });
  image->addAction("Rotate 90° Cou&nter-clockwise", mCanvas, [this] { mCanvas->rotateCCW(); });
  image->addAction("Flip &Vertical", mCanvas, [this] { mCanvas->flipV(); });
  image->addAction("Flip &Horizontal", mCanvas, [this] { mCanvas->flipH(); });

  // The Tools menu shows each tool's key after a tab, as a label only: the
  // digits stay with the canvas, which reads them itself. Choosing an item
  // goes through the tool pop-up, as choosing it there does.
  QMenu* tools = bar->addMenu("&Tools");
  const QStringList& titles = toolTitles();
  for (int i = 0; i < titles.size(); ++i) {
    const QString tip = toolTip(i);
    QAction* item = tools->addAction(QString("%1\t%2").arg(titles[i]).arg((i + 1) % 10), this, [this, i] {
      if (mToolsPopUp) mToolsPopUp->setCurrentIndex(i);
    });
    item->setToolTip(tip);
    item->setStatusTip(tip);
    if (mToolsPopUp && i < mToolsPopUp->count()) mToolsPopUp->setItemData(i, tip, Qt::ToolTipRole);
  }
  tools->setToolTipsVisible(true);

  QMenu* view = bar->addMenu("&View");
  view->addAction(m2xRetinaMenuItem);

  QMenu* window = bar->addMenu("&Window");
  window->addAction("Image &Library", QKeySequence(Qt::CTRL | Qt::Key_L), this, &VTAppController::fileManager);
  window->addAction("&Batch Processor…", this, &VTAppController::imageProcessor);

  QMenu* help = bar->addMenu("&Help");
  help->addAction("&About Vantelo", this, &VTAppController::about);

  // A brush stroke still being rendered ends (and takes its snapshot) before
  // any menu command runs, by its shortcut or from an opened menu, so that
  // no command replaces or rewrites the buffer under the stroke's draw thread.
  auto* finishStrokeFirst = new FinishStrokeFirst(mCanvas, this);
  for (QAction* entry : bar->actions()) {
    QMenu* menu = entry->menu();
    if (!menu) continue;
    connect(menu, &QMenu::aboutToShow, mCanvas, [this] { mCanvas->finishBrushStroke(); });
    for (QAction* item : menu->actions()) item->installEventFilter(finishStrokeFirst);
  }
}

}  // namespace vt
