// The region growth under the flood fill and the magic wand: the 4-connected
// region of "inside" pixels around a seed, taken as whole horizontal runs so
// that every row is read and written front to back, sixteen pixels per test.
#pragma once
#include <bit>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "platform/Bitmap.h"

namespace vt::detail {

// A Region says which pixels belong and takes runs of them. Taking a pixel
// must make it not inside, which is what ends the growth (no visited set is
// kept). It offers, for rows reached through a handle Row:
//   Row row(uint32_t y) const;
//   bool inside(const Row&, uint32_t x) const;
//   unsigned insideBlock(const Row&, uint32_t x) const;  // bit i: pixel x + i,
//                                         // i < kBlock; only when x + kBlock <= width
//   void take(const Row&, uint32_t from, uint32_t to) const;  // pixels [from, to)
inline constexpr uint32_t kBlock = 16;
inline constexpr unsigned kWholeBlock = (1u << kBlock) - 1;
// Pending runs are stored in 16 bits a coordinate.
static_assert(kMaxImageSide <= 65535);

template <class Region>
class SpanScan {
 public:
  using Row = decltype(std::declval<const Region&>().row(0));

  SpanScan(const Region& region, uint32_t width, uint32_t height)
      : mRegion(region), mWidth(width), mHeight(height) {}

  // Takes the region around (x, y). A seed that is not inside itself starts
  // the growth from the pixel above it when that one is inside, else nothing
  // is taken. False, with the region taken only partly, when memory for the
  // pending spans ran out (or, taking nothing, for sides over kMaxImageSide).
  bool grow(uint32_t x, uint32_t y) {
    if (mWidth > uint32_t(kMaxImageSide) || mHeight > uint32_t(kMaxImageSide)) return false;
    if (!mRegion.inside(mRegion.row(y), x)) {
      if (y == 0 || !mRegion.inside(mRegion.row(y - 1), x)) return true;
      --y;
    }
    try {
      mPending.reserve(4096);
      const Row row = mRegion.row(y);
      const uint32_t from = startOfRun(row, x), to = endOfRun(row, x + 1);
      mRegion.take(row, from, to);
      // Both neighbouring rows are new ground; this row is their parent.
      pushIfInImage(int64_t(y) - 1, from, to, -1);
      pushIfInImage(int64_t(y) + 1, from, to, +1);
      while (!mPending.empty()) {
        const Pending span = mPending.back();
        mPending.pop_back();
        scanChildRow(span);
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

 private:
  // Row y is still to be searched over [from, to); in row y - dy these
  // pixels are taken already. Taken runs are always whole: none stops short
  // of a pixel that is inside. An entry takes eight bytes.
  struct Pending {
    uint16_t y, from, to;
    int16_t dy;
  };

  void pushIfInImage(int64_t y, uint32_t from, uint32_t to, int32_t dy) {
    if (y >= 0 && y < int64_t(mHeight))
      mPending.push_back({uint16_t(y), uint16_t(from), uint16_t(to), int16_t(dy)});
  }

  // Takes every run of row span.y that meets [from, to), whole, and queues
  // the rows beside each: onwards in the span's direction over all of the
  // run, and back towards the parent only where the run reaches past it.
  void scanChildRow(const Pending& span) {
    const Row row = mRegion.row(span.y);
    const uint32_t left = span.from, right = span.to;
    const int64_t onwards = int64_t(span.y) + span.dy, back = int64_t(span.y) - span.dy;
    uint32_t x = nextInside(row, left, right);
    if (x >= right) return;
    uint32_t from = x == left ? startOfRun(row, x) : x;
    for (;;) {
      const uint32_t to = endOfRun(row, x + 1);
      mRegion.take(row, from, to);
      pushIfInImage(onwards, from, to, span.dy);
      if (from < left) pushIfInImage(back, from, left, -span.dy);
      if (to > right) pushIfInImage(back, right, to, -span.dy);
      // Pixel `to` is not inside (or past the row).
      x = to + 1 < right ? nextInside(row, to + 1, right) : right;
      if (x >= right) return;
      from = x;
    }
  }

  // The first pixel at or after x that is not inside, or the width.
  uint32_t endOfRun(const Row& row, uint32_t x) const {
    for (; x + kBlock <= mWidth; x += kBlock) {
      const unsigned outside = ~mRegion.insideBlock(row, x) & kWholeBlock;
      if (outside) return x + uint32_t(std::countr_zero(outside));
    }
    while (x < mWidth && mRegion.inside(row, x)) ++x;
    return x;
  }

  // Where the run through the inside pixel x begins.
  uint32_t startOfRun(const Row& row, uint32_t x) const {
    for (; x >= kBlock; x -= kBlock) {
      const unsigned outside = ~mRegion.insideBlock(row, x - kBlock) & kWholeBlock;
      if (outside) return x - kBlock + uint32_t(std::bit_width(outside));
    }
    while (x > 0 && mRegion.inside(row, x - 1)) --x;
    return x;
  }

  // The first inside pixel in [x, limit), or a value of at least limit.
  uint32_t nextInside(const Row& row, uint32_t x, uint32_t limit) const {
    while (x < limit) {
      if (x + kBlock <= mWidth) {
        const unsigned inside = mRegion.insideBlock(row, x);
        if (inside) return x + uint32_t(std::countr_zero(inside));
        x += kBlock;
      } else {
        if (mRegion.inside(row, x)) return x;
        ++x;
      }
    }
    return limit;
  }

  const Region& mRegion;
  const uint32_t mWidth, mHeight;
  std::vector<Pending> mPending;
};

template <class Region>
bool growBySpans(const Region& region, int width, int height, int seedX, int seedY) {
  return SpanScan<Region>(region, uint32_t(width), uint32_t(height)).grow(uint32_t(seedX), uint32_t(seedY));
}

}  // namespace vt::detail
