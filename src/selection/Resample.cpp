// Separable Lanczos-3 resampler. Each destination row is made in two steps:
// the source rows under it are combined into one 16-bit row (vertical pass),
// then that row is filtered into destination pixels (horizontal pass). Weights
// are precomputed per axis as 14-bit fixed point summing exactly to one, so a
// constant image stays exactly constant.
#include "selection/Resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/filters/ParallelRows.h"
#include "platform/filters/PixelLanes.h"

namespace vt {
namespace {

constexpr int kLobes = 3;
constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
// The vertical pass keeps 6 fraction bits in its 16-bit row: 255 * 64 times
// the Lanczos overshoot (positive weights sum to under 1.3, also at an edge)
// still fits in int16.
constexpr int kMidShift = kWeightBits - 6;
constexpr int kOutShift = kWeightBits + 6;

double lanczos(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The taps of one axis: for output i, count[i] weights starting at source
// index first[i], stored from weights[offset[i]].
struct AxisTaps {
  std::vector<int> first, count, offset;
  std::vector<int16_t> weights;
  int lowest = 0, highest = 0;  // source index range that any tap touches, inclusive
};

// Rounds real weights to fixed point summing exactly to kWeightOne; the
// rounding residue goes to the largest weight, where it matters least.
void quantize(const std::vector<double>& w, double sum, std::vector<int16_t>& out) {
  int total = 0;
  size_t largest = 0;
  const size_t base = out.size();
  for (size_t k = 0; k < w.size(); ++k) {
    // At most about 1.25 even at an edge; the clamp only guards the cast.
    const int q = std::clamp(static_cast<int>(std::lround(w[k] / sum * kWeightOne)), -32768, 32767);
    out.push_back(static_cast<int16_t>(q));
    total += q;
    if (w[k] > w[largest]) largest = k;
  }
  out[base + largest] = static_cast<int16_t>(out[base + largest] + (kWeightOne - total));
}

AxisTaps buildTaps(int srcLen, double start, double length, int dstLen) {
  AxisTaps taps;
  const double step = length / dstLen;
  const double widen = std::max(1.0, step);  // shrinking: the kernel spans `step` source pixels per lobe
  const double support = kLobes * widen;
  taps.lowest = srcLen;
  taps.highest = -1;
  std::vector<double> w;
  for (int i = 0; i < dstLen; ++i) {
    const double centre = start + (i + 0.5) * step;  // in source coordinates, pixel j spans [j, j+1)
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int hi = std::min(srcLen - 1, static_cast<int>(std::ceil(centre + support)));
    w.clear();
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      w.push_back(lanczos((j + 0.5 - centre) / widen));
      sum += w.back();
    }
    int first = lo;
    // With the centre on the source at least half the main lobe is there and
    // sum >= about 0.5; less means a centre just beyond the edge.
    if (!(sum > 0.4)) {
      first = std::clamp(static_cast<int>(std::floor(centre)), 0, srcLen - 1);
      w.assign(1, 1.0);
      sum = 1.0;
    }
    taps.offset.push_back(static_cast<int>(taps.weights.size()));
    quantize(w, sum, taps.weights);
    // Drop weights that rounded to zero at either end.
    int count = static_cast<int>(w.size());
    int16_t* q = taps.weights.data() + taps.offset.back();
    int skip = 0;
    while (count > 1 && q[skip] == 0) ++skip, --count;
    while (count > 1 && q[skip + count - 1] == 0) --count;
    if (skip) std::copy(q + skip, q + skip + count, q);
    taps.weights.resize(taps.offset.back() + count);
    taps.first.push_back(first + skip);
    taps.count.push_back(count);
    taps.lowest = std::min(taps.lowest, first + skip);
    taps.highest = std::max(taps.highest, first + skip + count - 1);
  }
  return taps;
}

// One block of the vertical pass; with Len > 0 its length is a compile-time
// constant, so the loops have fixed trip counts and are vectorised. Products
// are 16 x 16 -> 32 bits, which vector units do in one or two instructions.
template <int Len>
[[gnu::always_inline]] inline void verticalBlock(const uint8_t* const* rows, const int16_t* w, int count,
                                                 int b, int len, int16_t* mid) {
  constexpr int kBlock = Len > 0 ? Len : 64;
  const int n = Len > 0 ? Len : len;
  int32_t acc[kBlock] = {};
  for (int k = 0; k < count; ++k) {
    const uint8_t* row = rows[k] + b;
    const int16_t wk = w[k];
    for (int i = 0; i < n; ++i) acc[i] += int32_t{wk} * int16_t{row[i]};
  }
  for (int i = 0; i < n; ++i)
    mid[b + i] = static_cast<int16_t>((acc[i] + (1 << (kMidShift - 1))) >> kMidShift);
}

// mid[i] = sum over taps k of w[k] * rows[k][i], for n bytes, with 6 fraction bits.
VT_AVX2_CLONES void verticalPass(const BitmapView& src, int byteLo, int n, const AxisTaps& v, int y,
                                 int16_t* mid, std::vector<const uint8_t*>& rows) {
  constexpr int kBlock = 64;
  const int count = v.count[y];
  rows.resize(count);
  for (int k = 0; k < count; ++k) rows[k] = src.row(v.first[y] + k) + byteLo;
  const int16_t* w = v.weights.data() + v.offset[y];
  int b = 0;
  for (; b + kBlock <= n; b += kBlock) verticalBlock<kBlock>(rows.data(), w, count, b, kBlock, mid);
  if (b < n) verticalBlock<0>(rows.data(), w, count, b, n - b, mid);
}

// Filters the 16-bit row across into destination pixels; the result is clamped
// to a valid premultiplied pixel (colour never above alpha).
void horizontalPass(const int16_t* mid, int pixelLo, const AxisTaps& h, uint8_t* out) {
  const int width = static_cast<int>(h.first.size());
  for (int x = 0; x < width; ++x) {
    const int16_t* s = mid + 4 * (h.first[x] - pixelLo);
    const int16_t* w = h.weights.data() + h.offset[x];
    int32_t a = 0, r = 0, g = 0, b = 0;
    for (int k = 0; k < h.count[x]; ++k, s += 4) {
      a += w[k] * s[0];
      r += w[k] * s[1];
      g += w[k] * s[2];
      b += w[k] * s[3];
    }
    constexpr int32_t kHalf = 1 << (kOutShift - 1);
    const int alpha = std::clamp((a + kHalf) >> kOutShift, 0, 255);
    out[4 * x + 0] = static_cast<uint8_t>(alpha);
    out[4 * x + 1] = static_cast<uint8_t>(std::clamp((r + kHalf) >> kOutShift, 0, alpha));
    out[4 * x + 2] = static_cast<uint8_t>(std::clamp((g + kHalf) >> kOutShift, 0, alpha));
    out[4 * x + 3] = static_cast<uint8_t>(std::clamp((b + kHalf) >> kOutShift, 0, alpha));
  }
}

bool usable(const BitmapView& src, const RectF& r, int dstW, int dstH) {
  if (src.empty() || !src.data || dstW <= 0 || dstH <= 0) return false;
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
    return false;
  // Half a pixel: a crop off the grid keeps every pixel whose centre is on the
  // source, and its rectangle may then start up to half a pixel outside.
  constexpr double kSlack = 0.5;
  return r.width > 0 && r.height > 0 && r.x >= -kSlack && r.y >= -kSlack && r.maxX() <= src.width + kSlack &&
         r.maxY() <= src.height + kSlack;
}

}  // namespace

bool resampleInto(const BitmapView& src, const RectF& srcRect, const BitmapView& dst) {
  if (!usable(src, srcRect, dst.width, dst.height) || !dst.data) return false;
  const AxisTaps h = buildTaps(src.width, srcRect.x, srcRect.width, dst.width);
  const AxisTaps v = buildTaps(src.height, srcRect.y, srcRect.height, dst.height);
  const int pixelLo = h.lowest;
  const int midBytes = 4 * (h.highest - h.lowest + 1);
  const int64_t workPerRow = static_cast<int64_t>(midBytes) * v.count[0] + 16LL * dst.width * h.count[0];
  parallelRows(dst.height, workPerRow, [&](int begin, int end) {
    std::vector<int16_t> mid(midBytes);
    std::vector<const uint8_t*> rows;
    for (int y = begin; y < end; ++y) {
      verticalPass(src, 4 * pixelLo, midBytes, v, y, mid.data(), rows);
      horizontalPass(mid.data(), pixelLo, h, dst.row(y));
    }
  });
  return true;
}

std::unique_ptr<Bitmap> resample(const BitmapView& src, const RectF& srcRect, int dstW, int dstH) {
  if (!usable(src, srcRect, dstW, dstH)) return nullptr;
  auto dst = Bitmap::create(dstW, dstH);
  if (!dst || !resampleInto(src, srcRect, dst->view())) return nullptr;
  return dst;
}

}  // namespace vt
