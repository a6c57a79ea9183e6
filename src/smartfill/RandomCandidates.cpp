#include "smartfill/RandomCandidates.h"

#include <algorithm>

namespace vt {

namespace {

constexpr int kPrefetchPoints = 16;  // draws ahead whose list entry is fetched
constexpr int kPrefetchPixels = 8;   // draws ahead whose pixels are fetched

}  // namespace

CandidateChoice scoreDraws(const CandidateScorer& scorer, const GridPoint* sourcePoints,
                           const uint32_t* draws, int begin, int end, int startCost) {
  // The candidates land anywhere in the grid: their memory is asked for early,
  // the list entries first so that the pixels' addresses come in together.
  for (int t = begin; t < std::min(end, begin + kPrefetchPoints); ++t) __builtin_prefetch(&sourcePoints[draws[t]]);
  for (int t = begin; t < std::min(end, begin + kPrefetchPixels); ++t) scorer.prefetch(sourcePoints[draws[t]]);
  CandidateChoice best{startCost, -1};
  for (int t = begin; t < end && best.cost != 0; ++t) {
    if (t + kPrefetchPoints < end) __builtin_prefetch(&sourcePoints[draws[t + kPrefetchPoints]]);
    if (t + kPrefetchPixels < end) scorer.prefetch(sourcePoints[draws[t + kPrefetchPixels]]);
    const int sum = scorer.sumBelow(sourcePoints[draws[t]], best.cost);
    if (sum < best.cost) best = {sum, t};
  }
  return best;
}

}  // namespace vt
