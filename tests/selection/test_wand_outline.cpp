// The magic wand's outline is exactly its mask: filled by the outline's own
// winding rule, as the clips of delete and anchoring and the polygon clipper
// use it, it covers the selected pixels and no others.
#include <gtest/gtest.h>

#include <vector>

#include "pixels_support.h"
#include "platform/DrawContext.h"
#include "selection/MagicWand.h"

namespace vt {
namespace {

using test::blobPicture;
using test::TestMask;

// 0 where the outline, filled by its own winding rule, covers a pixel.
std::vector<uint8_t> fillByOwnRule(const Path& outline, int width, int height) {
  std::vector<uint8_t> gray(size_t(width) * height, 255);
  DrawContext ctx(gray.data(), width, height);
  ctx.fillPath(outline, Color::black());
  return gray;
}

TEST(WandOutline, RandomBlobsFilledByTheirOwnRuleGiveBackTheMask) {
  const int w = 23, h = 17;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    auto picture = blobPicture(w, h, seed, 2);
    TestMask mask(w, h);
    bool maskClear = true;
    const PointF click{double(seed % w) + 0.5, double(seed / w % h) + 0.5};
    const Path outline = selectByColor(picture->view(), mask.view(), maskClear, click, 1, false);
    const std::vector<uint8_t> filled = fillByOwnRule(outline, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(filled[size_t(y) * w + x], mask.at(x, y) == 0 ? 0 : 255)
            << "seed " << seed << " pixel " << x << "," << y;
  }
}

}  // namespace
}  // namespace vt
