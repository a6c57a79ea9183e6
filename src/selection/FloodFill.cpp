// The paint bucket over raw buffers: the span scan with a region that tests
// pixel words (and the selection mask) and writes the paint word.
#include "selection/FloodFill.h"

#include <algorithm>
#include <cstddef>

#include "selection/PixelAccess.h"
#include "selection/SpanScan.h"

namespace vt {

namespace {

static_assert(ColorWindow::kBlockPixels == detail::kBlock, "a block test covers one block of the scan");

// Pixels similar to the reference word, inside the selection when kMasked.
template <bool kMasked>
class PaintRegion {
 public:
  struct Row {
    uint8_t* pixels;
    const uint8_t* mask;
  };

  PaintRegion(const BitmapView& image, const uint8_t* mask, ColorWindow window, uint32_t paintWord)
      : mWindow(window), mPaintWord(paintWord), mPixels(image.data), mRowBytes(image.rowBytes),
        mMask(mask), mWidth(image.width) {}

  Row row(uint32_t y) const {
    return {mPixels + static_cast<ptrdiff_t>(y) * mRowBytes, kMasked ? mMask + static_cast<ptrdiff_t>(y) * mWidth : nullptr};
  }
  bool inside(const Row& r, uint32_t x) const {
    if constexpr (kMasked) return (r.mask[x] == 0) & mWindow.containsAt(r.pixels + 4 * size_t(x));
    return mWindow.containsAt(r.pixels + 4 * size_t(x));
  }
  unsigned insideBlock(const Row& r, uint32_t x) const {
    const unsigned similar = mWindow.containsBlock(r.pixels + 4 * size_t(x));
    if constexpr (kMasked) return similar & zeroBytesOfBlock(r.mask + x);
    return similar;
  }
  void take(const Row& r, uint32_t from, uint32_t to) const {
    uint32_t* words = reinterpret_cast<uint32_t*>(r.pixels);
    std::fill(words + from, words + to, mPaintWord);
  }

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
  return detail::growBySpans(PaintRegion<kMasked>(image, mask, window, word), image.width, image.height, x, y);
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
