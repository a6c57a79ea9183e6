/*
 * Finds or makes the PNG thumbnail of a picture in a cache on disk, keyed by the file's URI.
 * thumbnailFor asks cached first; on a miss it decodes the picture, shrinks it and hands it to
 * store, which tags it with the URI and modification time that cached compares on a later call. No
 * state is held in memory between calls: the cache files are what callers share. A failure to
 * store is silent, as the caller gets its thumbnail all the same.
 */
#include "panels/Thumbnails.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <cstdio>

#include "platform/QtImage.h"
#include "platform/codecs/Codecs.h"

namespace vt::thumbnails {

namespace {

// Made absolute first, so a relative path and its absolute form share one thumbnail. The same text
// is hashed for the cache file's name and compared as Thumb::URI.
QString uriOf(const QString& path) {
  return QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
}

QString folderFor(Size size) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/thumbnails/" +
         (size == Size::Large ? "large" : "normal");
}

QString mtimeOf(const QFileInfo& info) {
  return QString::number(info.lastModified().toSecsSinceEpoch());
}

// The cache is private to the user: folders 0700, files 0600. The file is
// written beside its place and renamed into it, so a reader never sees half.
void store(const QImage& thumbnail, const QString& path, const QFileInfo& info, Size size) {
  const QString folder = folderFor(size);
  if (!QDir().mkpath(folder)) return;
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile::setPermissions(QFileInfo(folder).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QImage tagged = thumbnail;
  tagged.setText("Thumb::URI", uriOf(path));
  tagged.setText("Thumb::MTime", mtimeOf(info));
  tagged.setText("Thumb::Size", QString::number(info.size()));
  tagged.setText("Software", "Vantelo");
  // Created in the cache folder itself, so that the rename below stays within one file system and
  // replaces an older thumbnail in one step.
  QTemporaryFile temp(folder + "/.vantelo-XXXXXX.png");
  temp.setAutoRemove(true);
  if (!temp.open()) return;
  QImageWriter writer(&temp, "png");
  // The flush brings out a write error before the rename. On an early return the temporary file
  // removes itself.
  if (!writer.write(tagged) || !temp.flush()) return;
  temp.close();
  const QString target = cacheFileFor(path, size);
  if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) == 0)
    temp.setAutoRemove(false);
}

}  // namespace

QString cacheFileFor(const QString& path, Size size) {
  const QByteArray md5 = QCryptographicHash::hash(uriOf(path).toUtf8(), QCryptographicHash::Md5).toHex();
  return folderFor(size) + "/" + QString::fromLatin1(md5) + ".png";
}

QImage cached(const QString& path, Size size) {
  const QFileInfo info(path);
  if (!info.exists()) return {};
  QImageReader reader(cacheFileFor(path, size), "png");
  const QImage image = reader.read();
  // A mismatch in either tag counts as a miss; the thumbnail made next is renamed over the stale
  // one.
  if (image.isNull() || image.text("Thumb::URI") != uriOf(path) || image.text("Thumb::MTime") != mtimeOf(info))
    return {};
  return image;
}

QImage thumbnailFor(const QString& path, Size size) {
  if (QImage hit = cached(path, size); !hit.isNull()) return hit;
  const QFileInfo info(path);
  if (!info.isFile()) return {};
  const int side = int(size);
  codecs::DecodeOptions options;
  options.minWidth = options.minHeight = side;  // a JPEG decodes at the smallest scale that keeps this
  const codecs::DecodeResult decoded = codecs::decodeFile(QFile::encodeName(info.absoluteFilePath()).toStdString(), options);
  if (!decoded.ok()) return {};
  QImage picture = toQImage(decoded.bitmap->view());
  // At Normal, 4000 x 3000 becomes 128 x 96, while 100 x 80 keeps its size: nothing is enlarged.
  if (picture.width() > side || picture.height() > side)
    picture = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  else
    picture = picture.copy();  // the decoded bitmap goes away
  picture = picture.convertToFormat(QImage::Format_ARGB32);
  store(picture, path, info, size);
  return picture;
}

}  // namespace vt::thumbnails
