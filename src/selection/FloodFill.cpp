// The paint bucket over raw buffers: the column scan with a region that tests
// pixel words (and the selection mask) and writes the paint word.
#include "selection/FloodFill.h"

#include <cstddef>
#include <cstring>

#include "selection/ColumnScan.h"
#include "selection/PixelAccess.h"

namespace vt {

namespace {

// Pixels similar to the reference word, inside the selection when kMasked.
template <bool kMasked>
class PaintRegion {
 public:
  struct At {
    uint8_t* pixel;
    const uint8_t* mask;
  };

  PaintRegion(const BitmapView& image, const uint8_t* mask, ColorWindow window, uint32_t paintWord)
      : mWindow(window), mPaintWord(paintWord), mPixels(image.data), mRowBytes(image.rowBytes),
        mMask(mask), mWidth(image.width) {}

  At at(uint32_t x, uint32_t y) const {
    return {mPixels + static_cast<ptrdiff_t>(y) * mRowBytes + 4 * static_cast<ptrdiff_t>(x),
            kMasked ? mMask + static_cast<ptrdiff_t>(y) * mWidth + x : nullptr};
  }
  bool inside(const At& a) const {
    if constexpr (kMasked) return (*a.mask == 0) & mWindow.containsAt(a.pixel);
    return mWindow.containsAt(a.pixel);
  }
  void mark(const At& a) const { std::memcpy(a.pixel, &mPaintWord, 4); }
#if defined(__SSE2__)
  unsigned insideWithNeighbours(const At& a) const {
    if constexpr (kMasked) return mWindow.containsThree(a.pixel) & zeroBytesOfThree(a.mask - 1);
    return mWindow.containsThree(a.pixel);
  }
#endif

  At up(const At& a) const { return {a.pixel - mRowBytes, kMasked ? a.mask - mWidth : nullptr}; }
  At down(const At& a) const { return {a.pixel + mRowBytes, kMasked ? a.mask + mWidth : nullptr}; }
  At left(const At& a) const { return {a.pixel - 4, kMasked ? a.mask - 1 : nullptr}; }
  At right(const At& a) const { return {a.pixel + 4, kMasked ? a.mask + 1 : nullptr}; }

 private:
  ColorWindow mWindow;
  uint32_t mPaintWord;
  uint8_t* mPixels;
  ptrdiff_t mRowBytes;
  const uint8_t* mMask;
  ptrdiff_t mWidth;
};

template <bool kMasked>
bool fillRegion(const BitmapView& image, const uint8_t* mask, int x, int y, ColorWindow window, uint32_t word) {
  PaintRegion<kMasked> region(image, mask, window, word);
  return detail::growByColumns(region, image.width, image.height, x, y);
}

}  // namespace

uint32_t fillWordOfColor(const Color& paint) {
  return pixelWordOfColor({paint.r * paint.a, paint.g * paint.a, paint.b * paint.a, paint.a});
}

FillResult floodFillScanlineStackFast(const BitmapView& image, const uint8_t* selectionMask, PointF point,
                                      const Color& paint, double toleranceSlider) {
  // A press exactly on the right or bottom border truncates to a column or row
  // past the image; such points fill nothing rather than read outside.
  if (image.empty() || !(point.x >= 0 && point.x < image.width && point.y >= 0 && point.y < image.height))
    return FillResult::OutsideImage;
  const int x = static_cast<int>(point.x), y = static_cast<int>(point.y);

  const uint32_t paintWord = fillWordOfColor(paint);
  const uint32_t reference = colorAtPoint(image, point);
  const int tolerance = tol2(true, toleranceSlider);
  if (compareColor(paintWord, reference)) return FillResult::SameColor;

  // Since the paint word is not similar to the reference, a painted pixel
  // is never inside again, which ends the scan.
  const ColorWindow window(reference, tolerance);
  const bool complete = selectionMask ? fillRegion<true>(image, selectionMask, x, y, window, paintWord)
                                      : fillRegion<false>(image, nullptr, x, y, window, paintWord);
  return complete ? FillResult::Filled : FillResult::StackFull;
}

}  // namespace vt
