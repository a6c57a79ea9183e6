// Resampling of a rectangle of a bitmap to a new pixel size, for resize with
// scale and for crops off the pixel grid: separable Lanczos-3 on premultiplied
// samples, the kernel widened by the shrink factor so that shrinking does not alias.
#pragma once
#include <memory>

#include "platform/Bitmap.h"
#include "platform/Geometry.h"

namespace vt {

// The rectangle (in source pixels, fractional allowed) is mapped onto a
// dstW x dstH bitmap; destination pixel centres sample the rectangle evenly.
// Taps that would fall outside the source are dropped and the remaining
// weights renormalised, so edges neither darken nor smear. The rectangle must
// lie within the source, give or take half a pixel; null otherwise, or for an
// empty size or when memory runs out.
std::unique_ptr<Bitmap> resample(const BitmapView& src, const RectF& srcRect, int dstW, int dstH);

// The same into an existing view (dst.width x dst.height); false, leaving dst
// untouched, when the arguments are unusable.
bool resampleInto(const BitmapView& src, const RectF& srcRect, const BitmapView& dst);

}  // namespace vt
