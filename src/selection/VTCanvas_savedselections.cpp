// Saved selections: the outline written to and read from a named file of the
// selections folder, the list of saved names, and deleting one.
#include <QDir>
#include <QFileInfo>

#include "canvas/VTCanvas.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "selection/SelectionFile.h"

namespace vt {

bool VTCanvas::saveSelection(const QString& path) {
  if (path.isEmpty() || !mSelectionPath) {
    Ui::current().beep();
    return false;
  }
  QString error;
  if (selectionfile::write(*mSelectionPath, path, &error)) return true;
  Ui::current().alert(AlertKind::Critical, "The selection could not be saved.",
                      QString("\u201C%1\u201D: %2").arg(QFileInfo(path).fileName(), error));
  return false;
}

bool VTCanvas::loadSelection(const QString& path) {
  if (path.isEmpty()) {
    Ui::current().beep();
    return false;
  }
  if (refuseWhileSmartFilling()) return false;
  QString error;
  std::optional<Path> outline = selectionfile::read(path, &error);
  // The current selection goes either way; a floating image is placed first.
  anchorFloatingFirst();
  selectNone();
  if (!outline) {
    VT_LOG("loadSelection: %s: %s", qPrintable(path), qPrintable(error));
    Ui::current().alert(AlertKind::Critical, "The selection could not be loaded.",
                        QString("\u201C%1\u201D: %2.").arg(QFileInfo(path).fileName(), error));
    return false;
  }
  mSelectionPath = std::move(outline);
  restartMarchingAnts();
  showSelectionInfo();
  update();
  return true;
}

bool VTCanvas::ensureSelectionsFolder() { return QDir().mkpath(paths::selectionsFolder()); }

QString VTCanvas::savedSelectionPath(const QString& name) {
  if (!paths::isPlainFileName(name)) return {};
  return paths::selectionsFolder() + "/" + name;
}

QStringList VTCanvas::savedSelectionNames() {
  QDir folder(paths::selectionsFolder());
  QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
  names.removeAll(".DS_Store");  // left behind by a copy from another desktop
  names.sort(Qt::CaseInsensitive);
  return names;
}

bool VTCanvas::deleteSavedSelection(const QString& name) {
  const QString path = savedSelectionPath(name);
  return !path.isEmpty() && QFile::exists(path) && QFile::remove(path);
}

}  // namespace vt
