/*
 * Shows the installed HTML guide in one shared window. guidePath() looks for the file anew at each
 * call, and showGuide() loads it before bringing the window up, so without a guide the window is
 * left as it was. Links within the guide stay in the window's own browser.
 */
#include "app/VTHelpWindow.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "panels/WindowFrames.h"

namespace vt {

namespace {
constexpr const char* kGuide = "vantelo/guide/index.html";
}

VTHelpWindow& VTHelpWindow::sharedHelp() {
  // Not deleted here, so that no widget is destroyed during static cleanup after the application
  // object is gone.
  static VTHelpWindow* shared = new VTHelpWindow;
  return *shared;
}

VTHelpWindow::VTHelpWindow() : QWidget(nullptr, Qt::Window), mBrowser(new QTextBrowser(this)) {
  setWindowTitle("Vantelo Help");
  mBrowser->setOpenExternalLinks(true);  // links out of the guide go to the desktop's browser
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(mBrowser);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setContentsMargins(8, 0, 8, 8);
  connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
  layout->addWidget(buttons);
  closeWithKeys(this);
  resize(720, 760);
  autosaveFrame(this, "Help");
}

QString VTHelpWindow::guidePath() {
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QString("../share/") + kGuide);
  if (QFileInfo(beside).isFile()) return QFileInfo(beside).canonicalFilePath();
  return QStandardPaths::locate(QStandardPaths::GenericDataLocation, kGuide);
}

bool VTHelpWindow::showGuide() {
  const QString path = guidePath();
  if (path.isEmpty()) return false;
  mBrowser->setSource(QUrl::fromLocalFile(path));
  show();
  // show() alone can leave a window that is already open behind the others.
  raise();
  activateWindow();
  return true;
}

}  // namespace vt
