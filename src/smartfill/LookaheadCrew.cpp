#include "smartfill/LookaheadCrew.h"

#include <algorithm>
#include <thread>

namespace vt {

namespace {

constexpr int kSpinsBeforeSleep = 4000;
constexpr int kMaxChunk = 16;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

int countOf(uint64_t ticket) { return static_cast<int>((ticket >> 16) & 0xFFFFu); }
int nextOf(uint64_t ticket) { return static_cast<int>(ticket & 0xFFFFu); }

}  // namespace

LookaheadCrew::LookaheadCrew(int threads) {
  const int helpers = std::min(threads - 1, WorkerPool::shared().size());
  if (helpers <= 0) return;
  mThreads = helpers + 1;
  mCrew = WorkerPool::shared().lend(helpers, [this](int) { help(); });
}

LookaheadCrew::~LookaheadCrew() {
  if (!mCrew) return;
  mStop.store(true);
  mTicket.fetch_add(uint64_t(1) << 32);
  mTicket.notify_all();
  mCrew->join();
}

// Takes one item of the current batch and works it; false when none is left.
// The claim names the batch, so a helper that slept through a batch boundary
// cannot take an item of the next one with the old batch's numbers.
// Items are taken a few at a time: with many threads claiming from one
// word, a claim per item would make them queue for that word's cache line.
// The chunks shrink as the batch runs out, so that nobody is left working
// through a long chunk while the others wait at the end.
bool LookaheadCrew::claimAndWork() {
  uint64_t ticket = mTicket.load(std::memory_order_acquire);
  while (nextOf(ticket) < countOf(ticket)) {
    const int count = countOf(ticket), next = nextOf(ticket);
    const int chunk = std::clamp((count - next) / (2 * mThreads), 1, kMaxChunk);
    if (mTicket.compare_exchange_weak(ticket, ticket + static_cast<uint64_t>(chunk), std::memory_order_acq_rel)) {
      for (int i = next; i < next + chunk; ++i) (*mWork)(i);
      mDone.fetch_add(chunk, std::memory_order_release);
      return true;
    }
  }
  return false;
}

void LookaheadCrew::run(int count, const std::function<void(int)>& work) {
  if (count <= 0) return;
  if (!mCrew || count == 1) {
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  // The previous batch is finished, so nobody reads mWork or counts mDone.
  mWork = &work;
  mDone.store(0, std::memory_order_relaxed);
  const uint64_t batch = (mTicket.load(std::memory_order_relaxed) >> 32) + 1;
  // Publishing and counting the sleepers are both sequentially consistent,
  // so a helper going to sleep either sees this batch or is woken for it.
  mTicket.store(batch << 32 | uint64_t(count) << 16);
  if (mSleepers.load() > 0) mTicket.notify_all();
  while (claimAndWork()) {
  }
  while (mDone.load(std::memory_order_acquire) < count) relax();
}

void LookaheadCrew::help() {
  int idle = 0;
  for (;;) {
    if (mStop.load(std::memory_order_relaxed)) return;
    if (claimAndWork()) {
      idle = 0;
      continue;
    }
    if (++idle < kSpinsBeforeSleep) {
      relax();
      continue;
    }
    // No batch for a while: wait for the next one asleep.
    const uint64_t ticket = mTicket.load();
    mSleepers.fetch_add(1);
    if (mTicket.load() == ticket && !mStop.load() && nextOf(ticket) >= countOf(ticket)) mTicket.wait(ticket);
    mSleepers.fetch_sub(1);
    idle = 0;
  }
}

}  // namespace vt
