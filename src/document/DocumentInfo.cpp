#include "document/DocumentInfo.h"

#include "platform/AtomicFileWriter.h"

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

// Written through the one atomic writer: a reader finds the old info or the
// new, never half of one, and a power cut leaves one that was flushed.
bool DocumentInfo::write(const QString& folder, const QByteArray& encoded) {
  const std::string target = QFile::encodeName(folder + "/" + kFileName).toStdString();
  return writeFileAtomically(target, reinterpret_cast<const uint8_t*>(encoded.constData()),
                             static_cast<size_t>(encoded.size()))
      .ok;
}

std::optional<DocumentInfo> DocumentInfo::read(const QString& folder) {
  QFile file(folder + "/" + kFileName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return decode(file.read(64 * 1024));
}

}  // namespace vt
