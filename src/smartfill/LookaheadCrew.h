// Helpers from the shared worker pool, held for one smart fill run, that work
// through short batches of independent items together with the calling
// thread. Batches follow each other every few tens of microseconds, so the
// helpers spin between them (and sleep when none comes for a while) instead
// of going back to the pool.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/WorkerPool.h"

namespace vt {

class LookaheadCrew {
 public:
  static constexpr int kMaxItems = 0xFFFF;

  // threads counts the calling thread; helpers the pool cannot lend at once
  // join when they can, and no batch waits for a helper that has not come.
  explicit LookaheadCrew(int threads);
  ~LookaheadCrew();  // sends the helpers back
  LookaheadCrew(const LookaheadCrew&) = delete;
  LookaheadCrew& operator=(const LookaheadCrew&) = delete;

  bool hasHelpers() const { return mCrew != nullptr; }

  // Runs work(0) ... work(count - 1) (count <= kMaxItems), each exactly once,
  // on the helpers and the calling thread; returns when all are done, with
  // their writes visible here.
  void run(int count, const std::function<void(int)>& work);

 private:
  void help();
  bool claimAndWork();

  // batch << 32 | count << 16 | next item to claim
  alignas(64) std::atomic<uint64_t> mTicket{0};
  alignas(64) std::atomic<int> mDone{0};
  alignas(64) std::atomic<int> mSleepers{0};
  std::atomic<bool> mStop{false};
  int mThreads = 1;  // the helpers and the caller
  const std::function<void(int)>* mWork = nullptr;  // set before the ticket announces a batch
  std::unique_ptr<WorkerPool::Crew> mCrew;
};

}  // namespace vt
