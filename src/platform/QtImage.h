// Conversions between our A,R,G,B premultiplied buffers and Qt's images and paths.
#pragma once
#include <QImage>
#include <QPainterPath>
#include <memory>

#include "platform/Bitmap.h"
#include "platform/Path.h"

namespace vt {

// A QImage (Format_ARGB32_Premultiplied) with the same pixels.
QImage toQImage(const BitmapView& bitmap);
// Any QImage into a new buffer; null for a null image or a refused size.
std::unique_ptr<Bitmap> fromQImage(const QImage& image);

// The path as Qt draws it, every point multiplied by scale.
QPainterPath toQPainterPath(const Path& path, double scale = 1.0);
Path fromQPainterPath(const QPainterPath& path);

}  // namespace vt
