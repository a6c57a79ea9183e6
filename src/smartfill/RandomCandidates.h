// The random candidates of one pixel: source points picked by draws of the
// run's sequence, scored in draw order.
#pragma once
#include <cstdint>

#include "smartfill/CandidateScorer.h"
#include "smartfill/SynthesisRandom.h"

namespace vt {

constexpr int kRandomCandidates = 200;

// The cheapest candidate of a run: its sum and its place in the draw order;
// place -1 when none was cheaper than the cost to beat.
struct CandidateChoice {
  int cost = 0;
  int place = -1;
};

// Scores the draws of values [begin, end) in order and keeps the first with
// the lowest sum strictly below startCost, stopping at a perfect match.
CandidateChoice scoreDraws(const CandidateScorer& scorer, const GridPoint* sourcePoints, const uint32_t* values,
                           const Remainder& draw, int begin, int end, int startCost);

}  // namespace vt
