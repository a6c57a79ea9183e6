// The paint bucket: fills the 4-connected region of similar colour around a
// pixel with the paint colour, run by run, staying inside the selection.
#pragma once
#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Geometry.h"

namespace vt {

enum class FillResult {
  Filled,        // ran to the end (with tolerance 0 that fills nothing)
  SameColor,     // the paint colour is similar to the clicked one: beep, nothing changed
  StackFull,     // memory for the pending runs ran out: the region is filled only partly
  OutsideImage,  // the point is not on a pixel of the image: nothing changed
};

// Fills from the pixel (trunc(point.x), trunc(point.y)). `selectionMask` is the
// W x H selection mask (0 = selected) when there is a selection, else null; with
// a mask only pixels whose byte is exactly 0 are filled. The tolerance is
// refreshed from `toleranceSlider` once, at the start.
FillResult floodFillScanlineStackFast(const BitmapView& image, const uint8_t* selectionMask, PointF point,
                                      const Color& paint, double toleranceSlider);

// The word the fill writes: the paint colour premultiplied by its alpha, as the
// buffer stores colour, then packed. Equal to pixelWordOfColor for opaque paint.
uint32_t fillWordOfColor(const Color& paint);

}  // namespace vt
