// The random candidates of one pixel: source points picked by the step's own
// draws, scored in draw order.
#pragma once
#include <cstdint>

#include "smartfill/CandidateScorer.h"
#include "smartfill/SynthesisRandom.h"

namespace vt {

constexpr int kRandomCandidates = 200;

// The cheapest candidate of a step: its sum, its place in the draw order and
// the source point; place -1 when none was cheaper than the cost to beat.
struct CandidateChoice {
  int cost = 0;
  int place = -1;
  GridPoint source;
};

// Scores kRandomCandidates draws of `random` among the sourceCount points in
// order and keeps the first with the lowest sum strictly below startCost,
// stopping at a perfect match.
CandidateChoice scoreDraws(const CandidateScorer& scorer, const GridPoint* sourcePoints, uint32_t sourceCount,
                           StepRandom random, int startCost);

}  // namespace vt
