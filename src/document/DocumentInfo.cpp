#include "document/DocumentInfo.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace vt {

QByteArray DocumentInfo::encode() const {
  QJsonObject o;
  o["picture"] = picturePath;
  o["unsaved"] = unsaved;
  o["position"] = position;
  o["savedPosition"] = savedPosition;
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<DocumentInfo> DocumentInfo::decode(const QByteArray& bytes) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  if (!o["picture"].isString() || !o["unsaved"].isBool() || !o["position"].isDouble() ||
      !o["savedPosition"].isDouble())
    return std::nullopt;
  DocumentInfo info;
  info.picturePath = o["picture"].toString();
  info.unsaved = o["unsaved"].toBool();
  info.position = o["position"].toInt(-1);
  info.savedPosition = o["savedPosition"].toInt(-2);
  return info;
}

// Replaced through a rename, so a reader finds the old info or the new,
// never half of one. Not synced to the disk: it is written on the main thread
// after most changes, and it guards against the editor ending, as do the
// snapshots beside it, which are not synced either.
bool DocumentInfo::write(const QString& folder, const QByteArray& encoded) {
  const QString target = folder + "/" + kFileName;
  const QString part = target + ".part";
  QFile file(part);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool written = file.write(encoded) == encoded.size() && file.flush();
  file.close();
  if (written && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0)
    return true;
  QFile::remove(part);
  return false;
}

std::optional<DocumentInfo> DocumentInfo::read(const QString& folder) {
  QFile file(folder + "/" + kFileName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return decode(file.read(64 * 1024));
}

}  // namespace vt
