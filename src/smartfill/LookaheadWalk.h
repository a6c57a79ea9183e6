// The walk over the fill list, worked out ahead on several threads and
// committed so that every thread count gives the bytes of the one-thread walk.
//
// Consecutive entries of the shuffled list usually lie far apart, so the
// next steps of the walk rarely depend on each other, and each step draws
// its random candidates from a sequence of its own (StepRandom), so no step
// waits for the draws of another. A window of upcoming steps is worked out
// at once against the grids as they are. The steps are then committed in
// list order, except that a step may be held back and the steps after it
// still taken: a step is taken only if no step committed since it was worked
// out changed a pixel within the distance its neighbour search looked (its
// neighbourhood is then the one the one-thread walk would see), and no step
// held back before it lies within that distance or has it within its own
// (a step's search only ever looks less far as pixels become known, so the
// distance it looked before bounds where it will look). A step that went
// stale is held back and worked out again in the next batch, with
// everything else that went stale, against the grids as they then are; the
// first open step of a batch is always exact, so every batch takes at least
// one step. The window grows while whole windows are taken and shrinks when
// most of a batch is held back.
#pragma once
#include <cstdint>
#include <functional>

#include "smartfill/SynthesisGrids.h"

namespace vt {

struct WalkStatistics {
  long long batches = 0;
  long long steps = 0;           // walk steps committed
  long long stepsWorked = 0;     // neighbour searches and candidate scorings, redone ones included
  long long staleNeighbours = 0; // steps worked again because a committed step changed their neighbourhood
  long long heldBack = 0;        // times a step waited for a step before it that was held back nearby
  long long matchedByNeighbours = 0;  // committed steps that used no draw
  long long matchedByDraws = 0;       // committed steps that stopped early at a perfect random match
  long long searchedForMoreOffsets = 0;  // steps searched again by the walk to build more offsets
};

// Walks g.fillPoints from its end and leaves the result in g.target; the
// random candidates of each step come from StepRandom(stream, entry).
// progress(entry) is called on this thread before the steps whose entry is a
// multiple of 1024 are committed, in falling order of entries; when it
// returns false the walk stops and walkFillList returns false. threads
// counts the calling thread.
bool walkFillList(SynthesisGrids& g, uint64_t stream, int threads, const std::function<bool(int entry)>& progress,
                  WalkStatistics* statistics = nullptr);

}  // namespace vt
