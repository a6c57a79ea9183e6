// The passes of a smart fill after the synthesis proper: the half-resolution
// mode's way back to full resolution, and the light correction at the hole's
// border.
#include "smartfill/FilledRect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/WorkerPool.h"
#include "smartfill/PatchSynthesizer.h"
#include "smartfill/SynthesisGrids.h"

namespace vt {

namespace {

constexpr GridPoint kNoSource{-1, -1};
constexpr int kRefinePasses = 2;
constexpr int kRefineRadius = 2;  // a 5 x 5 neighbourhood

bool hasSource(const GridPoint& s) { return s.x >= 0; }

// The cost of copying source pixel c to pixel p, given p's neighbours as they
// now stand: the channel costs of the (2r + 1)^2 - 1 neighbours, a neighbour
// off the source or on an unusable pixel costing four worst differences.
int neighbourhoodCost(const FilledRect& f, int px, int py, GridPoint c, const int32_t* cost, int bound) {
  const int penalty = 4 * cost[-256];
  int sum = 0;
  for (int dy = -kRefineRadius; dy <= kRefineRadius; ++dy) {
    for (int dx = -kRefineRadius; dx <= kRefineRadius; ++dx) {
      if ((dx | dy) == 0 || !f.contains(px + dx, py + dy)) continue;
      const int cx = c.x + dx, cy = c.y + dy;
      if (!f.contains(cx, cy) || !f.usable[f.at(cx, cy)]) {
        sum += penalty;
      } else {
        const auto* v = reinterpret_cast<const uint8_t*>(&f.target[f.at(px + dx, py + dy)]);
        const auto* s = reinterpret_cast<const uint8_t*>(&f.source[f.at(cx, cy)]);
        sum += cost[v[0] - s[0]] + cost[v[1] - s[1]] + cost[v[2] - s[2]] + cost[v[3] - s[3]];
      }
      if (sum >= bound) return sum;
    }
  }
  return sum;
}

// The pixel of a half-resolution source block that stands where (x, y)
// stands in its own block, or the first usable pixel of the block.
GridPoint pixelOfBlock(const FilledRect& f, GridPoint block, int x, int y) {
  const std::array<GridPoint, 4> order{GridPoint{x & 1, y & 1}, GridPoint{x & 1, 1 - (y & 1)},
                                       GridPoint{1 - (x & 1), y & 1}, GridPoint{1 - (x & 1), 1 - (y & 1)}};
  for (const GridPoint& d : order) {
    const int cx = 2 * block.x + d.x, cy = 2 * block.y + d.y;
    if (f.contains(cx, cy) && f.usable[f.at(cx, cy)]) return {cx, cy};
  }
  return kNoSource;
}

// One half of a pass, over the pixels of one colour of a checkerboard: each
// filled pixel keeps its source or takes the one a filled 4-neighbour's
// source suggests (shifted by their distance), whichever matches its
// neighbourhood best; the earlier candidate wins a tie. The 4-neighbours are
// of the other colour and stay put meanwhile, so two neighbours never swap
// their sources back and forth, and the rows may go on any thread.
// `chosen` holds no source anywhere, and is left so.
void refineHalfPass(FilledRect& f, int parity, int threads, std::vector<GridPoint>& chosen) {
  const int32_t* cost = channelCostTable().data() + 256;
  WorkerPool::shared().forEach(
      f.height,
      [&](int y) {
        for (int x = (y + parity) & 1; x < f.width; x += 2) {
          const size_t i = f.at(x, y);
          if (!f.hole[i] || !hasSource(f.sourceOf[i])) continue;
          GridPoint best = f.sourceOf[i];
          int bestCost = neighbourhoodCost(f, x, y, best, cost, 1 << 30);
          constexpr std::array<GridPoint, 4> kSteps{GridPoint{-1, 0}, GridPoint{1, 0}, GridPoint{0, -1}, GridPoint{0, 1}};
          for (const GridPoint& d : kSteps) {
            if (bestCost == 0) break;
            if (!f.contains(x + d.x, y + d.y)) continue;
            const size_t q = f.at(x + d.x, y + d.y);
            if (!f.hole[q] || !hasSource(f.sourceOf[q])) continue;
            const GridPoint c{f.sourceOf[q].x - d.x, f.sourceOf[q].y - d.y};
            if (c == best || !f.contains(c.x, c.y) || !f.usable[f.at(c.x, c.y)]) continue;
            const int candidateCost = neighbourhoodCost(f, x, y, c, cost, bestCost);
            if (candidateCost < bestCost) bestCost = candidateCost, best = c;
          }
          chosen[i] = best;
        }
      },
      threads);
  WorkerPool::shared().forEach(
      f.height,
      [&](int y) {
        for (size_t i = f.at(0, y); i < f.at(0, y + 1); ++i) {
          if (!hasSource(chosen[i])) continue;
          f.sourceOf[i] = chosen[i];
          f.target[i] = f.source[f.at(chosen[i].x, chosen[i].y)];
          chosen[i] = kNoSource;
        }
      },
      threads);
}

}  // namespace

FilledRect filledFromGrids(SynthesisGrids&& g) {
  FilledRect f;
  f.width = g.width;
  f.height = g.height;
  f.target = std::move(g.target);
  f.source = std::move(g.source);
  f.usable = std::move(g.usable);
  f.sourceOf = std::move(g.sourceOf);
  f.hole = std::move(g.synthesized);
  return f;
}

FilledRect upsampleFromHalfResolution(const SynthesisGrids& half, const BitmapView& bitmap, const uint8_t* mask,
                                      const RectI& rect, const RectI& writeArea, int threads) {
  FilledRect f;
  f.width = rect.width();
  f.height = rect.height();
  const size_t cells = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
  f.source.resize(cells);
  f.hole.assign(cells, 0);
  f.usable.resize(cells);
  f.sourceOf.assign(cells, kNoSource);
  f.target.resize(cells);
  // Row by row on the pool: every pass writes its own row only and reads
  // what the pass before wrote.
  WorkerPool::shared().forEach(
      f.height,
      [&](int y) {
        std::memcpy(&f.source[f.at(0, y)], bitmap.pixel(rect.left, rect.top + y), 4 * static_cast<size_t>(f.width));
        std::memcpy(&f.target[f.at(0, y)], &f.source[f.at(0, y)], 4 * static_cast<size_t>(f.width));
        const uint8_t* maskRow = mask + static_cast<size_t>(rect.top + y) * static_cast<size_t>(bitmap.width) + rect.left;
        const bool rowInArea = rect.top + y >= writeArea.top && rect.top + y < writeArea.bottom;
        for (int x = 0; x < f.width; ++x) {
          const size_t i = f.at(x, y);
          f.usable[i] = maskRow[x] != 255;
          f.hole[i] = maskRow[x] != 0 && rowInArea && rect.left + x >= writeArea.left && rect.left + x < writeArea.right;
        }
      },
      threads);
  WorkerPool::shared().forEach(
      f.height,
      [&](int y) {
        for (int x = 0; x < f.width; ++x) {
          const size_t i = f.at(x, y);
          if (!f.hole[i]) continue;
          const size_t cell = half.at(x / 2, y / 2);
          // A block's own value stands in where no source pixel can be had.
          f.target[i] = half.target[cell];
          if (!half.synthesized[cell]) continue;
          f.sourceOf[i] = pixelOfBlock(f, half.sourceOf[cell], x, y);
          if (hasSource(f.sourceOf[i])) f.target[i] = f.source[f.at(f.sourceOf[i].x, f.sourceOf[i].y)];
        }
      },
      threads);
  std::vector<GridPoint> chosen(f.sourceOf.size(), kNoSource);
  for (int pass = 0; pass < kRefinePasses; ++pass) {
    refineHalfPass(f, 0, threads, chosen);
    refineHalfPass(f, 1, threads, chosen);
  }
  return f;
}

// ---- light matching ----

namespace {

constexpr int kSmoothingSweeps = 24;  // Gauss-Seidel sweeps per pyramid level
constexpr int kCoarsestSide = 4;
constexpr float kLargestLightStep = 40.0f;  // per channel, of 255
constexpr int kLightWindow = 2;             // a 5 x 5 window compares the light

enum class Cell : uint8_t { Outside, Unknown, Fixed };

// One level of the membrane: cells to solve, cells held at a border value,
// and cells that take no part.
struct Membrane {
  int width = 0, height = 0;
  std::vector<Cell> kind;
  std::vector<std::array<float, 4>> value;
  size_t at(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x); }
};

// Half the size: a block holding a border value holds their mean, else a
// block with a cell to solve is one.
Membrane coarser(const Membrane& m) {
  Membrane c;
  c.width = (m.width + 1) / 2;
  c.height = (m.height + 1) / 2;
  c.kind.assign(static_cast<size_t>(c.width) * c.height, Cell::Outside);
  c.value.assign(c.kind.size(), {0, 0, 0, 0});
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      int fixed = 0;
      bool unknown = false;
      std::array<float, 4> sum{0, 0, 0, 0};
      for (int by = 2 * y; by < std::min(2 * y + 2, m.height); ++by)
        for (int bx = 2 * x; bx < std::min(2 * x + 2, m.width); ++bx) {
          const size_t i = m.at(bx, by);
          if (m.kind[i] == Cell::Fixed) {
            ++fixed;
            for (int k = 0; k < 4; ++k) sum[k] += m.value[i][k];
          }
          unknown |= m.kind[i] == Cell::Unknown;
        }
      const size_t i = c.at(x, y);
      if (fixed > 0) {
        c.kind[i] = Cell::Fixed;
        for (int k = 0; k < 4; ++k) c.value[i][k] = sum[k] / static_cast<float>(fixed);
      } else if (unknown) {
        c.kind[i] = Cell::Unknown;
      }
    }
  return c;
}

