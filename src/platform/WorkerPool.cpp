/*
 * Runs jobs made of numbered pieces on a shared set of threads. forEach() and lend() put a Job in
 * the queue and wake workers; workerLoop() takes the front job, and runPieces() claims indices
 * from its atomic counter until none are left. forEach() also runs pieces on the calling thread
 * and waits for all of them, while lend() returns a Crew whose join() waits only for pieces
 * already claimed. The pool's lock guards the queue and the workers, and each job's own lock
 * guards its error and its completion signal.
 */
#include "platform/WorkerPool.h"

#include "platform/SystemResources.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vt {

struct WorkerPool::Job {
  // Not owned: it points at forEach()'s argument or the crew's mTask, and is called only for a
  // claimed index below count.
  const std::function<void(int)>* task = nullptr;
  int count = 0;
  int helpersWanted = 0;  // guarded by the pool's lock
  std::atomic<int> next{0};
  std::atomic<int> finished{0};
  bool lent = false;  // a crew's job: its owner waits for the pieces that started
  std::mutex lock;  // for done and error
  std::condition_variable done;
  std::exception_ptr error;
};

struct WorkerPool::State {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Job>> jobs;  // jobs that still want helpers
  std::vector<std::thread> workers;
  bool stopping = false;
  std::atomic<int> limit{0};
};

WorkerPool& WorkerPool::shared() {
  static WorkerPool pool;
  return pool;
}

WorkerPool::WorkerPool() : mState(new State) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard guard(mState->lock);
    // Set under the lock so that a worker between testing the condition and going to sleep cannot
    // miss it.
    mState->stopping = true;
  }
  mState->wake.notify_all();
  for (std::thread& worker : mState->workers) worker.join();
  delete mState;
}

int WorkerPool::concurrency() const {
  const int cores = system::usableCpus();
  const int limit = mState->limit.load(std::memory_order_relaxed);
  // The limit can only lower the count: with 8 usable CPUs, 4 gives 4 and 16 gives 8.
  return limit > 0 ? std::min(limit, cores) : cores;
}

int WorkerPool::size() const { return system::usableCpus() - 1; }

void WorkerPool::setConcurrencyLimit(int n) { mState->limit.store(std::max(0, n)); }

// Called with the lock held. Workers are started on first need and kept.
void WorkerPool::startWorkers(int wanted) {
  while (static_cast<int>(mState->workers.size()) < wanted) {
    try {
      mState->workers.emplace_back([this] { workerLoop(); });
    } catch (const std::system_error&) {
      return;  // no more threads to be had: the callers do the rest
    }
  }
}

void WorkerPool::runPieces(Job& job) {
  // fetch_add gives each index to one thread only. The counter may run past count, since each
  // thread that finds nothing left still adds one.
  for (int i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
    try {
      (*job.task)(i);
    } catch (...) {
      std::lock_guard guard(job.lock);
      // Only the first exception is kept. The failed piece still counts as finished below,
      // otherwise the waiting caller would never wake.
      if (!job.error) job.error = std::current_exception();
    }
    // A lent job signals after each piece, because join() may be waiting for fewer than count.
    // Taking the lock before notifying closes the gap between the waiter's test and its sleep.
    if (job.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == job.count || job.lent) {
      std::lock_guard guard(job.lock);
      job.done.notify_all();
    }
  }
}

void WorkerPool::workerLoop() {
  for (;;) {
    // Shared ownership matters here: a worker may reach the job after forEach() has returned. It
    // then finds next past count and never touches the task.
    std::shared_ptr<Job> job;
    {
      std::unique_lock guard(mState->lock);
      mState->wake.wait(guard, [this] { return mState->stopping || !mState->jobs.empty(); });
      if (mState->stopping) return;
      job = mState->jobs.front();
      // The job leaves the queue once its last wanted helper has taken it, so later jobs get their
      // turn.
      if (--job->helpersWanted <= 0) mState->jobs.pop_front();
    }
    runPieces(*job);
  }
}

void WorkerPool::forEach(int count, const std::function<void(int)>& task, int maxThreads) {
  if (count <= 0) return;
  // The smallest of the three wins: 3 pieces with 8 threads allowed use 3, so no helper is woken
  // for nothing.
  const int threads = std::min({count, maxThreads > 0 ? maxThreads : concurrency(), concurrency()});
  if (threads <= 1) {
    for (int i = 0; i < count; ++i) task(i);
    return;
  }
  auto job = std::make_shared<Job>();
  job->task = &task;
  job->count = count;
  {
    std::lock_guard guard(mState->lock);
    startWorkers(concurrency() - 1);
    // One less than threads, because the caller itself works in runPieces() below.
    job->helpersWanted = threads - 1;
    mState->jobs.push_back(job);
  }
  for (int i = 1; i < threads; ++i) mState->wake.notify_one();
  runPieces(*job);
  {
    // Pieces others took are running now; none is left waiting in a queue.
    std::unique_lock guard(job->lock);
    job->done.wait(guard, [&] { return job->finished.load(std::memory_order_acquire) == count; });
  }
  {
    // If fewer helpers came than were wanted, the finished job is still queued and has to be taken
    // out.
    std::lock_guard guard(mState->lock);
    auto& jobs = mState->jobs;
    jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
  }
  if (job->error) std::rethrow_exception(job->error);
}

std::unique_ptr<WorkerPool::Crew> WorkerPool::lend(int count, std::function<void(int)> fn) {
  auto crew = std::make_unique<Crew>();
  if (count <= 0) return crew;
  // Pieces count from 0 and helpers from 1, so piece 0 calls fn(1).
  crew->mTask = [fn = std::move(fn)](int piece) { fn(piece + 1); };
  auto job = std::make_shared<Job>();
  job->task = &crew->mTask;  // join() keeps the crew alive until every started piece ended
  job->count = count;
  job->lent = true;
  {
    std::lock_guard guard(mState->lock);
    // Workers may outnumber the usual concurrency() - 1 when a crew asks for more.
    startWorkers(std::max(count, concurrency() - 1));
    job->helpersWanted = count;
    mState->jobs.push_back(job);
  }
  for (int i = 0; i < count; ++i) mState->wake.notify_one();
  crew->mPool = this;
  crew->mJob = std::move(job);
  return crew;
}

void WorkerPool::Crew::join() {
  // Makes a second call harmless, as when the destructor follows an explicit join(), and covers
  // the empty crew from lend() with no helpers.
  if (!mJob) return;
  Job& job = *mJob;
  // Pieces nobody has claimed yet are called off; the claimed ones are waited for.
  const int started = std::min(job.next.exchange(job.count), job.count);
  {
    // If 2 of 4 pieces were claimed, the exchange returned 2 and left next at 4: no further piece
    // can start, and the wait ends when 2 have finished.
    std::unique_lock guard(job.lock);
    job.done.wait(guard, [&] { return job.finished.load(std::memory_order_acquire) >= started; });
  }
  {
    std::lock_guard guard(mPool->mState->lock);
    auto& jobs = mPool->mState->jobs;
    jobs.erase(std::remove(jobs.begin(), jobs.end(), mJob), jobs.end());
  }
  // Released last, since the removal above compares against mJob.
  mJob.reset();
}

}  // namespace vt
