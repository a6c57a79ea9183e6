// The walk over the fill list, worked out ahead on several threads and
// committed in list order, so that every thread count gives the bytes of the
// one-thread walk.
//
// Consecutive entries of the shuffled list usually lie far apart, so the
// next steps of the walk rarely depend on each other. A window of upcoming
// steps is worked out at once against the grids as they are, each reading
// its random candidates from the place in the draw sequence it is expected
// to reach. The steps are then committed one by one in order; a step is
// taken only if no step committed since it was worked out changed a pixel
// within the distance its neighbour search looked (its neighbourhood is then
// the one the one-thread walk would see) and its draws began where the walk
// really stands. A step whose neighbourhood went stale is worked out again
// by the walk at once (at the front it is exact). A step whose draws begin
// at the wrong place ends the batch, as every step after it would too, and
// the next batch works it out again, with everything else that has gone
// stale, against the grids and the draw place as they then are: the first
// step of a batch is always exact, so every batch takes at least one step.
// The window grows while whole windows are taken and shrinks when batches
// end early.
#pragma once
#include <functional>

#include "smartfill/SynthesisGrids.h"
#include "smartfill/SynthesisRandom.h"

namespace vt {

struct WalkStatistics {
  long long batches = 0;
  long long steps = 0;           // walk steps committed
  long long stepsWorked = 0;     // neighbour searches and candidate scorings, redone ones included
  long long randomRedone = 0;    // of those, only the random candidates again
  long long staleNeighbours = 0; // steps worked again because a committed step changed their neighbourhood
  long long staleDraws = 0;      // steps whose random candidates began at the wrong place
  long long matchedByNeighbours = 0;  // committed steps that used no draw
  long long matchedByDraws = 0;       // committed steps that stopped early at a perfect random match
  long long searchedForMoreOffsets = 0;  // steps searched again by the walk to build more offsets
  long long reworkedAtFront = 0;  // stale steps worked again by the walk itself instead of ending the batch
};

// Walks g.fillPoints from its end and leaves the result in g.target.
// progress(entry) is called on this thread before the steps whose entry is a
// multiple of 1024 are committed; when it returns false the walk stops and
// walkFillList returns false. threads counts the calling thread.
bool walkFillList(SynthesisGrids& g, DrawStream& draws, int threads, const std::function<bool(int entry)>& progress,
                  WalkStatistics* statistics = nullptr);

}  // namespace vt
