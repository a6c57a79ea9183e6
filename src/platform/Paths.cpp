#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>

namespace vt::paths {

namespace {
const char* kUndoPrefix = "Vantelo Undo Support.";
// The owner of an undo folder holds an exclusive flock on this file for as
// long as it runs; the kernel lets go when the process ends, however it ends,
// so a reused process number can never pass for a live owner.
const char* kLockFile = "owner.lock";

// Snapshots are whole pictures, and a long session makes many: they belong
// on disk, not in the small RAM-backed runtime folder.
QString undoParent() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!cache.isEmpty()) {
    const QString ours = cache + "/Vantelo";
    if (QDir().mkpath(ours)) return ours;
  }
  return QDir::tempPath();
}

// The lock files this process holds open, by folder.
QMutex gLocksMutex;
QHash<QString, int> gHeldLocks;

// An open descriptor holding the folder's lock, or -1 when another process
// holds it or the file cannot be opened.
int lockFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder + "/" + kLockFile);
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool holdsLock(const QString& folder) {
  QMutexLocker locker(&gLocksMutex);
  return gHeldLocks.contains(folder);
}

void releaseLock(const QString& folder) {
  QMutexLocker locker(&gLocksMutex);
  const int fd = gHeldLocks.take(folder);
  if (fd > 0) ::close(fd);
}
}  // namespace

QString home() { return QDir::homePath(); }

QString picturesFolder() {
  QString p = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return p.isEmpty() ? home() + "/Pictures" : p;
}

QString imageLibraryFolder() { return picturesFolder() + "/Vantelo Image Library"; }

QString appDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Vantelo"; }
QString selectionsFolder() { return appDataFolder() + "/Selections"; }
QString watermarksFolder() { return appDataFolder() + "/Watermarks"; }
QString configFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Vantelo"; }
QString retinaModeFile() { return configFolder() + "/2xRetina.txt"; }
QString preferencesFile() { return configFolder() + "/Vantelo.conf"; }

QString expandTilde(const QString& path) {
  if (path == "~") return home();
  if (path.startsWith("~/")) return home() + path.mid(1);
  return path;
}

QString makePrivateUndoFolder() {
  QByteArray templ = QFile::encodeName(undoParent() + "/" + kUndoPrefix + "XXXXXX");
  if (!::mkdtemp(templ.data())) return {};  // mkdtemp makes it with mode 0700
  const QString folder = QFile::decodeName(templ);
  claimUndoFolder(folder);
  return folder;
}

bool claimUndoFolder(const QString& folder) {
  if (holdsLock(folder)) return true;
  const int fd = lockFolder(folder);
  if (fd < 0) return false;
  QMutexLocker locker(&gLocksMutex);
  gHeldLocks.insert(folder, fd);
  return true;
}

void releaseUndoFolder(const QString& folder) { releaseLock(folder); }

QStringList staleUndoFolders() {
  QStringList stale;
  QDir parent(undoParent());
  const auto entries = parent.entryInfoList({QString(kUndoPrefix) + "*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QFileInfo& info : entries) {
    struct stat st{};
    // Only folders that are really ours: a real folder (not a link) owned by us.
    if (::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid())
      continue;
    const QString folder = info.absoluteFilePath();
    if (holdsLock(folder)) continue;  // ours
    const int probe = lockFolder(folder);
    if (probe < 0) continue;  // a live owner holds it
    ::close(probe);
    stale << folder;
  }
  return stale;
}

int removeStaleUndoFolders() {
  int removed = 0;
  for (const QString& folder : staleUndoFolders())
    if (removeFolder(folder)) ++removed;
  return removed;
}

bool removeFolder(const QString& path) {
  if (path.isEmpty()) return false;
  const bool removed = QDir(path).removeRecursively();
  releaseLock(path);
  return removed;
}

QString extensionOf(const QString& name) {
  const int dot = name.lastIndexOf('.');
  return dot > 0 ? name.mid(dot + 1) : QString();
}

QString stemOf(const QString& name) {
  const int dot = name.lastIndexOf('.');
  return dot > 0 ? name.left(dot) : name;
}

bool isPlainFileName(const QString& name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

}  // namespace vt::paths
