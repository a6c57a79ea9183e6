// Ring-by-ring construction of the nearest-first neighbour offsets.
#include "smartfill/DistanceOffsets.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Offsets are added in rings of growing radius, and mLinear holds the same offsets as grid steps
// under the same indices. Calling reset() fixes the spans and the farthest distance, after which
// grow() appends rings until the wanted index exists. Each ring lies wholly beyond the last, so
// the list stays sorted for the binary search in preparedWithin().
int64_t squaredLength(const GridPoint& p) {
  return int64_t(p.x) * p.x + int64_t(p.y) * p.y;
}

// Largest r with r * r <= v.
int floorSqrt(int64_t v) {
  // The floating-point root may land beside the exact integer root, so the loops below correct it
  // both ways.
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return static_cast<int>(r);
}

}  // namespace

void DistanceOffsets::reset(int spanX, int spanY) {
  mList.clear();
  mLinear.clear();
  mSpanX = std::max(spanX, 0);
  mSpanY = std::max(spanY, 0);
  // Below zero, so the first ring's strict lower bound still admits offset (0, 0).
  mCoveredR2 = -1;
  mMaxR2 = (mSpanX == 0 || mSpanY == 0)
               ? -1
               : int64_t(mSpanX - 1) * (mSpanX - 1) + int64_t(mSpanY - 1) * (mSpanY - 1);
}

size_t DistanceOffsets::totalCount() const {
  if (mSpanX == 0 || mSpanY == 0) return 0;
  return size_t(2 * mSpanX - 1) * size_t(2 * mSpanY - 1);
}

void DistanceOffsets::release() {
  // Swapping with empty vectors gives the memory back, which clear() would not.
  std::vector<GridPoint>().swap(mList);
  std::vector<ptrdiff_t>().swap(mLinear);
  reset(0, 0);
}

bool DistanceOffsets::grow(size_t k) {
  while (k >= mList.size()) {
    if (mCoveredR2 >= mMaxR2) return false;
    // Doubling the radius each time keeps the rebuilt work geometric.
    const int64_t outer = std::min(mMaxR2, std::max<int64_t>(64, 4 * mCoveredR2));
    // With large spans the rings end at 64, 256, 1024 and so on, the last at mMaxR2.
    appendRing(mCoveredR2, outer);
    mCoveredR2 = outer;
  }
  return true;
}

void DistanceOffsets::appendRing(int64_t innerR2, int64_t outerR2) {
  const int reach = floorSqrt(outerR2);
  const int ry = std::min(mSpanY - 1, reach);
  const int rx = std::min(mSpanX - 1, reach);
  const size_t first = mList.size();
  for (int y = -ry; y <= ry; ++y) {
    for (int x = -rx; x <= rx; ++x) {
      const GridPoint p{x, y};
      const int64_t d2 = squaredLength(p);
      if (d2 > innerR2 && d2 <= outerR2) mList.push_back(p);
    }
  }
  std::sort(mList.begin() + static_cast<ptrdiff_t>(first), mList.end(),
            [](const GridPoint& a, const GridPoint& b) { return squaredLength(a) < squaredLength(b); });
  // Must follow the sort, or the indices would not match.
  for (size_t k = first; k < mList.size(); ++k)
    mLinear.push_back(static_cast<ptrdiff_t>(mList[k].y) * mSpanX + mList[k].x);
}

size_t DistanceOffsets::preparedWithin(int64_t r2) const {
  return static_cast<size_t>(
      std::partition_point(mList.begin(), mList.end(), [r2](const GridPoint& p) { return squaredLength(p) <= r2; }) -
      mList.begin());
}

}  // namespace vt
