// The batch processor's watermark on the canvas image.
#include <QFile>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "panels/Watermark.h"
#include "platform/Paths.h"
#include "platform/codecs/Codecs.h"

namespace vt {

bool VTCanvas::placeWatermark(const QString& path, PointF point, double alpha) {
  if (!bitmap() || bitmap()->empty()) return false;
  const codecs::DecodeResult mark = codecs::decodeFile(paths::encodeName(path).toStdString());
  if (!mark.ok()) return false;
  // A job's change of the picture: it marks it, and the job's history takes it.
  document().edit(document().bounds(), "Watermark", [&] { drawWatermark(*bitmap(), *mark.bitmap, point, alpha); });
  return true;
}

}  // namespace vt