// Each cell to solve becomes the mean of its 4-neighbours that take part.
// The cells are taken in the two colours of a checkerboard: a cell's
// neighbours are all of the other colour and stay put meanwhile, so the rows
// of one colour may go on any thread and the result depends on nothing but
// the input.
void smooth(Membrane& m, int sweeps, int threads) {
  auto sweepRow = [&m](int y, int colour) {
    constexpr std::array<GridPoint, 4> kSteps{GridPoint{-1, 0}, GridPoint{1, 0}, GridPoint{0, -1}, GridPoint{0, 1}};
    for (int x = (y + colour) & 1; x < m.width; x += 2) {
      const size_t i = m.at(x, y);
      if (m.kind[i] != Cell::Unknown) continue;
      std::array<float, 4> sum{0, 0, 0, 0};
      int count = 0;
      for (const GridPoint& d : kSteps) {
        const int nx = x + d.x, ny = y + d.y;
        if (nx < 0 || ny < 0 || nx >= m.width || ny >= m.height) continue;
        const size_t j = m.at(nx, ny);
        if (m.kind[j] == Cell::Outside) continue;
        for (int k = 0; k < 4; ++k) sum[k] += m.value[j][k];
        ++count;
      }
      if (count > 0)
        for (int k = 0; k < 4; ++k) m.value[i][k] = sum[k] / static_cast<float>(count);
    }
  };
  constexpr int kRowsPerPiece = 16;
  // A small level's sweep takes less than handing it to the pool.
  constexpr size_t kCellsWorthSharing = 32 * 1024;
  const int pieces = (m.height + kRowsPerPiece - 1) / kRowsPerPiece;
  const bool shared = pieces > 1 && threads > 1 && m.kind.size() >= kCellsWorthSharing;
  for (int sweep = 0; sweep < sweeps; ++sweep)
    for (int colour = 0; colour < 2; ++colour) {
      if (!shared) {
        for (int y = 0; y < m.height; ++y) sweepRow(y, colour);
        continue;
      }
      WorkerPool::shared().forEach(
          pieces,
          [&](int piece) {
            for (int y = piece * kRowsPerPiece; y < std::min(m.height, (piece + 1) * kRowsPerPiece); ++y)
              sweepRow(y, colour);
          },
          threads);
    }
}

