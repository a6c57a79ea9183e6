// The batch processor's watermark on the canvas image.
#include <QFile>

#include "canvas/VTCanvas.h"
#include "panels/Watermark.h"
#include "platform/codecs/Codecs.h"

namespace vt {

bool VTCanvas::placeWatermark(const QString& path, PointF point, double alpha) {
  if (!mBitmapRep || mBitmapRep->empty()) return false;
  const codecs::DecodeResult mark = codecs::decodeFile(QFile::encodeName(path).toStdString());
  if (!mark.ok()) return false;
  drawWatermark(*mBitmapRep, *mark.bitmap, point, alpha);
  update();
  return true;
}

}  // namespace vt
