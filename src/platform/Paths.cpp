/*
 * Works out where the editor keeps its files and manages the undo folders on disk. Each undo
 * folder records the pid of its process, and a later run finds the folders whose process is gone
 * and removes them. Making and searching share the same parent folder and name prefix, so both
 * must change together.
 */
#include "platform/Paths.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>

namespace vt::paths {

namespace {
const char* kUndoPrefix = "Vantelo Undo Support.";
const char* kOwnerFile = "owner.pid";

// Snapshots are whole pictures, and a long session makes many: they belong
// on disk, not in the small RAM-backed runtime folder.
QString undoParent() {
  // An empty location or a failed mkpath falls through to the temp folder.
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!cache.isEmpty()) {
    const QString ours = cache + "/Vantelo";
    if (QDir().mkpath(ours)) return ours;
  }
  return QDir::tempPath();
}

// Signal 0 delivers nothing and only checks that the process exists. EPERM means it does, but
// belongs to another user. Zero and negative pids would address process groups, so they are ruled
// out first.
bool processAlive(qint64 pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }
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
  // mid(1) keeps the slash, so "~/a" becomes home + "/a". A form such as "~name/a" is returned
  // unchanged.
  if (path.startsWith("~/")) return home() + path.mid(1);
  return path;
}

QString makePrivateUndoFolder() {
  // mkdtemp replaces the six X's in place, so it needs this writable byte array, which afterwards
  // holds the real name.
  QByteArray templ = QFile::encodeName(undoParent() + "/" + kUndoPrefix + "XXXXXX");
  if (!::mkdtemp(templ.data())) return {};  // mkdtemp makes it with mode 0700
  const QString folder = QFile::decodeName(templ);
  QFile owner(folder + "/" + kOwnerFile);
  if (owner.open(QIODevice::WriteOnly)) owner.write(QByteArray::number(static_cast<qint64>(::getpid())));
  return folder;
}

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
    QFile owner(info.absoluteFilePath() + "/" + kOwnerFile);
    // A missing, empty or unreadable owner file leaves 0 here, which processAlive reports as
    // ended, so the folder counts as stale. A pid since taken by another process keeps its folder
    // off the list.
    qint64 pid = 0;
    if (owner.open(QIODevice::ReadOnly)) pid = owner.readAll().trimmed().toLongLong();
    if (pid == ::getpid() || processAlive(pid)) continue;
    stale << info.absoluteFilePath();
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
  // QDir treats an empty path as the current directory, so without this check its whole content
  // would be deleted.
  if (path.isEmpty()) return false;
  return QDir(path).removeRecursively();
}

QString extensionOf(const QString& name) {
  const int dot = name.lastIndexOf('.');
  // "a.tar.gz" gives "gz". Requiring dot > 0 covers both a name without a dot (-1) and one that
  // starts with its only dot (0).
  return dot > 0 ? name.mid(dot + 1) : QString();
}

QString stemOf(const QString& name) {
  const int dot = name.lastIndexOf('.');
  return dot > 0 ? name.left(dot) : name;
}

bool isPlainFileName(const QString& name) {
  // A file name ends at a NUL character for the system, so one inside the text would cut the name
  // short.
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

}  // namespace vt::paths
