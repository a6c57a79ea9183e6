// The magic wand: the span scan of the flood fill run on the mask bytes.
#include "selection/MagicWand.h"

#include <cstddef>
#include <cstring>

#include "platform/Log.h"
#include "selection/PixelAccess.h"
#include "selection/SpanScan.h"
#include "selection/VTPathBuilder.h"

namespace vt {

namespace {

static_assert(ColorWindow::kBlockPixels == detail::kBlock, "a block test covers one block of the scan");

// Unselected pixels similar to the reference word; taking one selects it.
class WandRegion {
 public:
  struct Row {
    const uint8_t* pixels;
    uint8_t* mask;
  };

  WandRegion(const BitmapView& image, const MaskView& mask, ColorWindow window)
      : mWindow(window), mPixels(image.data), mRowBytes(image.rowBytes), mMask(mask.data), mWidth(mask.width) {}

  Row row(uint32_t y) const {
    return {mPixels + static_cast<ptrdiff_t>(y) * mRowBytes, mMask + static_cast<ptrdiff_t>(y) * mWidth};
  }
  bool inside(const Row& r, uint32_t x) const {
    return (r.mask[x] != 0) & mWindow.containsAt(r.pixels + 4 * size_t(x));
  }
  unsigned insideBlock(const Row& r, uint32_t x) const {
    return mWindow.containsBlock(r.pixels + 4 * size_t(x)) & ~zeroBytesOfBlock(r.mask + x);
  }
  void take(const Row& r, uint32_t from, uint32_t to) const { std::memset(r.mask + from, 0, to - from); }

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
  const WandRegion region(image, mask, ColorWindow(reference, tol2(true, toleranceSlider)));
  return detail::growBySpans(region, image.width, image.height, x, y) ? WandResult::Completed
                                                                         : WandResult::StackFull;
}

Path outlineOfMask(const MaskView& mask) {
  Path outline = VTPathBuilder(mask).pathOnPixelEdges();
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
