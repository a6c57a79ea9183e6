#include "document/DocumentInfo.h"

#include "platform/AtomicFileWriter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace vt {

QByteArray DocumentInfo::encode() const {
  QJsonObject o;
  o["picture"] = picturePath;
  o["unsaved"] = unsaved;
  o["position"] = position;
  o["savedPosition"] = savedPosition;
  if (fileModified >= 0) {
    // As text: nanoseconds since the epoch need more digits than a JSON number keeps.
    o["fileModified"] = QString::number(fileModified);
    o["fileSize"] = QString::number(fileSize);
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
  bool timeOk = false, sizeOk = false;
  const qint64 modified = o["fileModified"].toString().toLongLong(&timeOk);
  const qint64 size = o["fileSize"].toString().toLongLong(&sizeOk);
  if (timeOk && sizeOk && modified >= 0 && size >= 0) {
    info.fileModified = modified;
    info.fileSize = size;
  }
  return info;
}

namespace {
qint64 nanoseconds(const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }
}  // namespace

void DocumentInfo::setStamp(const FileStamp& stamp) {
  fileModified = stamp.exists ? nanoseconds(stamp.modified) : -1;
  fileSize = stamp.exists ? qint64(stamp.size) : -1;
}

void DocumentInfo::stampPicture() {
  setStamp(picturePath.isEmpty() ? FileStamp{} : fileStamp(QFile::encodeName(picturePath).toStdString()));
}

bool DocumentInfo::pictureChangedSinceStamp() const {
  if (fileModified < 0 || picturePath.isEmpty()) return false;
  const FileStamp now = fileStamp(QFile::encodeName(picturePath).toStdString());
  return !now.exists || nanoseconds(now.modified) != fileModified || qint64(now.size) != fileSize;
}

// Through the one file writer: replaced whole (a reader finds the old info
// or the new, never half of one) and flushed to the disk, file and folder,
// before it counts, so a power cut leaves one that can be read.
bool DocumentInfo::write(const QString& folder, const QByteArray& encoded) {
  const std::string target = QFile::encodeName(folder + "/" + kFileName).toStdString();
  return writeFileAtomically(target, reinterpret_cast<const uint8_t*>(encoded.constData()), size_t(encoded.size())).ok;
}

std::optional<DocumentInfo> DocumentInfo::read(const QString& folder) {
  QFile file(folder + "/" + kFileName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return decode(file.read(64 * 1024));
}

}  // namespace vt
