// Gaussian blur and unsharp mask on premultiplied A,R,G,B bitmaps. The
// radius of both is the Gaussian's standard deviation in pixels; beyond the
// edges the border pixels are taken as repeated, so edges do not fade.
#pragma once
#include <memory>

#include "platform/Bitmap.h"

namespace vt {

// Up to this radius the kernel is the sampled Gaussian out to 3 sigma; above
// it three box blurs of matching variance stand in for it, at a cost that does
// not grow with the radius.
constexpr double kExactGaussianLimit = 10.0;

// Blurs all four premultiplied channels (alpha too: a blurred edge is soft).
// A radius of 0 or less copies. Null when memory runs out.
std::unique_ptr<Bitmap> gaussianBlur(const BitmapView& src, double radius);

// c' = c + intensity * (c - blur(c, radius)) for each premultiplied colour
// sample, clamped to [0, alpha]; alpha is kept. Null when memory runs out.
std::unique_ptr<Bitmap> unsharpMask(const BitmapView& src, double radius, double intensity);

}  // namespace vt
