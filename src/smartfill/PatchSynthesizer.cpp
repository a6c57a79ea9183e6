// Texture synthesis for the smart fill: grids copied from the working
// rectangle, points filled in shuffled order and refined, result written back
// only when the run completes, so a cancelled run leaves the bitmap as it was.
#include "smartfill/PatchSynthesizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

#include "platform/Log.h"
#include "platform/WorkerPool.h"
#include "smartfill/FilledRect.h"
#include "smartfill/LookaheadWalk.h"
#include "smartfill/SynthesisGrids.h"
#include "smartfill/SynthesisRandom.h"

namespace vt {

std::atomic<bool> gSmartFillCancel{false};
std::atomic<bool> gSmartFillFaster{false};
AtomicRectI gSmartFillWriteRect;

void AtomicRectI::store(const RectI& r) {
  left.store(r.left);
  top.store(r.top);
  right.store(r.right);
  bottom.store(r.bottom);
}

RectI AtomicRectI::load() const { return {left.load(), top.load(), right.load(), bottom.load()}; }

namespace {

// Truncation toward zero; values beyond any image side saturate instead of
// overflowing, and a NaN edge counts as 0.
int truncToInt(float v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f));
}

constexpr int kFasterMargin = 4;  // pixels: two blocks

int raiseIfOdd(int v) { return (v & 1) ? v + 1 : v; }
int lowerIfOdd(int v) { return (v & 1) ? v - 1 : v; }

// Whole pixels touched by [v, v + size): floor and ceiling, saturated as truncToInt.
int floorToInt(float v) { return truncToInt(std::floor(v)); }
int ceilToInt(float v) { return truncToInt(std::ceil(v)); }

RectI intersect(const RectI& a, const RectI& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

std::array<int32_t, 512> makeChannelCostTable() {
  std::array<int32_t, 512> table{};
  for (int d = -256; d <= 255; ++d) {
    const double scaled = d * 0.00390625 / 0.117;
    const double curve = std::log(scaled * scaled + 1.0) / 4.3047588403794155;
    table[static_cast<size_t>(256 + d)] = static_cast<int32_t>(curve * 65536.0);
  }
  return table;
}

}  // namespace

SmartFillArea workingRect(const RectF& selectionBounds, int radiusPercent, bool faster,
                          int imageWidth, int imageHeight) {
  // Single precision throughout, as the selection bounds are kept.
  const float r = static_cast<float>(radiusPercent) / 100.0f;
  const float x = static_cast<float>(selectionBounds.x);
  const float y = static_cast<float>(selectionBounds.y);
  const float w = static_cast<float>(selectionBounds.width);
  const float h = static_cast<float>(selectionBounds.height);

  RectI fetch;
  fetch.left = std::max(truncToInt(x - r * w), 0);
  fetch.right = std::min(truncToInt((x + w) + r * w), imageWidth);
  fetch.top = std::max(truncToInt(y - r * h), 0);
  fetch.bottom = std::min(truncToInt((y + h) + r * h), imageHeight);
  if (!faster) return {fetch, fetch};

  // Every pixel the selection touches, rounded outward to whole 2 x 2
  // blocks, so that no rim of the object stays behind; the fetched rectangle
  // holds it and is rounded outward too. Right and bottom stay odd only where
  // the image ends: the last blocks there are one pixel wide or high.
  const RectI image{0, 0, imageWidth, imageHeight};
  const RectI touched{floorToInt(x), floorToInt(y), ceilToInt(x + w), ceilToInt(y + h)};
  const RectI write = intersect({lowerIfOdd(touched.left), lowerIfOdd(touched.top), raiseIfOdd(touched.right),
                                 raiseIfOdd(touched.bottom)},
                                image);
  if (write.isEmpty()) return {fetch, write};
  // A few blocks of margin whatever the radius: a tiny selection with a
  // small radius would otherwise fetch only blocks it touches, and have
  // nothing to copy from.
  const RectI both{std::min(fetch.left, write.left - kFasterMargin), std::min(fetch.top, write.top - kFasterMargin),
                   std::max(fetch.right, write.right + kFasterMargin),
                   std::max(fetch.bottom, write.bottom + kFasterMargin)};
  fetch = intersect({lowerIfOdd(both.left), lowerIfOdd(both.top), raiseIfOdd(both.right), raiseIfOdd(both.bottom)},
                    image);
  return {fetch, write};
}

