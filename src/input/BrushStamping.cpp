// Brush stroke arithmetic: constants, stamp corners, bounds and redraw rectangles.
#include "input/BrushStamping.h"

#include <algorithm>
#include <cmath>

namespace vt::brush {

StrokeConstants strokeConstants(double toolSize, double colorAlpha) {
  StrokeConstants k;
  k.size = std::max(1, static_cast<int>(toolSize));  // a tip of no pixels would paint nothing
  k.half = k.size / 2.0;
  k.pad = static_cast<int>(1 + k.size / 2.0);
  // std::lround rounds halves away from zero: 10 x 0.15 = 1.5 gives 2.
  k.step = std::max(1L, std::lround(toolSize * 0.15));
  k.opacity = colorAlpha * 0.7;
  return k;
}

PixelPoint stampCorner(double x, double y, double half) {
  return {static_cast<int>(x - half), static_cast<int>(y - half)};
}

StrokeBounds firstSegmentBounds(PointF p0, int pad) {
  const int reach = pad + 10;
  return {static_cast<int>(p0.x - reach), static_cast<int>(p0.y - reach), static_cast<int>(p0.x + reach),
          static_cast<int>(p0.y + reach)};
}

StrokeBounds widenedBounds(StrokeBounds b, PointF p0, PointF p1, int pad, int width, int height) {
  b.left = std::min({b.left, static_cast<int>(p0.x - pad), static_cast<int>(p1.x - pad)});
  b.right = std::max({b.right, static_cast<int>(p0.x + pad), static_cast<int>(p1.x + pad)});
  b.top = std::min({b.top, static_cast<int>(p0.y - pad), static_cast<int>(p1.y - pad)});
  b.bottom = std::max({b.bottom, static_cast<int>(p0.y + pad), static_cast<int>(p1.y + pad)});
  // A drag beyond the image's edges keeps the box on the image, both ends.
  b.left = std::clamp(b.left, 0, width);
  b.right = std::clamp(b.right, 0, width);
  b.top = std::clamp(b.top, 0, height);
  b.bottom = std::clamp(b.bottom, 0, height);
  return b;
}

RectF segmentRedrawRect(PointF p0, PointF p1, int pad, int height) {
  const double y0 = std::trunc(height - p0.y), y1 = std::trunc(height - p1.y);
  return {std::min(p0.x, p1.x) - pad, std::min(y0, y1) - pad, std::fabs(p1.x - p0.x) + 2 * pad,
          std::fabs(y1 - y0) + 2 * pad};
}

RectF segmentBitmapRect(PointF p0, PointF p1, int pad) {
  return {std::min(p0.x, p1.x) - pad, std::min(p0.y, p1.y) - pad, std::fabs(p1.x - p0.x) + 2 * pad,
          std::fabs(p1.y - p0.y) + 2 * pad};
}

}  // namespace vt::brush
