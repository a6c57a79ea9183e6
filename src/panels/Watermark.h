// The batch's watermark: a picture drawn over an image at its own size, its
// lower-left corner at a point measured from the image's lower-left corner
// (y up), source-over at an overall opacity.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Geometry.h"

namespace vt {

void drawWatermark(Bitmap& image, const Bitmap& mark, PointF point, double alpha);

}  // namespace vt
