// The column-wise scanline region growth under the flood fill and the magic
// wand: vertical runs, one seed per run beside the column, seeds on FillStack.
#pragma once
#include <concepts>
#include <cstdint>

#include "selection/FillStack.h"

namespace vt::detail {

// A Region knows which pixels belong ("inside") and how to take one
// ("mark"); it walks with a cursor type At (pointers into its buffers) moved
// by up/down/left/right, so the loops below do no multiplication per pixel.
// Marking must make a pixel not inside, which is what ends the growth.
// A Region may also offer insideWithNeighbours(at): the inside flags of the
// pixel's left neighbour, itself and its right neighbour (bits 0, 1, 2) in one
// test, valid in columns 1 to W - 3.
template <class Region>
concept TestsNeighboursAtOnce = requires(const Region& r, const typename Region::At& a) {
  { r.insideWithNeighbours(a) } -> std::convertible_to<unsigned>;
};

struct Column {
  uint32_t leftSeeds;   // packed value of the left column's row 0
  uint32_t rightSeeds;  // packed value of the right column's row 0
  bool hasLeft, hasRight;
};

// The downward run from (x, y), y < height: marks while inside, pushing a
// seed into a neighbouring column wherever an inside pixel there follows one
// that is not. False when a push finds the stack full.
template <bool kAtOnce, class Region>
bool runDown(Region& region, FillStack::Cursor& stack, typename Region::At at, uint32_t y, uint32_t height,
             const Column& column) {
  bool spanLeft = false, spanRight = false;
  for (;; at = region.down(at)) {
    bool openLeft, openRight;
    if constexpr (kAtOnce) {
      // Marking the pixel does not change its neighbours, so all three can
      // be tested before it.
      const unsigned flags = region.insideWithNeighbours(at);
      if (!(flags & 2)) break;
      openLeft = flags & 1;
      openRight = flags & 4;
    } else {
      if (!region.inside(at)) break;
      openLeft = column.hasLeft && region.inside(region.left(at));
      openRight = column.hasRight && region.inside(region.right(at));
    }
    region.mark(at);
    if (openLeft && !spanLeft && !stack.push(column.leftSeeds + y)) return false;
    spanLeft = openLeft;
    if (openRight && !spanRight && !stack.push(column.rightSeeds + y)) return false;
    spanRight = openRight;
    if (++y == height) break;  // before the cursor would leave the image
  }
  return true;
}

// Grows the 4-connected region around (seedX, seedY) column by column. A
// popped seed first climbs while the pixel above is inside (the seed itself
// is not tested there), then runs down. Returns false, at once, when a push
// finds the stack full; what was marked stays marked.
template <class Region>
bool growByColumns(Region& region, int width, int height, int seedX, int seedY) {
  FillStack::Cursor stack;
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  if (!stack.push(FillStack::pack(seedX, seedY, height))) return false;

  uint32_t packed;
  while (stack.pop(packed)) {
    const uint32_t x = packed / h;
    uint32_t y = packed % h;
    auto at = region.at(x, y);
    while (y > 0 && region.inside(region.up(at))) {
      at = region.up(at);
      --y;
    }
    // (x - 1) * h wraps for x = 0, where the left column is never used.
    const Column column{(x - 1) * h, (x + 1) * h, x > 0, x + 1 < w};
    bool complete;
    if constexpr (TestsNeighboursAtOnce<Region>) {
      complete = x >= 1 && x + 3 <= w ? runDown<true>(region, stack, at, y, h, column)
                                      : runDown<false>(region, stack, at, y, h, column);
    } else {
      complete = runDown<false>(region, stack, at, y, h, column);
    }
    if (!complete) return false;
  }
  return true;
}

}  // namespace vt::detail
