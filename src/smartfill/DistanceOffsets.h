// Every neighbour offset of a working rectangle, nearest first, built ring by
// ring only as far as the neighbour search actually reaches.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt {

// A pixel position or an offset between two pixels.
struct GridPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

// The offsets (x, y) with |x| < spanX and |y| < spanY, ordered by x*x + y*y.
// Offsets of equal distance come in no particular order. A point inside a
// wide hole may look far for known neighbours while most points stop after a
// few dozen offsets, so the list grows on demand: a 900 x 900 rectangle would
// otherwise sort 3.2 million offsets (and a whole photo hundreds of millions)
// before the first pixel is filled.
class DistanceOffsets {
 public:
  void reset(int spanX, int spanY);

  // True when offset k exists, extending the prepared prefix as needed.
  bool reach(size_t k) { return k < mList.size() || grow(k); }
  const GridPoint& operator[](size_t k) const { return mList[k]; }
  // The offsets built so far: reading them never changes the list, so
  // several threads may search them while nobody calls reach().
  size_t prepared() const { return mList.size(); }
  // Offset k as a step in a grid of spanX columns.
  ptrdiff_t linear(size_t k) const { return mLinear[k]; }
  // How many of the prepared offsets lie within squared distance r2.
  size_t preparedWithin(int64_t r2) const;

  // Number of offsets once every ring is built: (2 spanX - 1) (2 spanY - 1).
  size_t totalCount() const;
  void release();

 private:
  bool grow(size_t k);
  void appendRing(int64_t innerR2, int64_t outerR2);

  std::vector<GridPoint> mList;
  std::vector<ptrdiff_t> mLinear;
  int mSpanX = 0;
  int mSpanY = 0;
  int64_t mCoveredR2 = -1;  // every offset with x*x + y*y <= this is in mList
  int64_t mMaxR2 = -1;
};

}  // namespace vt
