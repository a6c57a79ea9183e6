// The shared worker pool: every piece runs once, jobs started inside a piece
// finish even when the pool is busy, a piece's exception reaches the caller,
// and a lent crew can always be joined, whether its helpers started or not.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/WorkerPool.h"

namespace vt {
namespace {

TEST(WorkerPool, RunsEveryPieceOnceAtAnyLimit) {
  WorkerPool& pool = WorkerPool::shared();
  for (const int limit : {1, 2, 0}) {
    pool.setConcurrencyLimit(limit);
    for (const int count : {0, 1, 5, 1000}) {
      std::vector<std::atomic<int>> runs(count);
      pool.forEach(count, [&](int i) { runs[i].fetch_add(1); });
      for (int i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "piece " << i << " of " << count;
    }
  }
  pool.setConcurrencyLimit(0);
}

TEST(WorkerPool, JobsInsidePiecesComplete) {
  // Every worker is busy with an outer piece when the inner jobs start: each
  // caller must finish its inner job itself rather than wait for a worker.
  WorkerPool& pool = WorkerPool::shared();
  const int outer = 4 * pool.concurrency();
  std::atomic<int> inner{0};
  pool.forEach(outer, [&](int) { pool.forEach(50, [&](int) { inner.fetch_add(1); }); });
  EXPECT_EQ(inner.load(), outer * 50);
}

TEST(WorkerPool, AnExceptionReachesTheCallerAfterAllPieces) {
  std::atomic<int> ran{0};
  EXPECT_THROW(WorkerPool::shared().forEach(64,
                                            [&](int i) {
                                              ran.fetch_add(1);
                                              if (i == 10) throw std::runtime_error("piece 10");
                                            }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 64);
}

TEST(WorkerPool, ACrewJoinsWhetherItsHelpersStartedOrNot) {
  WorkerPool& pool = WorkerPool::shared();
  // More helpers than the pool has threads: some can never start while the
  // others wait for the caller, and join must call those off, not wait.
  for (const int helpers : {1, pool.size(), 3 * pool.size() + 2}) {
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::unique_ptr<WorkerPool::Crew> crew = pool.lend(helpers, [&](int helper) {
      EXPECT_GE(helper, 1);
      EXPECT_LE(helper, helpers);
      started.fetch_add(1);
      while (!stop.load()) std::this_thread::yield();
    });
    while (started.load() < std::min(helpers, pool.size())) std::this_thread::yield();
    stop.store(true);
    crew->join();
    const int afterJoin = started.load();
    EXPECT_LE(afterJoin, helpers);
    // Nothing of the crew runs once join has returned, and forEach still works.
    std::atomic<int> pieces{0};
    pool.forEach(100, [&](int) { pieces.fetch_add(1); });
    EXPECT_EQ(pieces.load(), 100);
    EXPECT_EQ(started.load(), afterJoin);
  }
}

}  // namespace
}  // namespace vt
