#include "smartfill/RandomCandidates.h"

#include <algorithm>
#include <array>

namespace vt {

namespace {

constexpr int kPrefetchPoints = 16;  // draws ahead whose list entry is fetched
constexpr int kPrefetchPixels = 8;   // draws ahead whose pixels are fetched

}  // namespace

CandidateChoice scoreDraws(const CandidateScorer& scorer, const GridPoint* sourcePoints, const uint32_t* values,
                           const Remainder& draw, int begin, int end, int startCost) {
  // The candidates land anywhere in the grid: their memory is asked for early,
  // the list entries first so that the pixels' addresses come in together.
  std::array<uint32_t, kRandomCandidates> draws;
  const int count = std::min(end - begin, kRandomCandidates);
  for (int t = 0; t < count; ++t) draws[static_cast<size_t>(t)] = draw(values[begin + t]);
  for (int t = 0; t < std::min(count, kPrefetchPoints); ++t) __builtin_prefetch(&sourcePoints[draws[t]]);
  for (int t = 0; t < std::min(count, kPrefetchPixels); ++t) scorer.prefetch(sourcePoints[draws[t]]);
  CandidateChoice best{startCost, -1};
  for (int t = 0; t < count && best.cost != 0; ++t) {
    if (t + kPrefetchPoints < count) __builtin_prefetch(&sourcePoints[draws[t + kPrefetchPoints]]);
    if (t + kPrefetchPixels < count) scorer.prefetch(sourcePoints[draws[t + kPrefetchPixels]]);
    const int sum = scorer.sumBelow(sourcePoints[draws[t]], best.cost);
    if (sum < best.cost) best = {sum, begin + t};
  }
  return best;
}

}  // namespace vt