const std::array<int32_t, 512>& channelCostTable() {
  static const std::array<int32_t, 512> table = makeChannelCostTable();
  return table;
}

void extendForRefinement(std::vector<GridPoint>& points) {
  size_t k = points.size();
  while (3 * k >= 4) {
    k = 3 * k / 4;
    // Copy first: appending from the vector itself could reallocate under us.
    const std::vector<GridPoint> head(points.begin(), points.begin() + static_cast<ptrdiff_t>(k));
    points.insert(points.end(), head.begin(), head.end());
  }
}

float progressAt(int index, int count) {
  return 1.0f - static_cast<float>(index) / static_cast<float>(count);
}

void PatchSynthesizer::report(float progress) {
  VT_LOG("update progress: %f", static_cast<double>(progress));
  if (mProgress) mProgress(static_cast<double>(progress));
}

SynthesisResult PatchSynthesizer::synthesizeRect(const BitmapView& bitmap, const uint8_t* mask,
                                                 int x0, int y0, int x1, int y1) {
  gSmartFillCancel.store(false);
  // Read once: a value changed mid-run must not mix two grid sizes.
  const bool halfResolution = gSmartFillFaster.load();
  const RectI writeRect = gSmartFillWriteRect.load();
  VT_LOG("update progress: 0.0");
  if (mProgress) mProgress(0.0);

  if (bitmap.empty() || !bitmap.data || !mask) return SynthesisResult::NothingToFill;
  // The caller clips; clipping again keeps a careless rectangle from reading
  // outside the buffers.
  const RectI rect = intersect({x0, y0, x1, y1}, {0, 0, bitmap.width, bitmap.height});
  if (rect.isEmpty()) return SynthesisResult::NothingToFill;

  try {
    return run(bitmap, mask, Sampling{rect, halfResolution ? 2 : 1, writeRect});
  } catch (const std::bad_alloc&) {
    return SynthesisResult::OutOfMemory;
  }
}

// Only the filled pixels are written: at full resolution every selected
// pixel of the rectangle, at half resolution every selected pixel of the
// write area (kept inside the sampled rectangle); every other pixel stays as
// it was.
void PatchSynthesizer::writeBack(const FilledRect& f, const BitmapView& bitmap, const Sampling& sampling) {
  const RectI& rect = sampling.rect;
  for (int y = 0; y < f.height; ++y) {
    uint8_t* row = bitmap.pixel(rect.left, rect.top + y);
    for (int x = 0; x < f.width; ++x)
      if (f.hole[f.at(x, y)]) std::memcpy(row + 4 * x, &f.target[f.at(x, y)], 4);
  }
}

// The mask value a grid cell stands for: at half resolution the largest of
// its block, so that a block with any selected pixel is filled (and those
// pixels get its value) and only a block free of the object is copied from.
static uint8_t cellMask(const uint8_t* mask, int maskWidth, int x, int y, int step, const RectI& rect) {
  uint8_t m = 0;
  for (int by = y; by < std::min(y + step, rect.bottom); ++by)
    for (int bx = x; bx < std::min(x + step, rect.right); ++bx)
      m = std::max(m, mask[static_cast<size_t>(by) * static_cast<size_t>(maskWidth) + static_cast<size_t>(bx)]);
  return m;
}

