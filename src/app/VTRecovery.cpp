/*
 * Finds work left in the undo folders of ended processes and offers it to the user.
 * collectRecoverableWork sorts each stale folder through workIn into work to offer, nothing to
 * keep, or unreadable, and deletes folders of the second kind as it goes. offerRecovery then takes
 * the resulting list, asks about each entry and hands the first one restored to the canvas. The
 * folders on disk are the shared state, so the list describes them as they were when collected.
 */
#include "app/VTRecovery.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

#include "document/DocumentInfo.h"
#include "canvas/VTCanvas.h"
#include "platform/AtomicFileWriter.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "undo/SnapshotStore.h"

namespace vt {

namespace {

QString pictureName(const QString& path) { return path.isEmpty() ? QString("Untitled") : QFileInfo(path).fileName(); }

// Tells a folder with damaged snapshots from one without any: the first must be kept, the second
// may be removed.
bool holdsSnapshotFiles(const QString& folder) {
  const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  return std::any_of(names.begin(), names.end(),
                     [](const QString& name) { return isSnapshotFileName(QFile::encodeName(name).toStdString()); });
}

// The newest readable snapshot at or below `position`, or the newest of all
// when none is (the info may be damaged, or newer than the last snapshot).
int newestAtOrBelow(const std::vector<int>& readable, int position) {
  // Needs a non-empty list in ascending order. For {2, 5, 9}, position 7 gives 5 and position 9
  // gives 9; position 1 has nothing at or below it and gives 9.
  auto at = std::upper_bound(readable.begin(), readable.end(), position);
  return at == readable.begin() ? readable.back() : *std::prev(at);
}

// A save writes ".NAME.vantelo-save-XXXXXX" beside the picture and renames
// it over the picture at its end; one that ended with the process left it.
void removeInterruptedSaves(const QString& picturePath) {
  if (picturePath.isEmpty()) return;
  const QFileInfo picture(picturePath);
  // The file name is escaped so that its dots and brackets match literally, and the anchors keep
  // longer names that merely contain the pattern from matching.
  const QRegularExpression temporary("^\\." + QRegularExpression::escape(picture.fileName()) +
                                     QRegularExpression::escape(kSaveTempMark) + "[A-Za-z0-9]{6}$");
  QDir folder(picture.absolutePath());
  // The temporary names begin with a dot, so they are listed only with QDir::Hidden.
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (!temporary.match(name).hasMatch()) continue;
    const QString path = folder.filePath(name);
    struct stat info{};
    // Only a plain file of ours: never a link, never someone else's.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::getuid())
      continue;
    VT_LOG("recovery: removing %s, left by an interrupted save", qPrintable(path));
    QFile::remove(path);
  }
}

enum class Found { Work, Nothing, Unreadable };

// Fills *work only when it returns Found::Work. A missing or unreadable info does not stop
// recovery: the newest snapshot is then offered, without a picture path.
Found workIn(const QString& folder, RecoverableWork* work) {
  const std::optional<DocumentInfo> info = DocumentInfo::read(folder);
  // Runs before the snapshots are judged, because the caller may remove the folder, and with it
  // the info that names the picture.
  if (info) removeInterruptedSaves(info->picturePath);
  const std::vector<int> readable = SnapshotStore::readableSnapshots(QFile::encodeName(folder).toStdString());
  if (readable.empty()) return holdsSnapshotFiles(folder) ? Found::Unreadable : Found::Nothing;
  const int chosen = newestAtOrBelow(readable, info ? info->position : std::numeric_limits<int>::max());
  const bool fileChanged = info && info->pictureChangedSinceStamp();
  // The picture's file holds that snapshot: nothing would be lost.
  if (info && chosen == info->savedPosition && !fileChanged) return Found::Nothing;
  // Catches the case where the chosen snapshot is not the saved one yet nothing is lost. If 4 was
  // shown and saved but can no longer be read, chosen is 3; the unchanged file still holds 4, so
  // there is no need to offer 3.
  if (info && !info->unsaved && !fileChanged && QFileInfo::exists(info->picturePath)) return Found::Nothing;

  const std::string index = SnapshotStore(QFile::encodeName(folder).toStdString()).indexPath(chosen);
  work->folder = folder;
  work->picturePath = info ? info->picturePath : QString();
  work->snapshot = chosen;
  work->time = QFileInfo(QFile::decodeName(index.c_str())).lastModified();
  // A file changed since its stamp no longer counts as holding any snapshot, so the position
  // becomes -2.
  work->savedPosition = info && !fileChanged ? info->savedPosition : -2;
  work->fileChanged = fileChanged;
  return Found::Work;
}

}  // namespace

