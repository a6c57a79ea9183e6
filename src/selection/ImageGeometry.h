// Whole-image geometry: quarter turns, flips, crop and resize. Each builds a
// new zero-filled bitmap and fills it from the old one by a fixed pixel rule;
// the canvas installs the result. Null when the new bitmap cannot be had.
#pragma once
#include <memory>

#include "platform/Bitmap.h"
#include "platform/Geometry.h"

namespace vt {

// H x W; new (x, y) takes old (y, H - 1 - x): the old left column, read
// from the bottom up, becomes the top row.
std::unique_ptr<Bitmap> rotateCW(const BitmapView& src);

// H x W; new (x, y) takes old (W - 1 - y, x).
std::unique_ptr<Bitmap> rotateCCW(const BitmapView& src);

// Upside down: new (x, y) takes old (x, H - 1 - y).
std::unique_ptr<Bitmap> flipVertical(const BitmapView& src);

// Mirrored left to right: new (x, y) takes old (W - 1 - x, y).
std::unique_ptr<Bitmap> flipHorizontal(const BitmapView& src);

// Canvas size only: the old pixels stay at the top-left corner; a larger
// canvas gains transparent pixels on the right and at the bottom.
std::unique_ptr<Bitmap> resizeCanvas(const BitmapView& src, int width, int height);

// The new size is the requested one truncated to whole pixels. With scale
// the whole image is resampled to it, otherwise resizeCanvas.
std::unique_ptr<Bitmap> resizeImage(const BitmapView& src, SizeF size, bool scale);

// Crop refuses a rectangle narrower or lower than 4 pixels (4 itself is fine).
bool cropRectAllowed(const RectF& bounds);

// trunc(w) x trunc(h); new (x, y) takes old (b.x + x, b.y + y). A rectangle
// off the pixel grid is resampled; parts outside the old image stay transparent.
std::unique_ptr<Bitmap> cropToRect(const BitmapView& src, const RectF& bounds);

}  // namespace vt
