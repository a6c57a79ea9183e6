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
  // An empty location or a failed mkpath falls through to the temp folder.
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
  // mid(1) keeps the slash, so "~/a" becomes home + "/a". A form such as "~name/a" is returned
  // unchanged.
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
  // "a.tar.gz" gives "gz". Requiring dot > 0 covers both a name without a dot (-1) and one that
  // starts with its only dot (0).
  return dot > 0 ? name.mid(dot + 1) : QString();
}

QString stemOf(const QString& name) {
  const int dot = name.lastIndexOf('.');
  return dot > 0 ? name.left(dot) : name;
}

namespace {

constexpr char16_t kKeptByte = 0xDC00;  // + the byte, for bytes 0x80 ... 0xFF

bool isKeptByte(char16_t c) { return c >= kKeptByte + 0x80 && c <= kKeptByte + 0xFF; }

// The length of the valid UTF-8 sequence at bytes[i], or 0.
int validSequenceAt(const QByteArray& bytes, qsizetype i) {
  const auto b = [&](qsizetype k) { return static_cast<uint8_t>(bytes[k]); };
  const uint8_t lead = b(i);
  int length = 0;
  uint32_t minimum = 0, code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, minimum = 0x80, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, minimum = 0x800, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, minimum = 0x10000, code = lead & 0x07;
  else return 0;
  if (i + length > bytes.size()) return 0;
  for (int k = 1; k < length; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(i + k) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

QString decodeName(const QByteArray& bytes) {
  QString name;
  name.reserve(bytes.size());
  qsizetype i = 0, run = 0;  // [run, i): valid UTF-8 not yet decoded
  auto flush = [&] {
    if (i > run) name += QString::fromUtf8(bytes.constData() + run, i - run);
  };
  while (i < bytes.size()) {
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    if (const int length = validSequenceAt(bytes, i)) {
      i += length;
      continue;
    }
    flush();
    name += QChar(char16_t(kKeptByte + byte));
    run = ++i;
  }
  flush();
  return name;
}

QByteArray encodeName(const QString& name) {
  bool kept = false;
  for (const QChar c : name) kept = kept || isKeptByte(c.unicode());
  if (!kept) return name.toUtf8();
  QByteArray bytes;
  qsizetype run = 0;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    // A low surrogate after a high one is half of a real character.
    if (!isKeptByte(c) || (i > 0 && name[i - 1].isHighSurrogate())) continue;
    bytes += name.mid(run, i - run).toUtf8();
    bytes += char(c - kKeptByte);
    run = i + 1;
  }
  return bytes + name.mid(run).toUtf8();
}

QString displayName(const QString& name) {
  QString shown = name;
  for (qsizetype i = 0; i < shown.size(); ++i)
    if (isKeptByte(shown[i].unicode()) && !(i > 0 && shown[i - 1].isHighSurrogate())) shown[i] = QChar(0xFFFD);
  return shown;
}

bool isPlainFileName(const QString& name) {
  // A file name ends at a NUL character for the system, so one inside the text would cut the name
  // short.
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

}  // namespace vt::paths