std::vector<RecoverableWork> collectRecoverableWork() {
  std::vector<RecoverableWork> found;
  for (const QString& folder : paths::staleUndoFolders()) {
    RecoverableWork work;
    switch (workIn(folder, &work)) {
      case Found::Work: found.push_back(work); break;
      // The removal is final, so workIn must answer Nothing only when the folder holds no work
      // worth offering.
      case Found::Nothing: paths::removeFolder(folder); break;
      case Found::Unreadable: VT_LOG("recovery: no snapshot of %s can be read; kept", qPrintable(folder)); break;
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.time > b.time; });
  return found;
}

QString recoveryQuestion(const RecoverableWork& work) {
  // Both values go into one arg call, which replaces them in a single pass; with chained calls, a
  // "%2" inside a picture name would be replaced by the time.
  QString question = QString("Vantelo did not quit normally. Recover the picture %1 from %2?")
                         .arg(pictureName(work.picturePath), QLocale::system().toString(work.time, QLocale::ShortFormat));
  if (work.fileChanged) question += " The file has changed since then.";
  return question;
}

bool offerRecovery(VTCanvas& canvas, const std::vector<RecoverableWork>& work) {
  for (const RecoverableWork& w : work) {
    Alert question{recoveryQuestion(w), QString(), {"Recover", "Discard"}};
    question.cancelButton = 0;  // Escape keeps the work: only Discard throws it away
    // The answer is the button's index: 0 is Recover, and anything else deletes the folder.
    if (Ui::current().alert(question) != 0) {
      paths::removeFolder(w.folder);
      continue;
    }
    // A snapshot whose tiles cannot be decoded gives way to an older one.
    const std::string folder = QFile::encodeName(w.folder).toStdString();
    std::vector<int> readable = SnapshotStore::readableSnapshots(folder);
    // Drops the snapshots newer than the chosen one. With {1, 3, 4, 7} and snapshot 4, the loop
    // below tries 4, then 3, then 1, and stops at the first that decodes.
    readable.erase(std::upper_bound(readable.begin(), readable.end(), w.snapshot), readable.end());
    SnapshotStore::Restore restored;
    int snapshot = -1;
    for (auto k = readable.rbegin(); k != readable.rend() && !restored.ok(); ++k) {
      restored = SnapshotStore::readFolderSnapshot(folder, *k);
      if (restored.ok()) snapshot = *k;
      else VT_LOG("recovery: snapshot %d of %s cannot be read", *k, qPrintable(w.folder));
    }
    if (!restored.ok()) {
      // Even the oldest candidate failed. The folder is left in place and the next entry is asked
      // about.
      Ui::current().alert(AlertKind::Critical, QString("The picture %1 could not be recovered.").arg(pictureName(w.picturePath)),
                          QString("Its snapshots are damaged. They are kept in %1.").arg(w.folder));
      continue;
    }
    // Returning here leaves the remaining folders untouched, so a later collection can find them.
    // The canvas gets the number of the snapshot actually read, which may be lower than
    // w.snapshot, and its result becomes the answer.
    return canvas.recoverHistory(w.folder, snapshot, std::move(restored.bitmap), w.picturePath, w.savedPosition);
  }
  return false;
}

}  // namespace vt
