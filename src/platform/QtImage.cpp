/*
 * Copies pixels and outlines between the editor's own types and Qt's. Pixels go row by row through
 * one byte swap that serves both directions, since reversing four bytes twice restores them.
 * Outlines are translated element by element, and those coming from Qt are closed on the way.
 */
#include "platform/QtImage.h"

#include <bit>
#include <cstring>

namespace vt {

// Our memory order is A,R,G,B; Qt's premultiplied ARGB32 is one native word
// 0xAARRGGBB, which on a little-endian machine reads B,G,R,A in memory:
// the same four bytes in the opposite order.
static inline uint32_t swapOrder(uint32_t w) {
  // The bytes FF 11 22 33 (A,R,G,B) load as 0x332211FF on a little-endian machine, and the swap
  // gives Qt's 0xFF112233. A big-endian load has that order already.
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(w);
  return w;
}

QImage toQImage(const BitmapView& b) {
  if (b.empty()) return {};
  QImage image(b.width, b.height, QImage::Format_ARGB32_Premultiplied);
  // Each row is looked up on both sides, so the two buffers need not have the same row stride.
  for (int y = 0; y < b.height; ++y) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(b.row(y));
    uint32_t* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < b.width; ++x) dst[x] = swapOrder(src[x]);
  }
  return image;
}

std::unique_ptr<Bitmap> fromQImage(const QImage& source) {
  if (source.isNull()) return nullptr;
  // Whatever format comes in, the loop below needs one premultiplied 32-bit word per pixel.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  auto bitmap = Bitmap::create(image.width(), image.height());
  if (!bitmap) return nullptr;
  for (int y = 0; y < image.height(); ++y) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    uint32_t* dst = reinterpret_cast<uint32_t*>(bitmap->row(y));
    for (int x = 0; x < image.width(); ++x) dst[x] = swapOrder(src[x]);
  }
  return bitmap;
}

QPainterPath toQPainterPath(const Path& path, double s) {
  QPainterPath q;
  q.setFillRule(path.windingRule() == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  for (const auto& e : path.elements()) {
    switch (e.op) {
      case PathOp::MoveTo: q.moveTo(e.pts[0].x * s, e.pts[0].y * s); break;
      case PathOp::LineTo: q.lineTo(e.pts[0].x * s, e.pts[0].y * s); break;
      case PathOp::CurveTo:
        q.cubicTo(e.pts[0].x * s, e.pts[0].y * s, e.pts[1].x * s, e.pts[1].y * s, e.pts[2].x * s, e.pts[2].y * s);
        break;
      case PathOp::Close: q.closeSubpath(); break;
    }
  }
  return q;
}

Path fromQPainterPath(const QPainterPath& q) {
  Path p;
  p.setWindingRule(q.fillRule() == Qt::OddEvenFill ? WindingRule::EvenOdd : WindingRule::NonZero);
  for (int i = 0; i < q.elementCount(); ++i) {
    const QPainterPath::Element e = q.elementAt(i);
    switch (e.type) {
      case QPainterPath::MoveToElement:
        // Qt leaves subpaths open; ours are closed outlines.
        if (!p.isEmpty()) p.close();
        p.moveTo({e.x, e.y});
        break;
      case QPainterPath::LineToElement: p.lineTo({e.x, e.y}); break;
      case QPainterPath::CurveToElement: {
        // Qt stores a cubic as three elements in a row: this one holds the first control point,
        // the next two the second control and the end. Skipping them keeps the loop from reading
        // them as elements of their own.
        const auto c2 = q.elementAt(i + 1), end = q.elementAt(i + 2);
        p.curveTo({e.x, e.y}, {c2.x, c2.y}, {end.x, end.y});
        i += 2;
        break;
      }
      case QPainterPath::CurveToDataElement: break;
    }
  }
  // The loop closes a subpath only when the next one begins, so the last is closed here.
  if (!p.isEmpty()) p.close();
  return p;
}

}  // namespace vt
