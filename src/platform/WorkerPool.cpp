#include "platform/WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace vt {

struct WorkerPool::Crew::State {
  std::function<void(int)> fn;
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;
  bool calledOff = false;
};

WorkerPool& WorkerPool::shared() {
  static WorkerPool pool(std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1));
  return pool;
}

WorkerPool::WorkerPool(int threads) {
  for (int i = 0; i < threads; ++i) {
    try {
      mThreads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers; every job copes with that
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mMutex);
    mStopping = true;
  }
  mWake.notify_all();
  for (std::thread& t : mThreads) t.join();
}

std::unique_ptr<WorkerPool::Crew> WorkerPool::lend(int count, std::function<void(int)> fn) {
  auto crew = std::make_unique<Crew>();
  crew->mState = std::make_shared<Crew::State>();
  crew->mState->fn = std::move(fn);
  {
    std::lock_guard lock(mMutex);
    for (int i = 1; i <= count; ++i) mQueue.push_back({crew->mState, i});
  }
  mWake.notify_all();
  return crew;
}

void WorkerPool::Crew::join() {
  if (!mState) return;
  std::unique_lock lock(mState->mutex);
  mState->calledOff = true;
  mState->finished.wait(lock, [&] { return mState->running == 0; });
  lock.unlock();
  mState.reset();
}

void WorkerPool::work() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mMutex);
      mWake.wait(lock, [&] { return mStopping || !mQueue.empty(); });
      if (mQueue.empty()) return;  // stopping
      item = std::move(mQueue.front());
      mQueue.pop_front();
    }
    Crew::State& crew = *item.crew;
    {
      std::lock_guard lock(crew.mutex);
      if (crew.calledOff) continue;
      ++crew.running;
    }
    crew.fn(item.helper);
    std::lock_guard lock(crew.mutex);
    if (--crew.running == 0) crew.finished.notify_all();
  }
}

}  // namespace vt
