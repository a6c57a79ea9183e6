#include "panels/Aliases.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Paths.h"

namespace vt {

namespace {
// The kernel gives up on longer chains too; a loop never ends otherwise.
constexpr int kMaxLinkHops = 40;

// What stands at path: 'l' a link, 'o' anything else, 0 nothing.
char entryType(const QString& path) {
  struct stat st {};
  if (::lstat(paths::encodeName(path).constData(), &st) != 0) return 0;
  return S_ISLNK(st.st_mode) ? 'l' : 'o';
}

// The link's target as an absolute path, a relative one taken from the link's folder.
QString linkTarget(const QString& link) {
  char buffer[4096];
  const ssize_t n = ::readlink(paths::encodeName(link).constData(), buffer, sizeof buffer);
  if (n <= 0 || n == ssize_t(sizeof buffer)) return {};
  const QString target = paths::decodeName(QByteArray(buffer, int(n)));
  if (target.startsWith('/')) return QDir::cleanPath(target);
  const QString folder = link.left(link.lastIndexOf('/'));
  return QDir::cleanPath((folder.isEmpty() ? QDir::currentPath() : folder) + "/" + target);
}

}  // namespace

QString resolveAlias(const QString& path) {
  if (entryType(path) != 'l') return {};
  QString current = QFileInfo(path).isRelative() ? QDir::current().absoluteFilePath(path) : path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    switch (entryType(current)) {
      case 0: return {};          // dangling
      case 'o': return current;   // the picture at the end of the chain
      default: current = linkTarget(current);
    }
    if (current.isEmpty()) return {};
  }
  return {};
}

bool makeAlias(const QString& target, const QString& folder, const QString& name) {
  const QString entry = folder + "/" + name;
  if (entryType(entry) != 0) return false;
  const QString absolute = target.startsWith('/') ? target : QDir::current().absoluteFilePath(target);
  return ::symlink(paths::encodeName(absolute).constData(), paths::encodeName(entry).constData()) == 0;
}

}  // namespace vt
