// The smart fill's texture-synthesis engine: refills the selected pixels of a
// rectangle one by one, each copied from the source pixel whose neighbourhood
// best matches the pixel's already known neighbourhood.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Geometry.h"
#include "smartfill/DistanceOffsets.h"
#include "smartfill/LookaheadWalk.h"

namespace vt {

struct SynthesisGrids;
struct FilledRect;

// A rectangle shared between threads, each edge its own atomic word. The
// worker stores it before the run starts, so the edges are never torn apart.
struct AtomicRectI {
  std::atomic<int> left{0}, top{0}, right{0}, bottom{0};
  void store(const RectI& r);
  RectI load() const;
};

// Set by the smart fill dialog and its worker, read by the engine.
extern std::atomic<bool> gSmartFillCancel;  // stop at the next progress point
extern std::atomic<bool> gSmartFillFaster;  // work at half resolution
extern AtomicRectI gSmartFillWriteRect;     // what a half-resolution run rewrites

enum class SynthesisResult {
  Filled,         // the selected pixels were rewritten
  NothingToFill,  // empty rectangle or no selected pixel in it: bitmap untouched
  NoSource,       // every pixel of the rectangle is selected: nothing to copy from
  Cancelled,      // stopped at a progress point: bitmap untouched
  OutOfMemory,    // the working memory could not be had (or the hole is too large)
};

// The rectangles of one smart fill, in bitmap pixels, right and bottom exclusive.
struct SmartFillArea {
  RectI fetch;  // the working rectangle handed to the engine
  RectI write;  // what the run may rewrite (at half resolution: gSmartFillWriteRect)
};

// The worker's arithmetic: the selection bounds grown by radiusPercent of their
// width and height on each side, clipped to the image. With `faster` the write
// area is every pixel the bounds touch, rounded outward to even edges, and
// the working rectangle is rounded outward to hold it with at least two
// blocks to spare on each side; both are clipped to
// the image, so a right or bottom edge is odd only where the image ends.
SmartFillArea workingRect(const RectF& selectionBounds, int radiusPercent, bool faster,
                          int imageWidth, int imageHeight);

// Cost of a channel difference d at index 256 + d, d = -256 ... 255: a slowly
// growing log curve, so a few badly matching channels do not dominate.
const std::array<int32_t, 512>& channelCostTable();

// Appends the refinement copies: 3/4 of the list's head, then 3/4 of that ...
void extendForRefinement(std::vector<GridPoint>& points);

// Progress reported at list entry `index` of `count` entries, counting down.
float progressAt(int index, int count);

// Seed k of those a run with several seeds tries (see setSeedsToTry); seed 0
// is the first itself.
unsigned seedTried(unsigned first, int k);

class PatchSynthesizer {
 public:
  using ProgressHandler = std::function<void(double)>;

  // Without a seed every run is seeded from the clock (whole seconds).
  void setSeed(std::optional<unsigned> seed) { mSeed = seed; }
  // Threads to search with, the calling one included; 0 (the default) means
  // one per core. Every count gives the same bytes.
  void setThreadCount(int threads) { mThreads = threads; }
  // Called on the running thread with 0.0 first and 1.0 at the last point.
  void setProgressHandler(ProgressHandler handler) { mProgress = std::move(handler); }
  // Whether the filled pixels' light is shifted to meet the hole's border
  // (on unless turned off; off, every filled pixel is a copy of a source one).
  void setLightMatching(bool on) { mMatchLight = on; }
  // Whether a full-resolution run starts from a coarse pass at half
  // resolution, which carries straight structure across the hole (on unless
  // turned off).
  void setCoarseGuide(bool on) { mCoarseGuide = on; }
  // Seeds filled at once, each on its share of the threads; the fill whose
  // patches meet the hole's border best is kept. The seed (or the clock's)
  // is the first of them and fixes the others, so one seed still gives one
  // result, at every thread count. 1, the default, fills with the seed alone.
  void setSeedsToTry(int seeds) { mSeedsToTry = std::max(1, seeds); }

  // Fills the pixels of [x0, x1) x [y0, y1) whose mask byte is non-zero from
  // those whose mask byte is below 255 and writes the rectangle back, unless
  // the run is cancelled. `mask` holds bitmap.width bytes per row (255 = fill,
  // 0 = keep and copy from, in between = both). Reads gSmartFillFaster and
  // gSmartFillWriteRect once at the start; clears gSmartFillCancel.
  // How the last run's walk went: batches and steps worked again.
  const WalkStatistics& walkStatistics() const { return mStatistics; }
  // How the last run with several seeds chose: each seed's border mismatch
  // (see borderMismatch) and which seed it kept.
  struct SeedChoice {
    std::vector<int64_t> mismatch;
    int kept = 0;
  };
  const SeedChoice& seedChoice() const { return mSeedChoice; }

  SynthesisResult synthesizeRect(const BitmapView& bitmap, const uint8_t* mask, int x0, int y0,
                                 int x1, int y1);

 private:
  // The rectangle sampled into the grids: every pixel (step 1), or at half
  // resolution the top-left pixel of each 2 x 2 block (step 2, no averaging).
  struct Sampling {
    RectI rect;
    int step = 1;
    RectI writeRect;  // half resolution only
    // At half resolution a last block cut by the image's edge still counts.
    int width() const { return (rect.width() + step - 1) / step; }
    int height() const { return (rect.height() + step - 1) / step; }
  };
  SynthesisResult run(const BitmapView& bitmap, const uint8_t* mask, const Sampling& sampling);
  // One seed's fill of the rectangle, before the light is matched;
  // progress(p) at its progress points, false stops it.
  static SynthesisResult fillWithSeed(const BitmapView& bitmap, const uint8_t* mask, const Sampling& sampling,
                                      unsigned seed, int threads, bool coarseGuide,
                                      const std::function<bool(float)>& progress, FilledRect& filled,
                                      WalkStatistics& statistics);
  // progress(p) at the coarse walk's progress points; false stops it.
  static bool guideFromHalfResolution(SynthesisGrids& g, const BitmapView& bitmap, const uint8_t* mask,
                                      const Sampling& sampling, unsigned seed, int threads,
                                      const std::function<bool(float)>& progress);
  static void fetch(SynthesisGrids& g, const BitmapView& bitmap, const uint8_t* mask, const Sampling& sampling,
                    int threads);
  static void writeBack(const FilledRect& f, const BitmapView& bitmap, const Sampling& sampling);
  void report(float progress);

  std::optional<unsigned> mSeed;
  int mThreads = 0;
  bool mMatchLight = true;
  bool mCoarseGuide = true;
  int mSeedsToTry = 1;
  ProgressHandler mProgress;
  WalkStatistics mStatistics;
  SeedChoice mSeedChoice;
};

}  // namespace vt
