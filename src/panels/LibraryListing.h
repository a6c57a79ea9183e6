// What the image library window shows: the entries of the library folder and
// the text of each column, read from the folder on every reload.
#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace vt {

// The column identifiers, in the order the window shows them.
inline const QStringList& libraryColumns() {
  static const QStringList columns = {"FILE_NAME", "KIND", "SIZE", "DIMENSIONS", "MODIFIED", "PATH"};
  return columns;
}

// A folder listing in the order the file system returns it (hidden entries
// and dangling links included), without a leading ".DS_Store".
QStringList libraryEntries(const QString& folder);
// The ".DS_Store" rule alone: only a first entry of that name is dropped.
QStringList withoutLeadingDSStore(QStringList listing);

// One table row; entryPath is the library entry, target the picture it
// stands for (the entry itself unless it is an alias).
struct LibraryRow {
  QString entryName, entryPath, target;
  bool alias = false;
  qint64 size = 0;
  int pixelWidth = 0, pixelHeight = 0;
  QDateTime modified;
};
LibraryRow libraryRow(const QString& folder, const QString& entryName);
// The text of a column; "NULL" for an identifier we do not know.
QString libraryColumnText(const LibraryRow& row, const QString& identifier);

// Column texts on their own.
QString sizeColumnText(qint64 bytes);
QString kindColumnText(const QString& entryName);
QString dimensionsColumnText(int width, int height);
QString modifiedColumnText(const QDateTime& time);

// Of the dropped files, those whose extension is exactly "tiff" or "jpg", or
// the lower-case extension of a HEIF, AVIF, WebP or JPEG XL picture.
QStringList droppableFiles(const QStringList& paths);

// The path a rename gives: the typed name keeps the entry's own extension.
// Empty when the result could leave the library folder.
QString renamedEntryPath(const QString& folder, const QString& entryName, const QString& typedName);

}  // namespace vt