// The mean of a block's pixels, channel by channel, rounded.
static uint32_t blockMean(const BitmapView& bitmap, int x, int y, int step, const RectI& rect) {
  std::array<int, 4> sum{0, 0, 0, 0};
  int count = 0;
  for (int by = y; by < std::min(y + step, rect.bottom); ++by)
    for (int bx = x; bx < std::min(x + step, rect.right); ++bx) {
      const uint8_t* p = bitmap.pixel(bx, by);
      for (int k = 0; k < 4; ++k) sum[static_cast<size_t>(k)] += p[k];
      ++count;
    }
  uint8_t mean[4];
  for (int k = 0; k < 4; ++k) mean[k] = static_cast<uint8_t>((sum[static_cast<size_t>(k)] + count / 2) / count);
  uint32_t v;
  std::memcpy(&v, mean, 4);
  return v;
}

// Target and source start as the same copy of the rectangle (at half
// resolution the mean of each 2 x 2 block, so that fine texture is not
// aliased into a mosaic); the mask decides which cells are to be filled
// (non-zero) and which may be copied from (below 255). The cells go on the
// pool in runs that begin at a whole word of known bits, so no two threads
// write one word; each run's points are then put in place in cell order.
void PatchSynthesizer::fetch(SynthesisGrids& g, const BitmapView& bitmap, const uint8_t* mask,
                             const Sampling& sampling, int threads) {
  constexpr size_t kRunCells = 64 * 1024;
  const size_t cells = static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
  g.target.resize(cells);
  g.usable.resize(cells);
  g.known.assign((cells + 63) / 64, 0);
  const int runs = static_cast<int>((cells + kRunCells - 1) / kRunCells);
  std::vector<std::vector<GridPoint>> fills(static_cast<size_t>(runs)), sources(static_cast<size_t>(runs));
  WorkerPool::shared().forEach(
      runs,
      [&](int run) {
        const size_t begin = static_cast<size_t>(run) * kRunCells, end = std::min(cells, begin + kRunCells);
        auto& fill = fills[static_cast<size_t>(run)];
        auto& source = sources[static_cast<size_t>(run)];
        source.reserve(end - begin);
        int gx = static_cast<int>(begin % static_cast<size_t>(g.width));
        int gy = static_cast<int>(begin / static_cast<size_t>(g.width));
        for (size_t i = begin; i < end; ++i) {
          const int x = sampling.rect.left + gx * sampling.step, y = sampling.rect.top + gy * sampling.step;
          if (sampling.step == 1) std::memcpy(&g.target[i], bitmap.pixel(x, y), 4);
          else g.target[i] = blockMean(bitmap, x, y, sampling.step, sampling.rect);
          const uint8_t m = cellMask(mask, bitmap.width, x, y, sampling.step, sampling.rect);
          if (m == 0) g.markKnown(i);
          if (m != 0) fill.push_back({gx, gy});
          g.usable[i] = m != 255;
          if (m != 255) source.push_back({gx, gy});
          if (++gx == g.width) gx = 0, ++gy;
        }
      },
      threads);
  auto gatherInOrder = [&](const std::vector<std::vector<GridPoint>>& parts, std::vector<GridPoint>& all) {
    std::vector<size_t> at(parts.size() + 1, 0);
    for (size_t k = 0; k < parts.size(); ++k) at[k + 1] = at[k] + parts[k].size();
    all.resize(at.back());
    WorkerPool::shared().forEach(
        runs,
        [&](int run) {
          const auto& part = parts[static_cast<size_t>(run)];
          std::copy(part.begin(), part.end(), all.begin() + static_cast<ptrdiff_t>(at[static_cast<size_t>(run)]));
        },
        threads);
  };
  gatherInOrder(fills, g.fillPoints);
  gatherInOrder(sources, g.sourcePoints);
  g.source = g.target;
}

