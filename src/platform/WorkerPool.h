// The one pool of worker threads that the pixel loops, the codecs and the
// batch share, instead of starting threads per call. A job is a count of
// independent pieces; the caller works on its own job too, so a job started
// from inside another job's piece never waits for a busy pool.
#pragma once
#include <functional>
#include <memory>

namespace vt {

class WorkerPool {
 public:
  static WorkerPool& shared();

  // Threads one job may use, the caller's included: the CPUs this process
  // may use (system::usableCpus(): its affinity within its control group's
  // quota), or the limit set below.
  int concurrency() const;

  // Calls task(i) once for every i in [0, count), on the calling thread and
  // on up to maxThreads - 1 idle workers (0: concurrency()), and returns when
  // every call has returned. Which thread runs which piece is left to chance,
  // so each piece must write only what is its own. The first exception a
  // piece throws is thrown here once all pieces have ended.
  void forEach(int count, const std::function<void(int)>& task, int maxThreads = 0);

  // Threads the pool may keep besides the callers': one for each usable CPU but one.
  int size() const;

 private:
  struct Job;

 public:
  // Helpers lent for one long job that the caller works beside. join() calls
  // off the helpers that have not started yet (their threads were busy
  // elsewhere) and waits for the others; the destructor joins too.
  class Crew {
   public:
    ~Crew() { join(); }
    void join();

   private:
    friend class WorkerPool;
    WorkerPool* mPool = nullptr;
    std::shared_ptr<Job> mJob;
    std::function<void(int)> mTask;
  };

  // Runs fn(1) ... fn(count) on pool threads, each as soon as one is free,
  // and returns at once. fn must return when the job tells it to, and must
  // cope with helpers that never start.
  std::unique_ptr<Crew> lend(int count, std::function<void(int helper)> fn);

  // At most n threads per job from now on; 0 gives the cores back. Tests use
  // it to compare the results of one thread and many.
  void setConcurrencyLimit(int n);

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

 private:
  WorkerPool();
  struct State;
  void startWorkers(int wanted);
  void workerLoop();
  static void runPieces(Job& job);
  State* mState;
};

}  // namespace vt
