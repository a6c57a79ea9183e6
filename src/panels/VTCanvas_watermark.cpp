// The batch processor's watermark: a picture drawn over the canvas image at
// its own size and an overall opacity.
#include <QFile>

#include "canvas/VTCanvas.h"
#include "platform/DrawContext.h"
#include "platform/codecs/Codecs.h"

namespace vt {

bool VTCanvas::placeWatermark(const QString& path, PointF point, double alpha) {
  if (!mBitmapRep || mBitmapRep->empty()) return false;
  const codecs::DecodeResult mark = codecs::decodeFile(QFile::encodeName(path).toStdString());
  if (!mark.ok()) return false;
  const double w = mark.bitmap->width(), h = mark.bitmap->height();
  // Bitmap coordinates: origin at the lower-left corner, y up.
  DrawContext context(*mBitmapRep, YAxis::UpFlipped);
  context.setCompositeOp(CompositeOp::SourceOver);
  context.setOpacity(alpha);
  context.drawImage(*mark.bitmap, {0, 0, w, h}, {point.x, point.y, w, h});
  update();
  return true;
}

}  // namespace vt
