// Whole-image geometry. Quarter turns go through cache tiles of 4 x 4 register
// transposes; flips and copies are row copies. Every pixel is moved unchanged,
// word for word.
#include "selection/ImageGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/filters/ParallelRows.h"
#include "platform/filters/PixelLanes.h"
#include "selection/Resample.h"

namespace vt {
namespace {

constexpr int kTile = 64;  // pixels per side of a cache tile; 4 x 4 blocks inside

const uint32_t* wordRow(const BitmapView& v, int y) { return reinterpret_cast<const uint32_t*>(v.row(y)); }
uint32_t* wordRow(Bitmap& b, int y) { return reinterpret_cast<uint32_t*>(b.row(y)); }

using lanes::Words;

// A quarter turn moves 4 x 4 blocks: four source rows of four pixels are
// transposed in registers and stored as four destination rows.
// Clockwise, destination (x + i, y + j) takes source (y + j, H - 1 - x - i);
// counter-clockwise, source (W - 1 - y - j, x + i).
void turnBlock(const BitmapView& src, Bitmap& dst, int x, int y, bool clockwise) {
  Words r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = clockwise ? lanes::load(wordRow(src, src.height - 1 - x - i) + y)
                     : lanes::load(wordRow(src, x + i) + (src.width - 4 - y));
  const Words lo01 = VT_SHUFFLE(r[0], r[1], 0, 4, 1, 5), lo23 = VT_SHUFFLE(r[2], r[3], 0, 4, 1, 5);
  const Words hi01 = VT_SHUFFLE(r[0], r[1], 2, 6, 3, 7), hi23 = VT_SHUFFLE(r[2], r[3], 2, 6, 3, 7);
  const Words columns[4] = {VT_SHUFFLE(lo01, lo23, 0, 1, 4, 5), VT_SHUFFLE(lo01, lo23, 2, 3, 6, 7),
                            VT_SHUFFLE(hi01, hi23, 0, 1, 4, 5), VT_SHUFFLE(hi01, hi23, 2, 3, 6, 7)};
  // Column j of the loaded block is destination row y + j clockwise; counter-
  // clockwise the loaded columns run backwards.
  for (int j = 0; j < 4; ++j) lanes::store(wordRow(dst, y + j) + x, columns[clockwise ? j : 3 - j]);
}

void turnPixel(const BitmapView& src, Bitmap& dst, int x, int y, bool clockwise) {
  wordRow(dst, y)[x] = clockwise ? wordRow(src, src.height - 1 - x)[y] : wordRow(src, x)[src.width - 1 - y];
}

// Fills dst, a quarter turn of src, tile by tile so that the source rows
// read and the destination rows written stay in cache; the ragged right and
// bottom edges (sizes not a multiple of 4) go pixel by pixel.
void turn(const BitmapView& src, Bitmap& dst, bool clockwise) {
  const int width = dst.width(), height = dst.height();
  const int blockWidth = width & ~3, blockHeight = height & ~3;
  const int tileRows = (height + kTile - 1) / kTile;
  parallelRows(tileRows, static_cast<int64_t>(kTile) * width, [&](int begin, int end) {
    for (int ty = begin * kTile; ty < std::min(end * kTile, height); ty += kTile) {
      const int yEnd = std::min(ty + kTile, height);
      for (int tx = 0; tx < width; tx += kTile) {
        const int xEnd = std::min(tx + kTile, width);
        for (int y = ty; y < yEnd; y += 4)
          for (int x = tx; x < xEnd; x += 4) {
            if (x < blockWidth && y < blockHeight) {
              turnBlock(src, dst, x, y, clockwise);
              continue;
            }
            for (int j = y; j < std::min(y + 4, yEnd); ++j)
              for (int i = x; i < std::min(x + 4, xEnd); ++i) turnPixel(src, dst, i, j, clockwise);
          }
      }
    }
  });
}

// Whole pixels of `side`, or -1 when the value is no usable size.
int truncatedSide(double side) {
  if (!std::isfinite(side) || side < 1 || side > kMaxImageSide) return -1;
  return static_cast<int>(side);
}

// Copies the pixels of src at (sx, sy) onward to dst at (0, 0), as far as both reach.
void copyRegion(const BitmapView& src, int sx, int sy, Bitmap& dst) {
  const int x0 = std::max(0, -sx), y0 = std::max(0, -sy);
  const int x1 = std::min(dst.width(), src.width - sx), y1 = std::min(dst.height(), src.height - sy);
  if (x1 <= x0 || y1 <= y0) return;
  parallelRows(y1 - y0, 4LL * (x1 - x0), [&](int begin, int end) {
    for (int y = y0 + begin; y < y0 + end; ++y)
      std::memcpy(dst.pixel(x0, y), src.pixel(sx + x0, sy + y), 4 * static_cast<size_t>(x1 - x0));
  });
}

bool isWhole(double v) { return v == std::floor(v); }

}  // namespace

std::unique_ptr<Bitmap> rotateCW(const BitmapView& src) {
  if (src.empty()) return nullptr;
  auto dst = Bitmap::create(src.height, src.width);
  if (dst) turn(src, *dst, true);
  return dst;
}

std::unique_ptr<Bitmap> rotateCCW(const BitmapView& src) {
  if (src.empty()) return nullptr;
  auto dst = Bitmap::create(src.height, src.width);
  if (dst) turn(src, *dst, false);
  return dst;
}

std::unique_ptr<Bitmap> flipVertical(const BitmapView& src) {
  if (src.empty()) return nullptr;
  auto dst = Bitmap::create(src.width, src.height);
  if (!dst) return nullptr;
  parallelRows(src.height, 4LL * src.width, [&](int begin, int end) {
    for (int y = begin; y < end; ++y)
      std::memcpy(dst->row(y), src.row(src.height - 1 - y), 4 * static_cast<size_t>(src.width));
  });
  return dst;
}

std::unique_ptr<Bitmap> flipHorizontal(const BitmapView& src) {
  if (src.empty()) return nullptr;
  auto dst = Bitmap::create(src.width, src.height);
  if (!dst) return nullptr;
  parallelRows(src.height, 4LL * src.width, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint32_t* in = wordRow(src, y);
      std::reverse_copy(in, in + src.width, wordRow(*dst, y));
    }
  });
  return dst;
}