// Coarse to fine: the smaller membrane's solution starts each finer one,
// whose sweeps then only need to settle the detail near its own cells.
void solve(Membrane& m, int threads) {
  bool anyUnknown = std::find(m.kind.begin(), m.kind.end(), Cell::Unknown) != m.kind.end();
  if (!anyUnknown) return;
  if (m.width > kCoarsestSide || m.height > kCoarsestSide) {
    Membrane c = coarser(m);
    solve(c, threads);
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x)
        if (m.kind[m.at(x, y)] == Cell::Unknown) m.value[m.at(x, y)] = c.value[c.at(x / 2, y / 2)];
  }
  smooth(m, m.width <= kCoarsestSide && m.height <= kCoarsestSide ? 4 * kSmoothingSweeps : kSmoothingSweeps, threads);
}

}  // namespace

void matchLightAtBorder(FilledRect& f, int threads) {
  // Only the bounding box of the hole and a one-pixel rim take part.
  int left = f.width, top = f.height, right = -1, bottom = -1;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (f.hole[f.at(x, y)]) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  if (right < 0) return;
  left = std::max(0, left - 1), top = std::max(0, top - 1);
  right = std::min(f.width - 1, right + 1), bottom = std::min(f.height - 1, bottom + 1);

  Membrane m;
  m.width = right - left + 1;
  m.height = bottom - top + 1;
  m.kind.assign(static_cast<size_t>(m.width) * m.height, Cell::Outside);
  m.value.assign(m.kind.size(), {0, 0, 0, 0});
  constexpr std::array<GridPoint, 4> kSteps{GridPoint{-1, 0}, GridPoint{1, 0}, GridPoint{0, -1}, GridPoint{0, 1}};
  // Row by row on the pool: each row writes its own cells of the membrane.
  std::vector<uint8_t> rowHasBorder(static_cast<size_t>(m.height), 0);
  WorkerPool::shared().forEach(m.height, [&](int my) {
    const int y = top + my;
    for (int x = left; x <= right; ++x) {
      const size_t i = f.at(x, y), mi = m.at(x - left, y - top);
      if (f.hole[i]) {
        if (hasSource(f.sourceOf[i])) m.kind[mi] = Cell::Unknown;
        continue;
      }
      // A known pixel beside filled ones: how much brighter its known
      // surroundings are than the patches next to it would have been there
      // (over a small window, so that the grain does not count as light).
      std::array<float, 4> sum{0, 0, 0, 0};
      int count = 0;
      for (const GridPoint& d : kSteps) {
        if (!f.contains(x + d.x, y + d.y)) continue;
        const size_t p = f.at(x + d.x, y + d.y);
        if (!f.hole[p] || !hasSource(f.sourceOf[p])) continue;
        for (int wy = -kLightWindow; wy <= kLightWindow; ++wy)
          for (int wx = -kLightWindow; wx <= kLightWindow; ++wx) {
            const int kx = x + wx, ky = y + wy;
            const int sx = f.sourceOf[p].x - d.x + wx, sy = f.sourceOf[p].y - d.y + wy;
            if (!f.contains(kx, ky) || f.hole[f.at(kx, ky)]) continue;
            if (!f.contains(sx, sy) || !f.usable[f.at(sx, sy)]) continue;
            const auto* known = reinterpret_cast<const uint8_t*>(&f.target[f.at(kx, ky)]);
            const auto* expected = reinterpret_cast<const uint8_t*>(&f.source[f.at(sx, sy)]);
            for (int k = 0; k < 4; ++k) sum[k] += static_cast<float>(known[k]) - static_cast<float>(expected[k]);
            ++count;
          }
      }
      if (count == 0) continue;
      // A difference this large is no light but the rim of what was removed
      // (its shadow, its blur, a compression halo): spread over the hole it
      // would bring the object's colour back.
      const bool rim = std::any_of(sum.begin(), sum.end(),
                                   [&](float v) { return std::abs(v) > kLargestLightStep * static_cast<float>(count); });
      if (rim) continue;
      m.kind[mi] = Cell::Fixed;
      for (int k = 0; k < 4; ++k) m.value[mi][k] = sum[k] / static_cast<float>(count);
      rowHasBorder[static_cast<size_t>(my)] = 1;
    }
  }, threads);
  if (std::find(rowHasBorder.begin(), rowHasBorder.end(), 1) == rowHasBorder.end()) return;
  solve(m, threads);

  WorkerPool::shared().forEach(m.height, [&](int my) {
    const int y = top + my;
    for (int x = left; x <= right; ++x) {
      const size_t i = f.at(x, y), mi = m.at(x - left, y - top);
      if (!f.hole[i] || m.kind[mi] != Cell::Unknown) continue;
      auto* p = reinterpret_cast<uint8_t*>(&f.target[i]);
      // Channel 0 is alpha: premultiplied colour stays at or below it.
      const bool premultiplied = p[1] <= p[0] && p[2] <= p[0] && p[3] <= p[0];
      const int alpha = std::clamp(static_cast<int>(std::lround(p[0] + m.value[mi][0])), 0, 255);
      p[0] = static_cast<uint8_t>(alpha);
      const int most = premultiplied ? alpha : 255;
      for (int k = 1; k < 4; ++k)
        p[k] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(p[k] + m.value[mi][k])), 0, most));
    }
  }, threads);
}

