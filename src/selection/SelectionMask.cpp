// Mask lifecycle and the outline rasteriser (AGG: path -> flip -> curves ->
// anti-aliased even-odd rasteriser -> solid spans on the mask bytes).
#include "selection/SelectionMask.h"

#include <agg_conv_curve.h>
#include <agg_conv_transform.h>
#include <agg_pixfmt_gray.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace vt {

bool SelectionMask::create(int width, int height) {
  release();
  if (width <= 0 || height <= 0) return false;
  mData.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width) * static_cast<size_t>(height)]);
  if (!mData) return false;
  mWidth = width;
  mHeight = height;
  clear();
  return true;
}

void SelectionMask::release() {
  mData.reset();
  mWidth = mHeight = 0;
}

void clearMask(const MaskView& mask) {
  if (!mask.empty()) std::memset(mask.data, 255, mask.byteCount());
}

void clearMaskInvert(const MaskView& mask) {
  if (!mask.empty()) std::memset(mask.data, 0, mask.byteCount());
}

void SelectionMask::clear() {
  clearMask(view());
  mClear = true;
}

void SelectionMask::clearInvert() {
  clearMaskInvert(view());
  mClear = true;
}

namespace {

using MaskRenderer = agg::renderer_base<agg::pixfmt_gray8>;

// Renders the rasteriser's scanlines in one solid value. Fully covered runs,
// most of a large outline, are written with memset; the anti-aliased edge
// pixels are blended by AGG in proportion to their coverage.
template <class Rasterizer>
void renderSolid(Rasterizer& rasterizer, MaskRenderer& renderer, uint8_t value) {
  if (!rasterizer.rewind_scanlines()) return;
  const agg::gray8 colour(value, 255);
  const int width = static_cast<int>(renderer.width()), height = static_cast<int>(renderer.height());
  agg::scanline_p8 scanline;  // packs runs of equal coverage into one span
  scanline.reset(rasterizer.min_x(), rasterizer.max_x());
  while (rasterizer.sweep_scanline(scanline)) {
    const int y = scanline.y();
    if (y < 0 || y >= height) continue;
    auto span = scanline.begin();
    for (unsigned n = scanline.num_spans(); n > 0; --n, ++span) {
      if (span->len > 0) {
        renderer.blend_solid_hspan(span->x, y, span->len, colour, span->covers);
      } else if (*span->covers == agg::cover_full) {
        const int x0 = std::max<int>(span->x, 0), x1 = std::min<int>(span->x - span->len, width);
        if (x1 > x0) std::memset(renderer.ren().pix_ptr(x0, y), value, static_cast<size_t>(x1 - x0));
      } else {
        renderer.blend_hline(span->x, y, span->x - span->len - 1, colour, *span->covers);
      }
    }
  }
}

void fillOutline(const MaskView& mask, Path* outline, uint8_t value) {
  if (!outline || mask.empty()) return;
  outline->setWindingRule(WindingRule::EvenOdd);

  // The mask seen as a drawing surface whose y axis points up (a negative
  // stride: AGG's row 0 is the last row in memory), as drawing contexts are; the outline
  // comes over with the flip (x, y) -> (x, H - y), so its row y lands on mask
  // row y. The flip is applied on the way, leaving the outline itself untouched.
  const int w = mask.width, h = mask.height;
  agg::rendering_buffer surface(mask.data, w, h, -w);
  agg::pixfmt_gray8 pixels(surface);
  MaskRenderer renderer(pixels);

  agg::path_storage storage;
  outline->addTo(storage);
  agg::trans_affine flip(1, 0, 0, -1, 0, h);
  agg::conv_transform<agg::path_storage> flipped(storage, flip);
  agg::conv_curve<agg::conv_transform<agg::path_storage>> flattened(flipped);

  // Clipping in double precision keeps far-away points from overflowing the
  // rasteriser's fixed-point coordinates.
  agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> rasterizer;
  rasterizer.clip_box(0, 0, w, h);
  rasterizer.filling_rule(agg::fill_even_odd);
  rasterizer.add_path(flattened);
  renderSolid(rasterizer, renderer, value);
}

}  // namespace

void selectionPathToMask(const MaskView& mask, Path* outline) { fillOutline(mask, outline, 0); }

void selectionPathToMaskInvert(const MaskView& mask, Path* outline) { fillOutline(mask, outline, 255); }

}  // namespace vt
