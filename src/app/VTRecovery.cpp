#include "app/VTRecovery.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <optional>

#include "document/DocumentInfo.h"
#include "canvas/VTCanvas.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "undo/SnapshotStore.h"

namespace vt {

namespace {

QString pictureName(const QString& path) { return path.isEmpty() ? QString("Untitled") : QFileInfo(path).fileName(); }

// The snapshot that holds the work: the one shown when the process ended, or,
// when that one was still being written, the newest complete one before it.
std::optional<RecoverableWork> workIn(const QString& folder) {
  const std::optional<DocumentInfo> info = DocumentInfo::read(folder);
  if (!info || !info->unsaved) return std::nullopt;
  const SnapshotStore names(folder.toStdString());
  for (int k = info->position; k >= 0; --k) {
    const QFileInfo jpeg(QString::fromStdString(names.jpegPath(k)));
    if (!jpeg.exists() || !QFileInfo::exists(QString::fromStdString(names.rlePath(k)))) continue;
    if (k == info->savedPosition) return std::nullopt;  // that one is in the file
    RecoverableWork work{folder, info->picturePath, k, jpeg.lastModified()};
    // A file written after the snapshot (by another program) is newer work.
    const QFileInfo picture(info->picturePath);
    if (!info->picturePath.isEmpty() && picture.exists() && picture.lastModified() > work.time) return std::nullopt;
    return work;
  }
  return std::nullopt;
}

}  // namespace

std::vector<RecoverableWork> collectRecoverableWork() {
  std::vector<RecoverableWork> found;
  for (const QString& folder : paths::staleUndoFolders()) {
    if (auto work = workIn(folder))
      found.push_back(*work);
    else
      paths::removeFolder(folder);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.time > b.time; });
  return found;
}

QString recoveryQuestion(const RecoverableWork& work) {
  return QString("Vantelo did not quit normally. Recover the picture %1 from %2?")
      .arg(pictureName(work.picturePath), QLocale::system().toString(work.time, QLocale::ShortFormat));
}

bool offerRecovery(VTCanvas& canvas, const std::vector<RecoverableWork>& work) {
  for (const RecoverableWork& w : work) {
    Alert question{recoveryQuestion(w), QString(), {"Recover", "Discard"}};
    question.cancelButton = 0;  // Escape keeps the work: only Discard throws it away
    if (Ui::current().alert(question) != 0) {
      paths::removeFolder(w.folder);
      continue;
    }
    SnapshotStore::Restore restored = SnapshotStore::readFolderSnapshot(w.folder.toStdString(), w.snapshot);
    if (!restored.ok()) {
      VT_LOG("recovery: snapshot %d of %s cannot be read", w.snapshot, qPrintable(w.folder));
      Ui::current().alert(AlertKind::Critical, QString("The picture %1 could not be recovered.").arg(pictureName(w.picturePath)),
                          "Its snapshot is missing or damaged.");
      paths::removeFolder(w.folder);
      continue;
    }
    if (!canvas.recoverPicture(std::move(restored.bitmap), w.picturePath)) return false;
    paths::removeFolder(w.folder);
    return true;
  }
  return false;
}

}  // namespace vt
