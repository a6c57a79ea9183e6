/*
 * Shrinks a bitmap by area averaging in fixed-point arithmetic. Weight tables for columns and rows
 * come first; each output pixel then sums its source pixels by column weight times row weight. The
 * kept copy carries a dirty region: changes add to it, and a refresh recomputes just the stale
 * part it is asked for and takes that out. Changed pixels must therefore be marked before the
 * refresh that should show them.
 */
#include "canvas/ReducedView.h"

#include <algorithm>
#include <cmath>

#include "platform/filters/ParallelRows.h"

namespace vt {

namespace {

// The four samples of a pixel in four 16-bit lanes, in memory order.
inline uint64_t lanes(const uint8_t* p) {
  return uint64_t(p[0]) | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 32 | uint64_t(p[3]) << 48;
}

constexpr uint64_t kEvenLanes = 0x0000FFFF0000FFFFull;

}  // namespace

ReducedView::ReducedView(int width, int height, double scale)
    : mSourceWidth(width),
      mSourceHeight(height),
      mScale(scale),
      mImage(std::max(1, int(std::ceil(width * scale))), std::max(1, int(std::ceil(height * scale))),
             QImage::Format_ARGB32_Premultiplied) {
  // Without memory the tables and the dirty region stay empty, so refresh() finds nothing stale
  // and returns before it reads a table.
  if (mImage.isNull()) return;
  mColumns = tapsFor(width, mImage.width(), scale);
  mRows = tapsFor(height, mImage.height(), scale);
  markAllDirty();
}

// At scale 0.4 pixel 0 covers [0, 2.5): covers of 1, 1 and 0.5 round to weights 102, 102 and 51,
// and the missing 1 makes the first 103.
ReducedView::Taps ReducedView::tapsFor(int sourceLength, int reducedLength, double scale) {
  Taps t;
  for (int X = 0; X < reducedLength; ++X) {
    const double a = std::min<double>(X / scale, sourceLength), b = std::min<double>((X + 1) / scale, sourceLength);
    const int first = std::min(int(std::floor(a)), sourceLength - 1);
    const int last = std::max(first, int(std::ceil(b)) - 1);
    t.first.push_back(first);
    t.count.push_back(last - first + 1);
    t.offset.push_back(int(t.weight.size()));
    // Each image pixel weighs with the part of it the reduced pixel covers;
    // the rounding rest goes to the heaviest, so the weights sum to 256.
    const double span = std::max(b - a, 1e-9);
    int sum = 0;
    size_t heaviest = t.weight.size();
    for (int i = first; i <= last; ++i) {
      // An empty area, left when clipping puts both ends at the source's end, gives the last
      // source pixel the full weight of 256.
      const double cover = b > a ? std::min<double>(i + 1, b) - std::max<double>(i, a) : (i == first ? span : 0);
      const int w = int(std::lround(256.0 * std::max(0.0, cover) / span));
      t.weight.push_back(uint16_t(w));
      sum += w;
      if (w > t.weight[heaviest]) heaviest = t.weight.size() - 1;
    }
    t.weight[heaviest] = uint16_t(t.weight[heaviest] + 256 - sum);
  }
  return t;
}

void ReducedView::reduceRows(const BitmapView& image, const Taps& cols, const Taps& rows, const QRect& rect, QImage& out,
                             QPoint at) {
  const int width = rect.width();
  parallelRows(rect.height(), int64_t(width) * 16, [&](int from, int to) {
    std::vector<uint64_t> even(width), odd(width);  // 32-bit lanes: samples 0 and 2, 1 and 3
    for (int j = from; j < to; ++j) {
      const int Y = rect.top() + j;
      std::fill(even.begin(), even.end(), 0);
      std::fill(odd.begin(), odd.end(), 0);
      for (int k = 0; k < rows.count[Y]; ++k) {
        const uint64_t wy = rows.weight[rows.offset[Y] + k];
        if (wy == 0) continue;
        const uint8_t* src = image.row(rows.first[Y] + k);
        for (int i = 0; i < width; ++i) {
          const int X = rect.left() + i;
          const uint8_t* p = src + 4 * cols.first[X];
          const uint16_t* wx = &cols.weight[cols.offset[X]];
          uint64_t h = 0;  // 16-bit lanes: each at most 255 * 256
          for (int n = 0; n < cols.count[X]; ++n, p += 4) h += lanes(p) * wx[n];
          // A lane gains at most 65280 * 256 over all rows, which fits in 32 bits, so no carry
          // reaches its neighbour.
          even[i] += (h & kEvenLanes) * wy;
          odd[i] += ((h >> 16) & kEvenLanes) * wy;
        }
      }
      uint32_t* dst = reinterpret_cast<uint32_t*>(out.scanLine(at.y() + j)) + at.x();
      for (int i = 0; i < width; ++i) {
        // Sums in 1/65536; rounded to the nearest sample.
        const uint32_t a = uint32_t(((even[i] & 0xFFFFFFFF) + 0x8000) >> 16);
        const uint32_t r = uint32_t((((odd[i] & 0xFFFFFFFF)) + 0x8000) >> 16);
        const uint32_t g = uint32_t(((even[i] >> 32) + 0x8000) >> 16);
        const uint32_t b = uint32_t(((odd[i] >> 32) + 0x8000) >> 16);
        dst[i] = a << 24 | r << 16 | g << 8 | b;
      }
    }
  });
}

void ReducedView::markDirty(const RectF& r) {
  if (r.isEmpty()) return;
  // One pixel more on each side keeps rounding at the edges from leaving a touched pixel stale: at
  // scale 0.5, x from 10 to 12 marks columns 4 to 6.
  const int left = std::max(0, int(std::floor(r.x * mScale)) - 1);
  const int top = std::max(0, int(std::floor(r.y * mScale)) - 1);
  const int right = std::min(mImage.width(), int(std::ceil(r.maxX() * mScale)) + 1);
  const int bottom = std::min(mImage.height(), int(std::ceil(r.maxY() * mScale)) + 1);
  if (right > left && bottom > top) mDirty += QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// image must have the size the tables were built for, since their row and column indices are used
// on it as they are.
void ReducedView::refresh(const BitmapView& image, const QRect& rect) {
  const QRegion stale = mDirty.intersected(rect.intersected(mImage.rect()));
  if (stale.isEmpty()) return;
  for (const QRect& r : stale) reduceRows(image, mColumns, mRows, r, mImage, r.topLeft());
  mDirty -= stale;
}

void ReducedView::reduce(const BitmapView& image, double scale, const QRect& rect, QImage& out, QPoint at) {
  const int w = int(std::ceil(image.width * scale)), h = int(std::ceil(image.height * scale));
  const QRect r = rect.intersected(QRect(0, 0, w, h));
  if (r.isEmpty()) return;
  // A rectangle clipped at the left or top shifts its target by the same amount: with rect
  // starting at x = -2, writing starts at at.x() + 2 and the two columns before it stay as they
  // were.
  reduceRows(image, tapsFor(image.width, w, scale), tapsFor(image.height, h, scale), r, out, at + (r.topLeft() - rect.topLeft()));
}

}  // namespace vt
