// Turns decoded pixels upright for the eight EXIF/TIFF orientations, so a
// camera's portrait photo opens standing up.
#include <algorithm>
#include <utility>

#include "platform/codecs/CodecsInternal.h"

namespace vt::codecs::detail {

namespace {

uint32_t* wordRow(Bitmap& bitmap, int y) { return reinterpret_cast<uint32_t*>(bitmap.row(y)); }

void mirrorRows(Bitmap& bitmap) {
  for (int y = 0; y < bitmap.height(); ++y) std::reverse(wordRow(bitmap, y), wordRow(bitmap, y) + bitmap.width());
}

void flipVertically(Bitmap& bitmap) {
  for (int top = 0, bottom = bitmap.height() - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(wordRow(bitmap, top), wordRow(bitmap, top) + bitmap.width(), wordRow(bitmap, bottom));
}

// Orientations 5..8 store the picture on its side: output pixel (x, y) comes
// from stored pixel (sx, sy) = (y or W-1-y, x or H-1-x). Copied in square
// tiles so that both the reads and the writes stay in cache.
std::unique_ptr<Bitmap> transposed(const Bitmap& stored, int orientation, std::string* error) {
  auto out = Bitmap::create(stored.height(), stored.width(), error);
  if (!out) return nullptr;
  const bool mirrorX = orientation == 7 || orientation == 8;  // sx = W-1-y
  const bool mirrorY = orientation == 6 || orientation == 7;  // sy = H-1-x
  const int storedW = stored.width(), storedH = stored.height();
  constexpr int kTile = 64;
  for (int y0 = 0; y0 < out->height(); y0 += kTile) {
    const int y1 = std::min(y0 + kTile, out->height());
    for (int x0 = 0; x0 < out->width(); x0 += kTile) {
      const int x1 = std::min(x0 + kTile, out->width());
      for (int y = y0; y < y1; ++y) {
        const int sx = mirrorX ? storedW - 1 - y : y;
        uint32_t* dst = wordRow(*out, y);
        for (int x = x0; x < x1; ++x) {
          const int sy = mirrorY ? storedH - 1 - x : x;
          dst[x] = reinterpret_cast<const uint32_t*>(stored.row(sy))[sx];
        }
      }
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<Bitmap> applyOrientation(std::unique_ptr<Bitmap> bitmap, int orientation, std::string* error) {
  if (!bitmap) return bitmap;
  switch (orientation) {
    case 2: mirrorRows(*bitmap); break;
    case 3:
      mirrorRows(*bitmap);
      flipVertically(*bitmap);
      break;
    case 4: flipVertically(*bitmap); break;
    case 5:
    case 6:
    case 7:
    case 8: {
      auto upright = transposed(*bitmap, orientation, error);
      if (error && !upright) *error = "The picture cannot be turned upright: " + *error;
      return upright;
    }
    default: break;  // 1, or a value no camera writes: leave as stored
  }
  return bitmap;
}

}  // namespace vt::codecs::detail