// The coarse pass of a full-resolution run: the same synthesis on the
// rectangle's 2 x 2 block means, brought back to full resolution, becomes
// the starting state of the hole (known pixels, copied from where the coarse
// pass says). The full walk then chooses every pixel again, but its
// neighbours are near from the start and their sources already continue
// the larger structure the coarse pass saw over twice the distance: rows of
// mortar, pickets and rails go on across the hole. False when cancelled.
bool PatchSynthesizer::guideFromHalfResolution(SynthesisGrids& g, const BitmapView& bitmap, const uint8_t* mask,
                                               const Sampling& sampling, unsigned seed, int threads,
                                               const std::function<bool(float)>& progress) {
  constexpr int kSmallest = 8;  // a rectangle below this has no structure to guide
  if (g.width < kSmallest || g.height < kSmallest) return true;
  SynthesisGrids half;
  const Sampling coarse{sampling.rect, 2, sampling.rect};
  half.width = coarse.width();
  half.height = coarse.height();
  fetch(half, bitmap, mask, coarse, threads);
  if (half.fillPoints.empty() || half.sourcePoints.empty()) return true;
  half.synthesized.assign(half.target.size(), 0);
  half.sourceOf.resize(half.target.size());
  half.offsets.reset(half.width, half.height);
  SynthesisRandom random(seed * 2654435761u + 1u);  // a stream of its own
  const size_t n = half.fillPoints.size();
  for (size_t i = 0; i < n; ++i) std::swap(half.fillPoints[i], half.fillPoints[random.below(static_cast<uint32_t>(n))]);
  extendForRefinement(half.fillPoints);
  const int count = static_cast<int>(half.fillPoints.size());
  const bool completed = walkFillList(half, StepRandom::streamFor(seed, 1), threads,
                                      [&](int entry) { return progress(progressAt(entry, count)); });
  if (!completed) return false;
  const FilledRect guide = upsampleFromHalfResolution(half, bitmap, mask, sampling.rect, sampling.rect, threads);
  for (size_t i = 0; i < g.target.size(); ++i) {
    if (!guide.hole[i] || guide.sourceOf[i].x < 0) continue;
    g.target[i] = guide.target[i];
    g.markKnown(i);
    g.synthesized[i] = 1;
    g.sourceOf[i] = guide.sourceOf[i];
  }
  return true;
}

// Far from the first and from each other, so that Try Again's next seed
// does not try the same ones again.
unsigned seedTried(unsigned first, int k) {
  if (k == 0) return first;
  return static_cast<unsigned>(StepRandom::streamFor(first, 0x80u + static_cast<unsigned>(k)) >> 32);
}

SynthesisResult PatchSynthesizer::fillWithSeed(const BitmapView& bitmap, const uint8_t* mask, const Sampling& sampling,
                                               unsigned seed, int threads, bool coarseGuide,
                                               const std::function<bool(float)>& progress, FilledRect& filled,
                                               WalkStatistics& statistics) {
  SynthesisGrids g;
  SynthesisRandom random(seed);
  g.width = sampling.width();
  g.height = sampling.height();
  if (g.width <= 0 || g.height <= 0) return SynthesisResult::NothingToFill;
  fetch(g, bitmap, mask, sampling, threads);
  VT_LOG("image and mask fetched");
  if (g.fillPoints.empty()) return SynthesisResult::NothingToFill;
  // A fully selected rectangle has nothing to copy from.
  if (g.sourcePoints.empty()) return SynthesisResult::NoSource;
  // The refined list holds under 4n entries, counted in 32-bit ints.
  if (g.fillPoints.size() > size_t(INT32_MAX / 4)) return SynthesisResult::OutOfMemory;

  const size_t cells = g.target.size();
  g.synthesized.assign(cells, 0);
  g.sourceOf.resize(cells);
  g.offsets.reset(g.width, g.height);
  const size_t n = g.fillPoints.size();
  for (size_t i = 0; i < n; ++i) {
    std::swap(g.fillPoints[i], g.fillPoints[random.below(static_cast<uint32_t>(n))]);
  }
  extendForRefinement(g.fillPoints);

  // The coarse pass has about a quarter of the points: it takes the first
  // quarter of the bar, the walk the rest, ending at exactly 1.0.
  constexpr float kGuideShare = 0.25f;
  bool guided = false;
  if (sampling.step == 1 && coarseGuide) {
    const bool completed = guideFromHalfResolution(g, bitmap, mask, sampling, seed, threads, [&](float p) {
      guided = true;
      return progress(kGuideShare * p);
    });
    if (!completed) return SynthesisResult::Cancelled;
  }

  const int count = static_cast<int>(g.fillPoints.size());
  const bool completed = walkFillList(g, StepRandom::streamFor(seed, 0), threads, [&](int entry) {
    const float p = progressAt(entry, count);
    return progress(guided && p < 1.0f ? kGuideShare + (1.0f - kGuideShare) * p : p);
  }, &statistics);
  if (!completed) return SynthesisResult::Cancelled;
  filled = sampling.step == 1 ? filledFromGrids(std::move(g))
                              : upsampleFromHalfResolution(g, bitmap, mask, sampling.rect,
                                                           intersect(sampling.writeRect, sampling.rect), threads);
  return SynthesisResult::Filled;
}

