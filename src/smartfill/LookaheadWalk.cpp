#include "smartfill/LookaheadWalk.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <vector>

#include "smartfill/CandidateScorer.h"
#include "smartfill/LookaheadCrew.h"
#include "smartfill/PatchSynthesizer.h"
#include "smartfill/RandomCandidates.h"

namespace vt {

namespace {

constexpr int kProgressInterval = 1024;
constexpr int kMaxWindow = 1024;
constexpr int kMaxHeld = 64;  // steps held back in one batch before it ends
constexpr int64_t kEverywhere = INT64_MAX;
constexpr int kTileShift = 4;
constexpr int kTile = 1 << kTileShift;
constexpr int kMaxTilesChecked = 16;
constexpr int kCommitPrefetch = 16;  // steps ahead a commit asks the cache for
constexpr int kWritesPerItem = 64;   // pixels a crew member writes at a time

// One step of the walk (one list entry) as worked out against the grids.
// What the walk reads of a step to check and commit it comes first, on one
// cache line: the step was worked out on another core.
struct alignas(64) Step {
  int entry = 0;
  bool worked = false;            // best holds the step's choice, as of seenChanges
  GridPoint point;
  size_t cell = 0;
  size_t seenChanges = 0;         // changes committed when its neighbours were gathered
  int64_t reach2 = 0;             // squared distance its neighbour search looked at
  GridPoint best;
  uint32_t value = 0;             // of the source pixel best
  bool changes = false;           // committing it changes its pixel (as of seenChanges)
  int bestCost = 0;
  bool matchedByNeighbours = false;
  bool needsMoreOffsets = false;  // the search ran past the offsets built so far
  bool searched = false;          // in this batch
  bool wentStale = false;         // a commit changed its neighbourhood since its last search
  CandidateScorer scorer;
  std::array<size_t, CandidateScorer::kMaxNeighbours> neighbourAt{};  // grid cell per neighbour
};

int64_t squaredDistance(GridPoint a, GridPoint b) {
  const int64_t dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

class Walk {
 public:
  Walk(SynthesisGrids& g, uint64_t stream, int threads)
      : mG(g), mStream(stream), mCrew(threads),
        mProto(channelCostTable().data(), SourceGrid{g.source.data(), g.usable.data(), g.width, g.height}),
        mSteps(static_cast<size_t>(mCrew.hasHelpers() ? kMaxWindow : 1)),
        mWindow(mCrew.hasHelpers() ? std::min(kMaxWindow, 2 * threads) : 1),
        mTilesWide((g.width + kTile - 1) / kTile) {
    mTileStamps.assign(static_cast<size_t>(mTilesWide) * static_cast<size_t>((g.height + kTile - 1) / kTile), 0);
    for (int k = static_cast<int>(mSteps.size()) - 1; k >= 0; --k) mFree.push_back(k);
  }

  bool run(const std::function<bool(int)>& progress);
  WalkStatistics statistics;

 private:
  Step& open(size_t w) { return mSteps[static_cast<size_t>(mOpen[w])]; }
  void refill();
  void workAll();
  void workIfStale(Step& s, bool mayGrowOffsets) const;
  void work(Step& s, bool mayGrowOffsets) const;
  void gather(Step& s, bool mayGrowOffsets) const;
  void neighbourCandidates(Step& s) const;
  void randomCandidates(Step& s) const;
  bool commitBatch(const std::function<bool(int)>& progress);
  bool changedSince(const Step& s) const;
  static bool nearAHeldStep(const Step& s, const std::vector<const Step*>& held);
  void commit(const Step& s);
  void writeCommitted();
  void adaptWindow(int committed, int planned);
  void dropOldChanges();

  SynthesisGrids& mG;
  const uint64_t mStream;
  LookaheadCrew mCrew;
  CandidateScorer mProto;
  std::vector<Step> mSteps;
  std::vector<int> mOpen;  // the steps of the window, in list order
  std::vector<int> mFree;  // steps not in the window
  int mWindow;
  int mQueued = 0;     // walk steps put into the window so far
  int mCommitted = 0;  // of those, committed
  // Pixels whose value or source a committed step changed, in commit order;
  // entry k is change number mChangesBase + k.
  std::vector<GridPoint> mChanges;
  size_t mChangesBase = 0;
  // Per tile of kTile x kTile pixels, one more than the number of the last
  // change in it (0: none), so that most steps are cleared without reading
  // the changes one by one.
  std::vector<size_t> mTileStamps;
  int mTilesWide;
  // Scratch of commitBatch, kept to spare the allocations.
  std::vector<const Step*> mHeld;
  std::vector<int> mStillOpen;
  std::vector<const Step*> mWrites;  // committed steps whose pixels are still to be written
};

void Walk::refill() {
  const int total = static_cast<int>(mG.fillPoints.size());
  while (static_cast<int>(mOpen.size()) < mWindow && mQueued < total) {
    const int k = mFree.back();
    mFree.pop_back();
    mOpen.push_back(k);
    Step& s = mSteps[static_cast<size_t>(k)];
    s.entry = total - 1 - mQueued++;
    s.point = mG.fillPoints[static_cast<size_t>(s.entry)];
    s.cell = mG.at(s.point.x, s.point.y);
    s.worked = false;
    s.needsMoreOffsets = false;
  }
}

// A step worked out before keeps its choice while no commit since changed its
// neighbourhood (it is then what the walk would choose now); otherwise, and
// for a new step, it is worked out. Reads the grids and the changes only.
void Walk::workIfStale(Step& s, bool mayGrowOffsets) const {
  s.wentStale = false;
  s.searched = false;
  if (s.needsMoreOffsets) return;  // left to the walk's front
  if (s.worked) {
    if (!changedSince(s)) {
      s.seenChanges = mChangesBase + mChanges.size();
      return;
    }
    s.wentStale = true;
  }
  work(s, mayGrowOffsets);
  s.searched = true;
}

// Every open step worked out (again) where needed, on the crew.
void Walk::workAll() {
  const int count = static_cast<int>(mOpen.size());
  if (count <= 1 || !mCrew.hasHelpers()) {
    for (int w = 0; w < count; ++w) workIfStale(open(static_cast<size_t>(w)), true);
  } else {
    mCrew.run(count, [&](int w) { workIfStale(open(static_cast<size_t>(w)), false); });
  }
  for (int w = 0; w < count; ++w) {
    const Step& s = open(static_cast<size_t>(w));
    statistics.stepsWorked += s.searched;
    statistics.staleNeighbours += s.wentStale;
  }
}

bool Walk::run(const std::function<bool(int)>& progress) {
  const int total = static_cast<int>(mG.fillPoints.size());
  while (mCommitted < total) {
    refill();
    ++statistics.batches;
    workAll();
    const int planned = static_cast<int>(mOpen.size());
    const int before = mCommitted;
    if (!commitBatch(progress)) return false;
    adaptWindow(mCommitted - before, planned);
    dropOldChanges();
  }
  return true;
}

// Takes the open steps in list order, holding back those that went stale and
// those near a step held back before them (see the header). A step at a
// progress point or one that must build more offsets waits until it is the
// first open step, so the progress points come in order and only the front
// grows the offsets. False when progress() says stop.
bool Walk::commitBatch(const std::function<bool(int)>& progress) {
  mHeld.clear();
  mStillOpen.clear();
  mWrites.clear();
  size_t w = 0;
  for (; w < mOpen.size(); ++w) {
    Step& s = open(w);
    if (!mHeld.empty() && (s.needsMoreOffsets || s.entry % kProgressInterval == 0 || mHeld.size() >= kMaxHeld ||
                           mHeld.back()->reach2 == kEverywhere))
      break;
    if (s.needsMoreOffsets) {
      // Every step before it is committed: worked out now, once their
      // pixels are written, it is exact.
      writeCommitted();
      ++statistics.searchedForMoreOffsets;
      work(s, true);
      ++statistics.stepsWorked;
    } else if (w > 0) {  // the first open step is exact: nothing was committed since the batch worked it out
      const bool stale = changedSince(s);
      if (stale || nearAHeldStep(s, mHeld)) {
        statistics.heldBack += !stale;
        mHeld.push_back(&s);
        mStillOpen.push_back(mOpen[w]);
        continue;
      }
    }
    if (w + kCommitPrefetch < mOpen.size()) __builtin_prefetch(&open(w + kCommitPrefetch));
    if (s.entry % kProgressInterval == 0 && !progress(s.entry)) return false;
    commit(s);
    mFree.push_back(mOpen[w]);
  }
  writeCommitted();
  mStillOpen.insert(mStillOpen.end(), mOpen.begin() + static_cast<ptrdiff_t>(w), mOpen.end());
  mOpen.swap(mStillOpen);
  return true;
}

// All three read the grids only: several steps are worked out at once.
void Walk::work(Step& s, bool mayGrowOffsets) const {
  gather(s, mayGrowOffsets);
  if (s.needsMoreOffsets) return;
  neighbourCandidates(s);
  randomCandidates(s);
  // Whether the commit will change the pixel, told against the grids as they
  // are: they stay so at its cell until it commits, or it goes stale.
  s.value = mG.source[mG.at(s.best.x, s.best.y)];
  s.changes = !mG.isKnown(s.cell) || !mG.synthesized[s.cell] || mG.target[s.cell] != s.value ||
              !(mG.sourceOf[s.cell] == s.best);
  s.worked = true;
}

// The nearest known pixels within the rectangle: an offset that leaves it is
// passed over (the rectangle's far side is no neighbour of its edge). The
// pixel itself comes first (offset 0, 0): the walk marks it known first.
void Walk::gather(Step& s, bool mayGrowOffsets) const {
  CandidateScorer& scorer = s.scorer;
  scorer = mProto;
  scorer.clearNeighbours();
  s.seenChanges = mChangesBase + mChanges.size();
  s.needsMoreOffsets = false;
  s.reach2 = kEverywhere;
  DistanceOffsets& offsets = mG.offsets;
  const size_t built = offsets.prepared();
  size_t k = 0;
  // Offsets no farther than the nearest edge stay inside: no bounds to check.
  const int margin = std::min({s.point.x, s.point.y, mG.width - 1 - s.point.x, mG.height - 1 - s.point.y});
  const size_t inside = offsets.preparedWithin(int64_t(margin) * margin);
  const ptrdiff_t base = static_cast<ptrdiff_t>(s.cell);
  for (; k < inside && !scorer.full(); ++k) {
    const size_t q = static_cast<size_t>(base + offsets.linear(k));
    if (q != s.cell && !mG.isKnown(q)) continue;
    s.neighbourAt[static_cast<size_t>(scorer.neighbourCount())] = q;
    scorer.addNeighbour(offsets[k], mG.target[q]);
  }
  for (; !scorer.full(); ++k) {
    if (k >= built && !(mayGrowOffsets && offsets.reach(k))) break;
    const GridPoint o = offsets[k];
    const int qx = s.point.x + o.x, qy = s.point.y + o.y;
    if (static_cast<unsigned>(qx) >= static_cast<unsigned>(mG.width) ||
        static_cast<unsigned>(qy) >= static_cast<unsigned>(mG.height))
      continue;
    const size_t q = mG.at(qx, qy);
    if (q != s.cell && !mG.isKnown(q)) continue;
    s.neighbourAt[static_cast<size_t>(scorer.neighbourCount())] = q;
    scorer.addNeighbour(o, mG.target[q]);
  }
  if (scorer.full()) {
    s.reach2 = squaredDistance(offsets[k - 1], {0, 0});
  } else if (!mayGrowOffsets && k < offsets.totalCount()) {
    s.needsMoreOffsets = true;
  }
}

// The candidates that continue the patches the neighbours were copied from,
// each tried once, stopping at a perfect match.
void Walk::neighbourCandidates(Step& s) const {
  CandidateScorer& scorer = s.scorer;
  scorer.resetBest();
  std::array<size_t, CandidateScorer::kMaxNeighbours> tried;
  int triedCount = 0;
  const SourceGrid& source = scorer.source();
  for (int k = 0; k < scorer.neighbourCount() && scorer.bestCost() != 0; ++k) {
    const size_t q = s.neighbourAt[static_cast<size_t>(k)];
    if (!mG.synthesized[q]) continue;
    const GridPoint c{mG.sourceOf[q].x - scorer.offset(k).x, mG.sourceOf[q].y - scorer.offset(k).y};
    if (!source.contains(c.x, c.y)) continue;
    const size_t ci = mG.at(c.x, c.y);
    if (!mG.usable[ci] || std::find(tried.begin(), tried.begin() + triedCount, ci) != tried.begin() + triedCount)
      continue;
    scorer.score(c);
    tried[static_cast<size_t>(triedCount++)] = ci;
  }
  s.best = scorer.bestSource();
  s.bestCost = scorer.bestCost();
  s.matchedByNeighbours = s.bestCost == 0;
}

// Random candidates so that a new patch can start anywhere, unless a
// neighbour's patch continues perfectly.
void Walk::randomCandidates(Step& s) const {
  if (s.bestCost == 0) return;
  const CandidateChoice choice =
      scoreDraws(s.scorer, mG.sourcePoints.data(), static_cast<uint32_t>(mG.sourcePoints.size()),
                 StepRandom(mStream, static_cast<uint32_t>(s.entry)), s.bestCost);
  if (choice.place < 0) return;
  s.best = choice.source;
  s.bestCost = choice.cost;
}

// True when a step committed after s gathered its neighbours changed a pixel
// its search looked at (ties in distance count: the search order among
// equally far offsets is not kept here).
bool Walk::changedSince(const Step& s) const {
  const size_t changes = mChangesBase + mChanges.size();
  if (s.seenChanges == changes) return false;
  if (s.reach2 == kEverywhere) return true;
  // The tiles of the square around the search's circle: a step whose tiles
  // saw no change since is clear.
  const int r = static_cast<int>(std::sqrt(static_cast<double>(s.reach2))) + 1;
  const int left = std::max(0, s.point.x - r) >> kTileShift, right = std::min(mG.width - 1, s.point.x + r) >> kTileShift;
  const int top = std::max(0, s.point.y - r) >> kTileShift, bottom = std::min(mG.height - 1, s.point.y + r) >> kTileShift;
  if ((right - left + 1) * (bottom - top + 1) <= kMaxTilesChecked) {
    bool touched = false;
    for (int ty = top; ty <= bottom && !touched; ++ty)
      for (int tx = left; tx <= right; ++tx)
        touched |= mTileStamps[static_cast<size_t>(ty) * static_cast<size_t>(mTilesWide) + static_cast<size_t>(tx)] > s.seenChanges;
    if (!touched) return false;
  }
  for (size_t v = s.seenChanges - mChangesBase; v < mChanges.size(); ++v)
    if (squaredDistance(mChanges[v], s.point) <= s.reach2) return true;
  return false;
}

// Whether s must wait for a step held back before it: that step would see
// s's pixel (or s its pixel) in the one-thread walk's order. A held step's
// last search bounds where its next one looks.
bool Walk::nearAHeldStep(const Step& s, const std::vector<const Step*>& held) {
  for (const Step* h : held) {
    const int64_t d2 = squaredDistance(h->point, s.point);
    if (d2 <= h->reach2 || d2 <= s.reach2) return true;
  }
  return false;
}

// A step that copies the same source again into an already synthesized pixel
// changes nothing another step could have read, and is not written. The
// pixel is written after the batch's commits, on the crew: no other step of
// the batch reads it, and no two steps written in one batch share a pixel
// (the later one would have gone stale).
void Walk::commit(const Step& s) {
  if (s.changes) {
    mWrites.push_back(&s);
    mChanges.push_back(s.point);
    const size_t tile = static_cast<size_t>(s.point.y >> kTileShift) * static_cast<size_t>(mTilesWide) +
                        static_cast<size_t>(s.point.x >> kTileShift);
    mTileStamps[tile] = mChangesBase + mChanges.size();
  }
  ++mCommitted;
  ++statistics.steps;
  statistics.matchedByNeighbours += s.matchedByNeighbours;
  statistics.matchedByDraws += !s.matchedByNeighbours && s.bestCost == 0;
}

// The grid cells lie anywhere in grids far larger than the cache: written by
// one thread, each would wait for its memory in turn. The known bits of 64
// pixels share a word, so they are set by an atomic or.
void Walk::writeCommitted() {
  const int items = (static_cast<int>(mWrites.size()) + kWritesPerItem - 1) / kWritesPerItem;
  auto write = [&](int item) {
    const size_t end = std::min(mWrites.size(), static_cast<size_t>(item + 1) * kWritesPerItem);
    for (size_t k = static_cast<size_t>(item) * kWritesPerItem; k < end; ++k) {
      const Step& s = *mWrites[k];
      std::atomic_ref<uint64_t>(mG.known[s.cell >> 6]).fetch_or(uint64_t(1) << (s.cell & 63), std::memory_order_relaxed);
      mG.target[s.cell] = s.value;
      mG.synthesized[s.cell] = 1;
      mG.sourceOf[s.cell] = s.best;
    }
  };
  if (items <= 1 || !mCrew.hasHelpers()) {
    for (int item = 0; item < items; ++item) write(item);
  } else {
    mCrew.run(items, write);
  }
  mWrites.clear();
}

// Whole windows taken: look further ahead. Batches that take under a quarter
// of their steps: most of the work was in vain, look less far.
void Walk::adaptWindow(int committed, int planned) {
  if (!mCrew.hasHelpers()) return;
  if (committed == planned) mWindow = std::min(kMaxWindow, 2 * mWindow);
  else if (4 * committed < planned) mWindow = std::max(2, mWindow / 2);
}

// Changes older than every open step's neighbour search are of no use.
void Walk::dropOldChanges() {
  size_t oldest = mChangesBase + mChanges.size();
  for (size_t w = 0; w < mOpen.size(); ++w) {
    const Step& s = open(w);
    if (s.worked) oldest = std::min(oldest, s.seenChanges);
  }
  const size_t drop = oldest - mChangesBase;
  if (drop < 4096 || 2 * drop < mChanges.size()) return;
  mChanges.erase(mChanges.begin(), mChanges.begin() + static_cast<ptrdiff_t>(drop));
  mChangesBase = oldest;
}

}  // namespace

bool walkFillList(SynthesisGrids& g, uint64_t stream, int threads, const std::function<bool(int entry)>& progress,
                  WalkStatistics* statistics) {
  Walk walk(g, stream, threads);
  const bool completed = walk.run(progress);
  if (statistics) *statistics = walk.statistics;
  return completed;
}

}  // namespace vt