int64_t borderMismatch(const FilledRect& f) {
  const int32_t* cost = channelCostTable().data() + 256;
  const int64_t penalty = 4 * int64_t(cost[-256]);
  constexpr std::array<GridPoint, 4> kSteps{GridPoint{-1, 0}, GridPoint{1, 0}, GridPoint{0, -1}, GridPoint{0, 1}};
  int64_t sum = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const size_t p = f.at(x, y);
      if (!f.hole[p] || !hasSource(f.sourceOf[p])) continue;
      for (const GridPoint& d : kSteps) {
        if (!f.contains(x + d.x, y + d.y) || f.hole[f.at(x + d.x, y + d.y)]) continue;
        const int sx = f.sourceOf[p].x + d.x, sy = f.sourceOf[p].y + d.y;
        if (!f.contains(sx, sy) || !f.usable[f.at(sx, sy)]) {
          sum += penalty;
          continue;
        }
        const auto* known = reinterpret_cast<const uint8_t*>(&f.target[f.at(x + d.x, y + d.y)]);
        const auto* expected = reinterpret_cast<const uint8_t*>(&f.source[f.at(sx, sy)]);
        for (int k = 0; k < 4; ++k) sum += cost[known[k] - expected[k]];
      }
    }
  return sum;
}

}  // namespace vt
