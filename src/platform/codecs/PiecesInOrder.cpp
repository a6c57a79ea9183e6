// Pieces are made in rounds of a few per thread: every piece of a round is
// made on the pool, then the round is written in order while its memory is
// still warm, then the next round starts. The rounds are long enough that the
// threads rarely wait for one another at their ends.
#include "platform/codecs/PiecesInOrder.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/WorkerPool.h"

namespace vt::codecs::detail {

namespace {
constexpr int kPiecesPerThread = 2;
}

bool makePiecesInOrder(int count, const std::function<bool(int, std::vector<uint8_t>&)>& make,
                       const std::function<bool(int, std::vector<uint8_t>&)>& write) {
  WorkerPool& pool = WorkerPool::shared();
  const int round = std::max(1, pool.concurrency() * kPiecesPerThread);
  std::vector<std::vector<uint8_t>> pieces(size_t(std::min(round, std::max(count, 0))));
  std::atomic<bool> failed{false};
  for (int first = 0; first < count; first += round) {
    const int n = std::min(round, count - first);
    pool.forEach(n, [&](int i) {
      if (failed.load(std::memory_order_relaxed)) return;
      bool made = false;
      try {
        made = make(first + i, pieces[size_t(i)]);
      } catch (const std::bad_alloc&) {
        made = false;
      }
      if (!made) failed = true;
    });
    if (failed) return false;
    for (int i = 0; i < n; ++i) {
      if (!write(first + i, pieces[size_t(i)])) return false;
      std::vector<uint8_t>().swap(pieces[size_t(i)]);
    }
  }
  return true;
}

}  // namespace vt::codecs::detail