// With several seeds, each fill goes on a pool thread of its own (they
// share the threads out) and reports its progress in a slot of its own; the
// bar shows their mean, told by the calling thread only, so it only rises.
SynthesisResult PatchSynthesizer::run(const BitmapView& bitmap, const uint8_t* mask, const Sampling& sampling) {
  const unsigned seed = mSeed ? *mSeed : static_cast<unsigned>(std::time(nullptr));
  const int threads = mThreads > 0 ? mThreads : WorkerPool::shared().concurrency();
  const int tries = mSeedsToTry;
  auto keepOn = [] { return !gSmartFillCancel.load(); };

  std::vector<FilledRect> fills(static_cast<size_t>(tries));
  std::vector<SynthesisResult> results(static_cast<size_t>(tries), SynthesisResult::Cancelled);
  std::vector<WalkStatistics> statistics(static_cast<size_t>(tries));
  if (tries == 1) {
    results[0] = fillWithSeed(bitmap, mask, sampling, seed, threads, mCoarseGuide,
                              [&](float p) { report(p); return keepOn(); }, fills[0], statistics[0]);
  } else {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::atomic<float>> done(static_cast<size_t>(tries));
    for (auto& d : done) d.store(0.0f);
    float shown = 0.0f;
    WorkerPool::shared().forEach(
        tries,
        [&](int k) {
          auto progress = [&, k](float p) {
            done[static_cast<size_t>(k)].store(p);
            if (std::this_thread::get_id() != caller) return keepOn();
            float sum = 0.0f;
            for (const auto& d : done) sum += d.load();
            const float mean = sum / static_cast<float>(tries);
            if (mean > shown && mean < 1.0f) report(shown = mean);  // 1.0 once the best is chosen
            return keepOn();
          };
          results[static_cast<size_t>(k)] =
              fillWithSeed(bitmap, mask, sampling, seedTried(seed, k), std::max(1, threads / tries), mCoarseGuide,
                           progress, fills[static_cast<size_t>(k)], statistics[static_cast<size_t>(k)]);
        },
        std::min(tries, threads));
  }
  // Every seed meets the same rectangle: what one found wrong with it, all did.
  for (SynthesisResult r : results)
    if (r != SynthesisResult::Filled) return r;
  size_t best = 0;
  mSeedChoice = {};
  if (tries > 1) {
    std::vector<int64_t>& mismatch = mSeedChoice.mismatch;
    for (const FilledRect& f : fills) mismatch.push_back(borderMismatch(f));
    best = static_cast<size_t>(std::min_element(mismatch.begin(), mismatch.end()) - mismatch.begin());
    mSeedChoice.kept = static_cast<int>(best);
    report(1.0f);
  }
  mStatistics = statistics[best];
  FilledRect& filled = fills[best];
  if (mMatchLight) matchLightAtBorder(filled, threads);
  writeBack(filled, bitmap, sampling);
  return SynthesisResult::Filled;
}

}  // namespace vt
