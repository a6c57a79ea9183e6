// Thumbnails of pictures in the desktop's shared cache, as the freedesktop
// thumbnail specification lays it out: $XDG_CACHE_HOME/thumbnails/normal
// (128 px) and large (256 px), one PNG per file named after the MD5 of its
// URI, carrying Thumb::URI and Thumb::MTime, so file managers and the editor
// make each thumbnail once. Safe to call from any thread.
#pragma once
#include <QImage>
#include <QString>

namespace vt::thumbnails {

enum class Size { Normal = 128, Large = 256 };

// The cache file for path (made absolute), whether or not it exists.
QString cacheFileFor(const QString& path, Size size = Size::Normal);

// The cached thumbnail when it is there and still matches the file (its URI
// and modification time); a null image otherwise.
QImage cached(const QString& path, Size size = Size::Normal);

// The cached thumbnail, or a new one made from the picture (at most size
// pixels on its long side) and stored in the cache. Null when the file is
// not a picture we read; nothing is stored then.
QImage thumbnailFor(const QString& path, Size size = Size::Normal);

}  // namespace vt::thumbnails
