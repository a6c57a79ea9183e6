#include "app/VTAppController.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <bit>

#include "app/VTMainWindow.h"
#include "app/VTNewImageDialog.h"
#include "app/VTQuickSave.h"
#include "app/VTResizeDialog.h"
#include "canvas/VTCanvas.h"
#include "platform/Keyboard.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Ui.h"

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
  // Leave "Adjust…" as the last item of the Edit menu.
  if (QMenu* edit = mWindow->menuTitled("Edit")) {
    for (int pass = 0; pass < 2; ++pass) {
      const auto items = edit->actions();
      if (!items.isEmpty() && items.last()->text() != "Adjust…") edit->removeAction(items.last());
    }
  }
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
  dialog.exec();
}

void VTAppController::resize() {
  if (!mCanvas->imageLoaded()) return Ui::current().beep();
  if (!mResizeDialog) mResizeDialog = new VTResizeDialog(*mCanvas, mWindow);
  mResizeDialog->loadCurrentSize();
  mResizeDialog->exec();  // OK applies the size itself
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

  QMenu* image = bar->addMenu("&Image");
  image->addAction("&Resize…", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I), this, &VTAppController::resize);
  image->addAction("&Crop to Selection", mCanvas, [this] { mCanvas->cropToSelection(); });
  image->addSeparator();
  image->addAction("Rotate 90° Clock&wise", mCanvas, [this] { mCanvas->rotateCW(); });
  image->addAction("Rotate 90° Cou&nter-clockwise", mCanvas, [this] { mCanvas->rotateCCW(); });
  image->addAction("Flip &Vertical", mCanvas, [this] { mCanvas->flipV(); });
  image->addAction("Flip &Horizontal", mCanvas, [this] { mCanvas->flipH(); });

  QMenu* view = bar->addMenu("&View");
  view->addAction(m2xRetinaMenuItem);
}

}  // namespace vt
