/*
 * Lists a library folder, gathers what one entry shows, and turns that into the text of each
 * column. libraryEntries gives the names; libraryRow takes one of them with the same folder,
 * follows an alias to its picture and fills a LibraryRow; libraryColumnText then words that row
 * one column at a time. Attributes that cannot be read stay zero or invalid, and the column texts
 * allow for it. droppableFiles and renamedEntryPath stand apart: they only judge and build names,
 * and neither copies nor renames a file.
 */
#include "panels/LibraryListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "panels/Aliases.h"
#include "platform/Paths.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/PictureKinds.h"

namespace vt {

using paths::extensionOf;
using paths::stemOf;

QStringList withoutLeadingDSStore(QStringList listing) {
  if (!listing.isEmpty() && listing.first() == ".DS_Store") listing.removeFirst();
  return listing;
}

QStringList libraryEntries(const QString& folder) {
  // Every entry, dangling links included (shown as plain files), with its
  // name as the file system has it, so that one that is not UTF-8 can be
  // opened, renamed and deleted too.
  QStringList names;
  // A folder that cannot be opened gives an empty list, not an error. Each name is copied at once,
  // as the next readdir may reuse its entry.
  if (DIR* dir = ::opendir(paths::encodeName(folder).constData())) {
    while (const dirent* entry = ::readdir(dir)) {
      const QByteArray name(entry->d_name);
      if (name != "." && name != "..") names << paths::decodeName(name);
    }
    ::closedir(dir);
  }
  return withoutLeadingDSStore(names);
}

LibraryRow libraryRow(const QString& folder, const QString& entryName) {
  LibraryRow row;
  row.entryName = entryName;
  row.entryPath = folder + "/" + entryName;
  row.target = resolveAlias(row.entryPath);
  row.alias = !row.target.isEmpty();
  // An empty answer from resolveAlias means no alias. With target set in both cases, the code
  // below reads it without asking which it was.
  if (!row.alias) row.target = row.entryPath;
  // The target's own attributes: a dangling link describes itself.
  struct stat st{};
  if (::lstat(paths::encodeName(row.target).constData(), &st) == 0) {
    row.size = st.st_size;
    row.modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
  }
  // A file whose dimensions cannot be read gets 0 x 0, whatever the call left behind, and so a
  // blank DIMENSIONS column.
  if (!codecs::readDimensions(paths::encodeName(row.target).toStdString(), &row.pixelWidth, &row.pixelHeight))
    row.pixelWidth = row.pixelHeight = 0;
  return row;
}

QString libraryColumnText(const LibraryRow& row, const QString& identifier) {
  if (identifier == "FILE_NAME") return paths::displayName(row.entryName) + (row.alias ? " \u2022" : "");
  if (identifier == "KIND") {
    // An alias may carry no extension of its own: the picture it stands for tells.
    const QString kind = kindColumnText(row.entryName);
    return kind.isEmpty() && row.alias ? kindColumnText(QFileInfo(row.target).fileName()) : kind;
  }
  if (identifier == "SIZE") return sizeColumnText(row.size);
  if (identifier == "DIMENSIONS") return dimensionsColumnText(row.pixelWidth, row.pixelHeight);
  if (identifier == "MODIFIED") return modifiedColumnText(row.modified);
  if (identifier == "PATH")
    return paths::displayName(row.alias ? row.target + " [alias \u2022]" : row.entryPath);
  return "NULL";
}

QString sizeColumnText(qint64 bytes) {
  // Single precision, as the byte count is shown rounded anyway.
  const float kb = static_cast<float>(bytes) * (1.0f / 1024.0f);
  // 2,048,000 bytes are exactly 2000 KB and stay in KB; 2,049,024 are 2001 KB, about 1.95 MB, and
  // read "2 MB". Below 512 bytes the text is "0 KB".
  if (kb > 2000.0f) return QString("%1 MB").arg(static_cast<qint64>(std::round(kb * (1.0f / 1024.0f))));
  return QString("%1 KB").arg(static_cast<qint64>(std::round(kb)));
}

QString kindColumnText(const QString& entryName) {
  // Every kind we read, by its extension in any letter case.
  const codecs::FileKind kind = codecs::kindOfExtension(extensionOf(entryName).toStdString());
  return kind == codecs::FileKind::Unknown ? QString() : QString::fromUtf8(codecs::kindName(kind));
}

QString dimensionsColumnText(int width, int height) {
  if (width == 0 || height == 0) return {};
  return QString("%1 x %2").arg(width).arg(height);
}

QString modifiedColumnText(const QDateTime& time) {
  // libraryRow leaves the time invalid when lstat fails; the column is then blank.
  if (!time.isValid()) return {};
  return time.toLocalTime().toString("HH:mm - dd/MM/yy");
}

QStringList droppableFiles(const QStringList& paths) {
  QStringList kept;
  for (const QString& path : paths) {
    const QString ext = extensionOf(QFileInfo(path).fileName());
    const codecs::FileKind kind = codecs::kindOfExtension(ext.toStdString());
    const bool newKind = kind == codecs::FileKind::Heif || kind == codecs::FileKind::Avif ||
                         kind == codecs::FileKind::Webp || kind == codecs::FileKind::Jxl;
    // Letter case counts here, unlike in the KIND column: "webp" is kept and "WEBP" is not.
    if (ext == "tiff" || ext == "jpg" || (newKind && ext == ext.toLower())) kept << path;
  }
  return kept;
}

QString renamedEntryPath(const QString& folder, const QString& entryName, const QString& typedName) {
  if (!paths::isPlainFileName(typedName)) return {};
  // The typed extension gives way to the entry's own: "sunset.png" typed for beach.jpg becomes
  // sunset.jpg.
  const QString ext = extensionOf(entryName);
  const QString name = ext.isEmpty() ? stemOf(typedName) : stemOf(typedName) + "." + ext;
  // Checked again because the name put together here need not be the one that was typed.
  if (!paths::isPlainFileName(name)) return {};
  return folder + "/" + name;
}

}  // namespace vt
