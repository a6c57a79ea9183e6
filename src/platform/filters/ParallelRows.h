// Splits a row loop between the shared pool's threads. Every pixel loop that
// uses it writes each output row from its inputs alone, so the result never
// depends on the split or on the number of threads.
#pragma once
#include <algorithm>
#include <cstdint>

#include "platform/WorkerPool.h"

namespace vt {

// Calls fn(begin, end) on disjoint ranges that together cover [0, rows).
// Ranges carry at least about 64 K units of work: below that, handing a piece
// to another thread costs more than it saves, and small jobs stay on the
// calling thread. Several ranges per thread even out uneven rows.
template <class Fn>
void parallelRows(int rows, int64_t workPerRow, Fn&& fn) {
  constexpr int64_t kMinWorkPerRange = 1 << 16;
  if (rows <= 0) return;
  WorkerPool& pool = WorkerPool::shared();
  const int64_t byWork = static_cast<int64_t>(rows) * std::max<int64_t>(workPerRow, 1) / kMinWorkPerRange;
  const int ranges = static_cast<int>(std::min<int64_t>({byWork, rows, 4LL * pool.concurrency()}));
  if (ranges <= 1) {
    fn(0, rows);
    return;
  }
  pool.forEach(ranges, [&](int i) {
    fn(static_cast<int>(int64_t{rows} * i / ranges), static_cast<int>(int64_t{rows} * (i + 1) / ranges));
  });
}

}  // namespace vt
