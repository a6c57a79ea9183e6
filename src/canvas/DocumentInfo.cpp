#include "canvas/DocumentInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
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
  if (fileModified >= 0) {
    o["fileModified"] = double(fileModified);
    o["fileSize"] = double(fileSize);
  }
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
  // A number outside the range of positions is no position: it points past
  // every snapshot, and the reader falls back to the newest one there is.
  info.position = o["position"].toInt(std::numeric_limits<int>::max());
  info.savedPosition = o["savedPosition"].toInt(-2);
  if (o["fileModified"].isDouble() && o["fileSize"].isDouble()) {
    info.fileModified = qint64(o["fileModified"].toDouble());
    info.fileSize = qint64(o["fileSize"].toDouble());
  }
  return info;
}

void DocumentInfo::stampPicture() {
  const QFileInfo file(picturePath);
  if (picturePath.isEmpty() || !file.exists()) {
    fileModified = fileSize = -1;
    return;
  }
  fileModified = file.lastModified().toMSecsSinceEpoch();
  fileSize = file.size();
}

bool DocumentInfo::pictureChangedSinceStamp() const {
  if (fileModified < 0 || picturePath.isEmpty()) return false;
  const QFileInfo file(picturePath);
  return !file.exists() || file.lastModified().toMSecsSinceEpoch() != fileModified || file.size() != fileSize;
}

// Replaced through a rename, so a reader finds the old info or the new,
// never half of one; flushed to the disk (file and folder) before it counts,
// so a power cut leaves one that can be read.
bool DocumentInfo::write(const QString& folder, const QByteArray& encoded) {
  const QString target = folder + "/" + kFileName;
  const QString part = target + ".part";
  QFile file(part);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool written = file.write(encoded) == encoded.size() && file.flush() && ::fsync(file.handle()) == 0;
  file.close();
  if (written && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0) {
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    return synced;
  }
  QFile::remove(part);
  return false;
}

std::optional<DocumentInfo> DocumentInfo::read(const QString& folder) {
  QFile file(folder + "/" + kFileName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return decode(file.read(64 * 1024));
}

}  // namespace vt