std::unique_ptr<Bitmap> resizeCanvas(const BitmapView& src, int width, int height) {
  auto dst = Bitmap::create(width, height);
  if (dst && !src.empty()) copyRegion(src, 0, 0, *dst);
  return dst;
}

std::unique_ptr<Bitmap> resizeImage(const BitmapView& src, SizeF size, bool scale) {
  const int width = truncatedSide(size.width), height = truncatedSide(size.height);
  if (width < 0 || height < 0) return nullptr;
  if (!scale) return resizeCanvas(src, width, height);
  if (src.empty()) return Bitmap::create(width, height);
  return resample(src, RectF{0, 0, double(src.width), double(src.height)}, width, height);
}

bool cropRectAllowed(const RectF& bounds) { return bounds.width >= 4 && bounds.height >= 4; }

std::unique_ptr<Bitmap> cropToRect(const BitmapView& src, const RectF& b) {
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || std::fabs(b.x) > 1e9 || std::fabs(b.y) > 1e9)
    return nullptr;
  const int width = truncatedSide(b.width), height = truncatedSide(b.height);
  if (width < 0 || height < 0) return nullptr;
  auto dst = Bitmap::create(width, height);
  if (!dst || src.empty()) return dst;
  if (isWhole(b.x) && isWhole(b.y)) {
    copyRegion(src, static_cast<int>(b.x), static_cast<int>(b.y), *dst);
    return dst;
  }
  // Off the grid the image moves by a fraction of a pixel at scale 1: each new
  // pixel samples the old image at its centre (b.x + x + 0.5, b.y + y + 0.5).
  // Only new pixels whose centre lies on the old image are filled.
  const int x0 = std::max(0, static_cast<int>(std::ceil(-b.x - 0.5)));
  const int y0 = std::max(0, static_cast<int>(std::ceil(-b.y - 0.5)));
  const int x1 = std::min(width, static_cast<int>(std::floor(src.width - b.x - 0.5)) + 1);
  const int y1 = std::min(height, static_cast<int>(std::floor(src.height - b.y - 0.5)) + 1);
  if (x1 <= x0 || y1 <= y0) return dst;
  const BitmapView part{dst->pixel(x0, y0), x1 - x0, y1 - y0, dst->rowBytes()};
  const RectF from{b.x + x0, b.y + y0, double(x1 - x0), double(y1 - y0)};
  if (!resampleInto(src, from, part)) return nullptr;
  return dst;
}

}  // namespace vt
