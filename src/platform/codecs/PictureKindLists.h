// The kind table's lists in Qt's terms, for panels, drops and menus.
#pragma once
#include <QString>
#include <QStringList>

#include "platform/codecs/PictureKinds.h"

namespace vt::codecs {

// Every extension of every kind we read, lower case ("tiff", "heic", ...).
inline QStringList readableExtensionList() {
  QStringList list;
  for (const std::string& e : readableExtensions()) list << QString::fromStdString(e);
  return list;
}

// The kind a file name's extension stands for, in any letter case.
inline FileKind kindOfFileName(const QString& name) {
  const int dot = name.lastIndexOf('.');
  if (dot <= 0 || name.lastIndexOf('/') > dot) return FileKind::Unknown;
  return kindOfExtension(name.mid(dot + 1).toStdString());
}

}  // namespace vt::codecs
