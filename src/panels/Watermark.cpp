/*
 * Blends the whole of one bitmap over another, unscaled, through a y-up DrawContext; an empty
 * image or mark leaves the target as it was.
 */
#include "panels/Watermark.h"

#include "platform/DrawContext.h"

namespace vt {

void drawWatermark(Bitmap& image, const Bitmap& mark, PointF point, double alpha) {
  if (image.empty() || mark.empty()) return;
  const double w = mark.width(), h = mark.height();
  DrawContext context(image, YAxis::UpFlipped);
  context.setCompositeOp(CompositeOp::SourceOver);
  context.setOpacity(alpha);
  context.drawImage(mark, {0, 0, w, h}, {point.x, point.y, w, h});
}

}  // namespace vt
