// The outline tracer. The boundary edges are found per pixel corner from the
// four pixels around it; the walk follows them loop by loop, taking at each
// corner the edge that a raster pass over the pixels (row by row, and per
// pixel left, right, top, bottom edge) would have met first.
#include "selection/VTPathBuilder.h"

#include <bit>
#include <cstring>
#include <new>

#include "platform/Bitmap.h"

namespace vt {

namespace {

enum : uint8_t { kUp = 1, kLeft = 2, kRight = 4, kDown = 8 };

constexpr uint8_t opposite(uint8_t direction) {
  return direction == kUp ? kDown : direction == kDown ? kUp : direction == kLeft ? kRight : kLeft;
}

// The four pixels around a corner, in raster order, and the sides of a pixel
// in the order the raster pass adds its edges.
enum Pixel { kUpLeft, kUpRight, kDownLeft, kDownRight };
enum Side { kLeftSide, kRightSide, kTopSide, kBottomSide };

// When an edge at the corner was met in the raster pass: by which pixel, as
// which of its sides.
constexpr int metAt(Pixel pixel, Side side) { return pixel * 4 + side; }

// Per arrangement of the four pixels around a corner (bit n set when pixel n
// is on): the boundary edges there and, for any subset of them still to be
// walked, the one met first.
struct CornerTables {
  uint8_t edges[16] = {};
  uint8_t first[16][16] = {};
};

constexpr CornerTables makeCornerTables() {
  CornerTables t;
  for (int p = 0; p < 16; ++p) {
    const bool a = p & 1, b = p & 2, c = p & 4, d = p & 8;
    // An edge between an on and an off pixel belongs to the on one.
    struct Edge {
      uint8_t direction;
      bool present;
      int met;
    };
    const Edge edges[4] = {
        {kUp, a != b, a ? metAt(kUpLeft, kRightSide) : metAt(kUpRight, kLeftSide)},
        {kLeft, a != c, a ? metAt(kUpLeft, kBottomSide) : metAt(kDownLeft, kTopSide)},
        {kRight, b != d, b ? metAt(kUpRight, kBottomSide) : metAt(kDownRight, kTopSide)},
        {kDown, c != d, c ? metAt(kDownLeft, kRightSide) : metAt(kDownRight, kLeftSide)},
    };
    for (const Edge& e : edges)
      if (e.present) t.edges[p] |= e.direction;
    for (int remaining = 1; remaining < 16; ++remaining) {
      int earliest = 16;
      for (const Edge& e : edges)
        if (e.present && (remaining & e.direction) && e.met < earliest) {
          earliest = e.met;
          t.first[p][remaining] = e.direction;
        }
    }
  }
  return t;
}

constexpr CornerTables kCorners = makeCornerTables();

constexpr uint64_t kLowBits = 0x0101010101010101ULL;

uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Eight mask bytes to eight on-flags: 1 where the byte is below 255 (selected,
// if only partly), else 0.
uint64_t onFlags(uint64_t maskBytes) {
  const uint64_t t = ~maskBytes;  // the on pixels are the non-zero bytes
  return ((t | ((t & ~(kLowBits << 7)) + ~(kLowBits << 7))) >> 7) & kLowBits;
}

// Reserving the outline's storage once spares a large outline the doublings
// of its element array, each a fresh block to fault in; huge pages spare most
// of the faults of the one block.
void reserveElements(Path& path, size_t elements) {
  path.reserve(elements);
  adviseHugePages(path.elements().data(), path.elements().capacity() * sizeof(PathElement));
}

// The x and y of a corner, kept for the merging of straight runs.
struct Corner {
  int x, y;
};

}  // namespace

VTPathBuilder::VTPathBuilder(const uint8_t* mask, int width, int height) {
  if (!mask || width <= 0 || height <= 0) return;
  mWidth = static_cast<unsigned>(width);
  mHeight = static_cast<unsigned>(height);
  const size_t w = mWidth, stride = w + 1;
  mPointCount = stride * (mHeight + 1);
  // Eight spare bytes at the end let the last corners be done eight at a time.
  mPoints.reset(new (std::nothrow) uint8_t[mPointCount + 8]);
  // Two rows of on-flags, flag i for pixel i - 1, with off pixels on either
  // side (and spare bytes), so the corner loop needs no tests at the borders.
  const size_t flagRow = stride + 16;
  std::unique_ptr<uint8_t[]> flags(new (std::nothrow) uint8_t[2 * flagRow]);
  if (!mPoints || !flags) {
    mPoints.reset();
    mPointCount = 0;
    return;
  }
  uint8_t* above = flags.get();
  uint8_t* below = above + flagRow;
  std::memset(flags.get(), 0, 2 * flagRow);

  // Corners are worked out eight at a time, one byte lane each: the flags are
  // 0 or 1, so shifts by up to 7 bits stay inside their byte.
  for (size_t y = 0; y <= mHeight; ++y) {
    if (y < mHeight) {
      const uint8_t* row = mask + y * w;
      size_t x = 0;
      for (; x + 8 <= w; x += 8) {
        const uint64_t on = onFlags(load8(row + x));
        std::memcpy(below + 1 + x, &on, 8);
      }
      for (; x < w; ++x) below[1 + x] = row[x] != 255;
    } else {
      std::memset(below, 0, flagRow);
    }
    uint8_t* corners = mPoints.get() + y * stride;
    for (size_t x = 0; x < stride; x += 8) {
      const uint64_t a = load8(above + x), b = load8(above + x + 1);
      const uint64_t c = load8(below + x), d = load8(below + x + 1);
      const uint64_t arrangement = a | b << 1 | c << 2 | d << 3;
      const uint64_t up = a ^ b, left = a ^ c, right = b ^ d, down = c ^ d;
      const uint64_t edges = up | left << 1 | right << 2 | down << 3;
      const uint64_t eight = arrangement << 4 | edges;
      // Each lane counts its corner's edges (0 to 4); the multiply sums the lanes.
      mEdgeEnds += static_cast<size_t>(((up + left + right + down) * kLowBits) >> 56);
      // The spare bytes past this row are the next row's first corners,
      // rewritten right after, or the spare bytes at the end.
      std::memcpy(corners + x, &eight, 8);
    }
    std::swap(above, below);
  }
}

void VTPathBuilder::restoreEdges() {
  uint8_t* p = mPoints.get();
  for (size_t i = 0; i < mPointCount; ++i) p[i] = static_cast<uint8_t>((p[i] & 0xF0) | kCorners.edges[p[i] >> 4]);
}

Path VTPathBuilder::path() { return trace(1); }

Path VTPathBuilder::pathOnPixelEdges() { return trace(0); }

Path VTPathBuilder::trace(double rowShift) {
  Path out;
  if (!mPoints) return out;
  if (mConsumed) restoreEdges();
  mConsumed = true;
  // A loop of n edges gives at most n + 2 elements and has at least 4 edges.
  reserveElements(out, mEdgeEnds / 2 + mEdgeEnds / 4);

  // Corners only lose edges, so the search for the next loop's start never
  // needs to look back; it skips eight edge-less corners at a time.
  const uint8_t* p = mPoints.get();
  constexpr uint64_t kEdgeNibbles = 0x0F0F0F0F0F0F0F0FULL;
  size_t i = 0;
  while (i < mPointCount) {
    if (i + 8 <= mPointCount) {
      uint64_t eight;
      std::memcpy(&eight, p + i, 8);
      if ((eight & kEdgeNibbles) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] & 0x0F)
      traceLoop(i, rowShift, out);
    else
      ++i;
  }
  return out;
}

// Walks from the corner at `start` until it comes to a corner with no edge
// left, as one closed subpath, corners output at (x, y + rowShift).
void VTPathBuilder::traceLoop(size_t start, double rowShift, Path& out) {
  const ptrdiff_t stride = static_cast<ptrdiff_t>(mWidth) + 1;
  uint8_t* points = mPoints.get();
  auto emit = [rowShift](Path& path, Corner c) { path.lineTo({double(c.x), double(c.y) + rowShift}); };

  Corner current{static_cast<int>(start % stride), static_cast<int>(start / stride)};
  ptrdiff_t index = static_cast<ptrdiff_t>(start);
  out.moveTo({double(current.x), double(current.y) + rowShift});
  Corner c1 = current, c2 = current;
  bool justBegun = true;

  for (;;) {
    const uint8_t corner = points[index];
    const uint8_t remaining = corner & 0x0F;
    if (!remaining) break;
    // One edge left (the usual case) needs no choice.
    const uint8_t direction = (remaining & (remaining - 1)) ? kCorners.first[corner >> 4][remaining] : remaining;
    points[index] = static_cast<uint8_t>(corner & ~direction);
    Corner next = current;
    switch (direction) {
      case kUp: --next.y, index -= stride; break;
      case kDown: ++next.y, index += stride; break;
      case kLeft: --next.x, --index; break;
      default: ++next.x, ++index; break;
    }
    points[index] = static_cast<uint8_t>(points[index] & ~opposite(direction));

    // A straight run goes on while three corners share x or share y.
    if (justBegun) {
      justBegun = false;
    } else if (!((c1.x == c2.x && c2.x == next.x) || (c1.y == c2.y && c2.y == next.y))) {
      emit(out, c2);
      c1 = c2;
    }
    c2 = next;
    current = next;
  }
  emit(out, c2);
  out.close();
}

}  // namespace vt
