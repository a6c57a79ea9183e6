#include "panels/Aliases.h"

#include <QFile>
#include <QFileInfo>

namespace vt {

namespace {
// The kernel gives up on longer chains too; a loop never ends otherwise.
constexpr int kMaxLinkHops = 40;
}  // namespace

QString resolveAlias(const QString& path) {
  QString current = path;
  if (!QFileInfo(current).isSymLink()) return {};
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const QFileInfo link(current);
    if (!link.isSymLink()) return link.exists() ? link.absoluteFilePath() : QString();
    current = link.symLinkTarget();  // absolute, a relative target taken from the link's folder
    if (current.isEmpty()) return {};
  }
  return {};
}

bool makeAlias(const QString& target, const QString& folder, const QString& name) {
  const QString entry = folder + "/" + name;
  if (QFileInfo(entry).exists() || QFileInfo(entry).isSymLink()) return false;
  return QFile::link(QFileInfo(target).absoluteFilePath(), entry);
}

}  // namespace vt
