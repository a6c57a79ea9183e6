#include "smartfill/LookaheadWalk.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

#include "smartfill/CandidateScorer.h"
#include "smartfill/PatchSynthesizer.h"
#include "smartfill/RandomCandidates.h"
#include "smartfill/LookaheadCrew.h"

namespace vt {

namespace {

constexpr int kProgressInterval = 1024;
constexpr int kMaxWindow = 1024;  // a power of two
constexpr int64_t kEverywhere = INT64_MAX;
constexpr int kTileShift = 4;
constexpr int kTile = 1 << kTileShift;
constexpr int kMaxTilesChecked = 16;
constexpr int kCommitPrefetch = 16;  // steps ahead whose cells a commit asks for

enum class Need { Everything, RandomCandidates, Nothing };

// One step of the walk (one list entry) as worked out against the grids.
// What the walk reads of a step to check and commit it comes first, on one
// cache line: the step was worked out on another core.
struct alignas(64) Step {
  int entry = 0;
  Need need = Need::Everything;
  GridPoint point;
  size_t cell = 0;
  size_t seenChanges = 0;         // changes committed when its neighbours were gathered
  int64_t reach2 = 0;             // squared distance its neighbour search looked at
  uint64_t drawsFrom = 0;         // place of its first random candidate
  GridPoint best;
  int neighbourCost = -1;         // after the neighbours' sources; -1 not yet known
  int drawsUsed = 0;
  bool needsMoreOffsets = false;  // the search ran past the offsets built so far
  bool searched = false;          // in this batch
  bool wentStale = false;         // a commit changed its neighbourhood since its last search
  GridPoint neighbourSource;
  CandidateScorer scorer;
  std::array<size_t, CandidateScorer::kMaxNeighbours> neighbourAt{};  // grid cell per neighbour
};

int64_t squaredDistance(GridPoint a, GridPoint b) {
  const int64_t dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

class Walk {
 public:
  Walk(SynthesisGrids& g, DrawStream& draws, int threads)
      : mG(g), mDraws(draws), mCrew(threads),
        mProto(channelCostTable().data(), SourceGrid{g.source.data(), g.usable.data(), g.width, g.height}),
        mRing(static_cast<size_t>(mCrew.hasHelpers() ? kMaxWindow : 1)),
        mWindow(mCrew.hasHelpers() ? std::min(kMaxWindow, 2 * threads) : 1),
        mTilesWide((g.width + kTile - 1) / kTile) {
    mTileStamps.assign(static_cast<size_t>(mTilesWide) * static_cast<size_t>((g.height + kTile - 1) / kTile), 0);
  }

  bool run(const std::function<bool(int)>& progress);
  WalkStatistics statistics;

 private:
  // The ring's size is a power of two.
  Step& slot(int w) { return mRing[(mHead + static_cast<size_t>(w)) & (mRing.size() - 1)]; }
  void refill();
  void findStaleNeighbourhoods(std::vector<Step*>& waiting);
  void searchIfStale(Step& s, bool mayGrowOffsets) const;
  void placeDraws(std::vector<Step*>& stale);
  void searchAll(const std::vector<Step*>& steps);
  void scoreAll(const std::vector<Step*>& steps);
  void searchNeighbours(Step& s, bool mayGrowOffsets) const;
  void gather(Step& s, bool mayGrowOffsets) const;
  void neighbourCandidates(Step& s) const;
  void randomCandidates(Step& s) const;
  bool changedSince(const Step& s) const;
  void commit(const Step& s);
  void prefetchCommit(const Step& s) const;
  void adaptWindow(int committed, int planned);
  void dropOldChanges();

  SynthesisGrids& mG;
  DrawStream& mDraws;
  LookaheadCrew mCrew;
  CandidateScorer mProto;
  std::vector<Step> mRing;
  size_t mHead = 0;
  int mCount = 0;
  int mWindow;
  int mQueued = 0;     // walk steps put into the window so far
  uint64_t mPlace = 0; // draws used by the committed steps
  // Pixels whose value or source a committed step changed, in commit order;
  // entry k is change number mChangesBase + k.
  std::vector<GridPoint> mChanges;
  size_t mChangesBase = 0;
  // Per tile of kTile x kTile pixels, one more than the number of the last
  // change in it (0: none), so that most steps are cleared without reading
  // the changes one by one.
  std::vector<size_t> mTileStamps;
  int mTilesWide;
};

void Walk::refill() {
  const int total = static_cast<int>(mG.fillPoints.size());
  while (mCount < mWindow && mQueued < total) {
    Step& s = slot(mCount++);
    s.entry = total - 1 - mQueued++;
    s.point = mG.fillPoints[static_cast<size_t>(s.entry)];
    s.cell = mG.at(s.point.x, s.point.y);
    s.need = Need::Everything;
    s.needsMoreOffsets = false;
    s.neighbourCost = -1;
  }
}

// The steps still to be worked out (all but those left to the walk's front,
// which may build more offsets). Whether a step worked out before went stale
// is told beside the searches (see searchAll).
void Walk::findStaleNeighbourhoods(std::vector<Step*>& waiting) {
  waiting.clear();
  for (int w = 0; w < mCount; ++w) {
    Step& s = slot(w);
    if (!s.needsMoreOffsets) waiting.push_back(&s);
  }
}

// A step worked out before keeps its search while no commit since changed its
// neighbourhood (it is then what the walk would see now); otherwise, and for
// a new step, its neighbours are searched. Reads the grids and the changes only.
void Walk::searchIfStale(Step& s, bool mayGrowOffsets) const {
  s.wentStale = false;
  s.searched = false;
  if (s.need != Need::Everything) {
    if (!changedSince(s)) {
      s.seenChanges = mChangesBase + mChanges.size();
      return;
    }
    s.need = Need::Everything;
    s.wentStale = true;
  }
  searchNeighbours(s, mayGrowOffsets);
  s.searched = true;
}

// Where each step's draws begin, given what the steps before it use: what
// they used if that still holds, nothing if their neighbours' sources matched
// perfectly, else (expected) all 200. Collects the steps whose random
// candidates are to be scored (again).
void Walk::placeDraws(std::vector<Step*>& stale) {
  stale.clear();
  uint64_t place = mPlace;
  for (int w = 0; w < mCount; ++w) {
    Step& s = slot(w);
    if (s.needsMoreOffsets) {
      place += kRandomCandidates;
      continue;
    }
    if (s.need == Need::Nothing && s.neighbourCost != 0 && s.drawsFrom != place) {
      s.need = Need::RandomCandidates;
      ++statistics.staleDraws;
    }
    if (s.need == Need::RandomCandidates) {
      s.drawsFrom = place;
      if (s.neighbourCost == 0) {
        randomCandidates(s);  // nothing to score
      } else {
        stale.push_back(&s);
      }
    }
    place += s.need == Need::Nothing ? static_cast<uint64_t>(s.drawsUsed) : kRandomCandidates;
  }
}

// The neighbour searches of a batch, and meanwhile the sequence values the
// batch may read (each step reads at most 200 past the ones before it): the
// values can only be made one after the other, so they are made beside the
// searches rather than before or after them.
void Walk::searchAll(const std::vector<Step*>& steps) {
  const uint64_t valuesNeeded = mPlace + kRandomCandidates * (static_cast<uint64_t>(mCount) + 1);
  if (steps.size() <= 1 || !mCrew.hasHelpers()) {
    mDraws.prepare(mPlace, valuesNeeded);
    for (Step* s : steps) searchIfStale(*s, true);
  } else {
    mCrew.run(static_cast<int>(steps.size()) + 1, [&](int k) {
      if (k == 0) mDraws.prepare(mPlace, valuesNeeded);
      else searchIfStale(*steps[static_cast<size_t>(k - 1)], false);
    });
  }
  for (const Step* s : steps) {
    statistics.stepsWorked += s->searched;
    statistics.staleNeighbours += s->wentStale;
  }
}

void Walk::scoreAll(const std::vector<Step*>& steps) {
  if (steps.size() <= 1 || !mCrew.hasHelpers()) {
    for (Step* s : steps) randomCandidates(*s);
    return;
  }
  mCrew.run(static_cast<int>(steps.size()), [&](int k) { randomCandidates(*steps[static_cast<size_t>(k)]); });
}

bool Walk::run(const std::function<bool(int)>& progress) {
  const int total = static_cast<int>(mG.fillPoints.size());
  std::vector<Step*> stale;
  int committedSteps = 0;
  while (committedSteps < total) {
    refill();
    ++statistics.batches;
    findStaleNeighbourhoods(stale);
    searchAll(stale);
    placeDraws(stale);
    scoreAll(stale);
    const int planned = mCount;
    int committed = 0;
    while (mCount > 0) {
      Step& s = slot(0);
      // Only the walk's front may extend the offsets, between batches. A
      // step whose neighbourhood went stale is worked again here as well:
      // at the front it is exact, and the steps after it, worked out ahead,
      // stay good unless it used another number of draws than they expect.
      if (s.needsMoreOffsets || changedSince(s)) {
        ++(s.needsMoreOffsets ? statistics.searchedForMoreOffsets : statistics.reworkedAtFront);
        searchNeighbours(s, true);
        s.drawsFrom = mPlace;
        randomCandidates(s);
        ++statistics.stepsWorked;
      } else if (s.neighbourCost != 0 && s.drawsFrom != mPlace) {
        break;  // its draws begin elsewhere: so would every step after it
      }
      if (mCount > kCommitPrefetch) prefetchCommit(slot(kCommitPrefetch));
      if (s.entry % kProgressInterval == 0 && !progress(s.entry)) return false;
      commit(s);
      mHead = (mHead + 1) & (mRing.size() - 1);
      --mCount;
      ++committed;
    }
    committedSteps += committed;
    adaptWindow(committed, planned);
    dropOldChanges();
  }
  return true;
}

// Both parts read the grids only: several steps are worked out at once.
void Walk::searchNeighbours(Step& s, bool mayGrowOffsets) const {
  gather(s, mayGrowOffsets);
  neighbourCandidates(s);
  s.need = Need::RandomCandidates;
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
  s.neighbourCost = scorer.bestCost();
  s.neighbourSource = scorer.bestSource();
}

// Random candidates so that a new patch can start anywhere, from the step's
// place in the draw sequence; a perfect match uses up only the draws up to it.
void Walk::randomCandidates(Step& s) const {
  s.best = s.neighbourSource;
  s.drawsUsed = 0;
  if (s.neighbourCost == 0) {
    s.need = Need::Nothing;
    return;
  }
  const CandidateChoice choice =
      scoreDraws(s.scorer, mG.sourcePoints.data(), mDraws.values(s.drawsFrom), mDraws.remainder(), 0, kRandomCandidates,
                 s.neighbourCost);
  if (choice.place >= 0) s.best = mG.sourcePoints[mDraws.draw(s.drawsFrom + static_cast<uint64_t>(choice.place))];
  s.drawsUsed = choice.place >= 0 && choice.cost == 0 ? choice.place + 1 : kRandomCandidates;
  s.need = Need::Nothing;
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

// The cells a commit writes lie anywhere in grids far larger than the cache:
// they are asked for a few steps ahead. A step still to be worked out has
// no source yet; its own cells are asked for all the same.
void Walk::prefetchCommit(const Step& s) const {
  __builtin_prefetch(&s);
  __builtin_prefetch(&mG.target[s.cell], 1);
  __builtin_prefetch(&mG.sourceOf[s.cell], 1);
  __builtin_prefetch(&mG.synthesized[s.cell], 1);
  __builtin_prefetch(&mG.known[s.cell >> 6], 1);
  if (s.need == Need::Nothing) __builtin_prefetch(&mG.source[mG.at(s.best.x, s.best.y)]);
}

// A step that copies the same source again into an already synthesized pixel
// changes nothing another step could have read.
void Walk::commit(const Step& s) {
  const uint32_t value = mG.source[mG.at(s.best.x, s.best.y)];
  const bool changes = !mG.isKnown(s.cell) || !mG.synthesized[s.cell] || mG.target[s.cell] != value ||
                       !(mG.sourceOf[s.cell] == s.best);
  mG.markKnown(s.cell);
  mG.target[s.cell] = value;
  mG.synthesized[s.cell] = 1;
  mG.sourceOf[s.cell] = s.best;
  if (changes) {
    mChanges.push_back(s.point);
    const size_t tile = static_cast<size_t>(s.point.y >> kTileShift) * static_cast<size_t>(mTilesWide) +
                        static_cast<size_t>(s.point.x >> kTileShift);
    mTileStamps[tile] = mChangesBase + mChanges.size();
  }
  mPlace += static_cast<uint64_t>(s.drawsUsed);
  ++statistics.steps;
  statistics.matchedByNeighbours += s.neighbourCost == 0;
  statistics.matchedByDraws += s.neighbourCost != 0 && s.drawsUsed < kRandomCandidates;
}

// Whole windows taken: look further ahead. Batches that end in the first
// quarter: most of the work was in vain, look less far.
void Walk::adaptWindow(int committed, int planned) {
  if (!mCrew.hasHelpers()) return;
  if (committed == planned) mWindow = std::min(kMaxWindow, 2 * mWindow);
  else if (4 * committed < planned) mWindow = std::max(2, mWindow / 2);
}

// Changes older than every waiting step's neighbour search are of no use.
void Walk::dropOldChanges() {
  size_t oldest = mChangesBase + mChanges.size();
  for (int w = 0; w < mCount; ++w) {
    const Step& s = slot(w);
    if (s.need != Need::Everything) oldest = std::min(oldest, s.seenChanges);
  }
  const size_t drop = oldest - mChangesBase;
  if (drop < 4096 || 2 * drop < mChanges.size()) return;
  mChanges.erase(mChanges.begin(), mChanges.begin() + static_cast<ptrdiff_t>(drop));
  mChangesBase = oldest;
}

}  // namespace

bool walkFillList(SynthesisGrids& g, DrawStream& draws, int threads, const std::function<bool(int entry)>& progress,
                  WalkStatistics* statistics) {
  Walk walk(g, draws, threads);
  const bool completed = walk.run(progress);
  if (statistics) *statistics = walk.statistics;
  return completed;
}

}  // namespace vt
