// The one pool of worker threads that work scaling with the picture shares:
// started once, on first use, so a job borrows running threads instead of
// starting its own.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vt {

class WorkerPool {
 public:
  // One thread for each core but the caller's.
  static WorkerPool& shared();
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return static_cast<int>(mThreads.size()); }

  // Helpers lent for one job. join() calls off the helpers that have not
  // started yet (their threads were busy elsewhere) and waits for the others.
  class Crew {
   public:
    ~Crew() { join(); }
    void join();

   private:
    friend class WorkerPool;
    struct State;
    std::shared_ptr<State> mState;
  };

  // Runs fn(1) ... fn(count) on pool threads, each as soon as a thread is
  // free, and returns at once. fn must return when the job tells it to,
  // and must cope with helpers that never start.
  std::unique_ptr<Crew> lend(int count, std::function<void(int helper)> fn);

 private:
  struct Item {
    std::shared_ptr<Crew::State> crew;
    int helper = 0;
  };
  void work();

  std::mutex mMutex;
  std::condition_variable mWake;
  std::deque<Item> mQueue;
  bool mStopping = false;
  std::vector<std::thread> mThreads;
};

}  // namespace vt
