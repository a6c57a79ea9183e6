// Scores candidate source pixels against the known neighbourhood of the pixel
// being filled and keeps the cheapest one. Inline: this is the fill's hot loop.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "smartfill/DistanceOffsets.h"

namespace vt {

// The source material: packed pixels (channels in memory order) and a flag per
// pixel that says whether it may be copied from.
struct SourceGrid {
  const uint32_t* pixels = nullptr;
  const uint8_t* usable = nullptr;
  int width = 0;
  int height = 0;

  bool contains(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(width) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(height);
  }
};

class CandidateScorer {
 public:
  static constexpr int kMaxNeighbours = 30;
  static constexpr int kStartCost = 1 << 30;

  CandidateScorer() = default;  // scores nothing until assigned
  // costTable[256 + d] is the cost of a channel difference d.
  CandidateScorer(const int32_t* costTable, const SourceGrid& source)
      : mCost(costTable + 256), mPenalty(4 * costTable[0]), mSource(source) {}

  void clearNeighbours() {
    mCount = 0;
    mReach = {};
  }
  bool full() const { return mCount == kMaxNeighbours; }
  int neighbourCount() const { return mCount; }
  const GridPoint& offset(int k) const { return mOffset[k]; }
  const SourceGrid& source() const { return mSource; }

  // Neighbour 0 must be the pixel itself (offset 0, 0).
  void addNeighbour(GridPoint offset, uint32_t value) {
    mOffset[mCount] = offset;
    mLinear[mCount] = static_cast<ptrdiff_t>(offset.y) * mSource.width + offset.x;
    std::memcpy(mValue[mCount].data(), &value, 4);
    mReach.left = std::min(mReach.left, offset.x);
    mReach.right = std::max(mReach.right, offset.x);
    mReach.top = std::min(mReach.top, offset.y);
    mReach.bottom = std::max(mReach.bottom, offset.y);
    ++mCount;
  }

  // Asks the cache for the rows around c that score(c) reads first.
  void prefetch(GridPoint c) const {
    for (int y = c.y - 1; y <= c.y + 1; ++y) {
      if (!mSource.contains(c.x, y)) continue;
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(mSource.width) + static_cast<size_t>(c.x);
      __builtin_prefetch(mSource.pixels + at);
      __builtin_prefetch(mSource.usable + at);
    }
  }

  void resetBest() { mBestCost = kStartCost; mBestSource = {}; }
  int bestCost() const { return mBestCost; }
  GridPoint bestSource() const { return mBestSource; }

  // Sum of the neighbours' costs at candidate c; c replaces the best only with
  // a strictly lower sum, so on a tie the earlier candidate stays.
  void score(GridPoint c) {
    if (mBestCost == 0) return;  // neighbour 0 already reaches the best
    const int sum = sumBelow(c, mBestCost);
    if (sum < mBestCost) setBest(sum, c);
  }
  void setBest(int cost, GridPoint c) {
    mBestCost = cost;
    mBestSource = c;
  }

  // The neighbours' costs at candidate c, summed until the sum reaches
  // `bound` (then some value >= bound is returned). A neighbour that falls
  // outside the source or on an unusable pixel costs four worst channel
  // differences. c itself must be a usable source pixel: then neighbour 0
  // always costs 0. Reads only: several threads may score at once.
  int sumBelow(GridPoint c, int bound) const {
    const bool inside = mSource.contains(c.x + mReach.left, c.y + mReach.top) &&
                        mSource.contains(c.x + mReach.right, c.y + mReach.bottom);
    return inside ? sumInside(c, bound) : sumNearEdge(c, bound);
  }

 private:
  int channelCost(int k, size_t at) const {
    const auto* s = reinterpret_cast<const uint8_t*>(mSource.pixels + at);
    const uint8_t* v = mValue[k].data();
    return mCost[v[0] - s[0]] + mCost[v[1] - s[1]] + mCost[v[2] - s[2]] + mCost[v[3] - s[3]];
  }

  // Every neighbour lies inside the source: no bounds to check. The channel
  // costs of an unusable pixel are computed and dropped, which spares a
  // hard-to-predict branch near the hole's edge.
  int sumInside(GridPoint c, int bound) const {
    const size_t base = static_cast<size_t>(c.y) * static_cast<size_t>(mSource.width) + static_cast<size_t>(c.x);
    int sum = 0;
    for (int k = 1; k < mCount; ++k) {
      const size_t at = base + static_cast<size_t>(mLinear[k]);
      const int cost = channelCost(k, at);
      sum += mSource.usable[at] ? cost : mPenalty;
      if (sum >= bound) break;
    }
    return sum;
  }

  int sumNearEdge(GridPoint c, int bound) const {
    int sum = 0;
    for (int k = 1; k < mCount; ++k) {
      const int ox = c.x + mOffset[k].x;
      const int oy = c.y + mOffset[k].y;
      const size_t at = static_cast<size_t>(oy) * static_cast<size_t>(mSource.width) + static_cast<size_t>(ox);
      sum += mSource.contains(ox, oy) && mSource.usable[at] ? channelCost(k, at) : mPenalty;
      if (sum >= bound) break;
    }
    return sum;
  }

  // The offsets' bounding box: a candidate this far from every edge needs no
  // bounds checks.
  struct Reach {
    int left = 0, top = 0, right = 0, bottom = 0;
  };

  const int32_t* mCost = nullptr;
  int32_t mPenalty = 0;
  SourceGrid mSource;
  int mCount = 0;
  Reach mReach;
  std::array<GridPoint, kMaxNeighbours> mOffset{};
  std::array<ptrdiff_t, kMaxNeighbours> mLinear{};
  std::array<std::array<uint8_t, 4>, kMaxNeighbours> mValue{};
  int mBestCost = kStartCost;
  GridPoint mBestSource{};
};

}  // namespace vt
