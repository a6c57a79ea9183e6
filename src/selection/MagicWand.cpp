// The magic wand: the column scan of the flood fill run on the mask bytes.
#include "selection/MagicWand.h"

#include <cstddef>

#include "platform/Log.h"
#include "selection/ColumnScan.h"
#include "selection/PixelAccess.h"
#include "selection/VTPathBuilder.h"

namespace vt {

namespace {

// Unselected pixels similar to the reference word; taking one selects it.
class WandRegion {
 public:
  struct At {
    const uint8_t* pixel;
    uint8_t* mask;
  };

  WandRegion(const BitmapView& image, const MaskView& mask, ColorWindow window)
      : mWindow(window), mPixels(image.data), mRowBytes(image.rowBytes), mMask(mask.data), mWidth(mask.width) {}

  At at(uint32_t x, uint32_t y) const {
    return {mPixels + static_cast<ptrdiff_t>(y) * mRowBytes + 4 * static_cast<ptrdiff_t>(x),
            mMask + static_cast<ptrdiff_t>(y) * mWidth + x};
  }
  bool inside(const At& a) const { return (*a.mask != 0) & mWindow.containsAt(a.pixel); }
  void mark(const At& a) const { *a.mask = 0; }
#if defined(__SSE2__)
  unsigned insideWithNeighbours(const At& a) const {
    return mWindow.containsThree(a.pixel) & ~zeroBytesOfThree(a.mask - 1);
  }
#endif

  At up(const At& a) const { return {a.pixel - mRowBytes, a.mask - mWidth}; }
  At down(const At& a) const { return {a.pixel + mRowBytes, a.mask + mWidth}; }
  At left(const At& a) const { return {a.pixel - 4, a.mask - 1}; }
  At right(const At& a) const { return {a.pixel + 4, a.mask + 1}; }

 private:
  ColorWindow mWindow;
  const uint8_t* mPixels;
  ptrdiff_t mRowBytes;
  uint8_t* mMask;
  ptrdiff_t mWidth;
};

}  // namespace

WandResult magicWandFast(const BitmapView& image, const MaskView& mask, PointF point, double toleranceSlider) {
  if (image.empty() || mask.empty() || mask.width != image.width || mask.height != image.height ||
      !(point.x >= 0 && point.x < image.width && point.y >= 0 && point.y < image.height))
    return WandResult::OutsideImage;
  const int x = static_cast<int>(point.x), y = static_cast<int>(point.y);
  const uint32_t reference = colorAtPoint(image, point);
  WandRegion region(image, mask, ColorWindow(reference, tol2(true, toleranceSlider)));
  return detail::growByColumns(region, image.width, image.height, x, y) ? WandResult::Completed
                                                                         : WandResult::StackFull;
}

Path outlineOfMask(const MaskView& mask) {
  Path outline = VTPathBuilder(mask).path();
  // The tracer's corners lie one pixel row below the mask's pixel edges.
  outline.transform(agg::trans_affine_translation(0, -1));
  // The loops run whichever way the walk met them; at a corner contact a hole
  // may run the same way as the loop around it. Even-odd counts it out anyway.
  outline.setWindingRule(WindingRule::EvenOdd);
  return outline;
}

Path selectByColor(const BitmapView& image, const MaskView& mask, bool& maskClear, PointF point,
                   double toleranceSlider, bool addToSelection) {
  if (!addToSelection) {
    clearMask(mask);
    maskClear = true;
  }
  if (magicWandFast(image, mask, point, toleranceSlider) == WandResult::Completed) maskClear = false;
  VT_LOG("magicWand done");
  Path outline = outlineOfMask(mask);
  VT_LOG("VTPathBuilder done");
  return outline;
}

}  // namespace vt
