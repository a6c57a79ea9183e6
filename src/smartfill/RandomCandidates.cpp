#include "smartfill/RandomCandidates.h"

#include <algorithm>
#include <array>

namespace vt {

namespace {

constexpr int kPrefetchPoints = 16;  // draws ahead whose list entry is fetched
constexpr int kPrefetchPixels = 8;   // draws ahead whose pixels are fetched

}  // namespace

CandidateChoice scoreDraws(const CandidateScorer& scorer, const GridPoint* sourcePoints, uint32_t sourceCount,
                           StepRandom random, int startCost) {
  // The candidates land anywhere in the grid: their memory is asked for early,
  // the list entries first so that the pixels' addresses come in together.
  std::array<uint32_t, kRandomCandidates> draws;
  for (uint32_t& d : draws) d = random.below(sourceCount);
  constexpr int count = kRandomCandidates;
  for (int t = 0; t < kPrefetchPoints; ++t) __builtin_prefetch(&sourcePoints[draws[t]]);
  for (int t = 0; t < kPrefetchPixels; ++t) scorer.prefetch(sourcePoints[draws[t]]);
  CandidateChoice best{startCost, -1, {}};
  for (int t = 0; t < count && best.cost != 0; ++t) {
    if (t + kPrefetchPoints < count) __builtin_prefetch(&sourcePoints[draws[t + kPrefetchPoints]]);
    if (t + kPrefetchPixels < count) scorer.prefetch(sourcePoints[draws[t + kPrefetchPixels]]);
    const GridPoint candidate = sourcePoints[draws[t]];
    const int sum = scorer.sumBelow(candidate, best.cost);
    if (sum < best.cost) best = {sum, t, candidate};
  }
  return best;
}

}  // namespace vt
