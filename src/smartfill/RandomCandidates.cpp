#include "smartfill/RandomCandidates.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace vt {

namespace {

constexpr int kPrefetchPoints = 16;  // draws ahead whose list entry is fetched
constexpr int kPrefetchPixels = 8;   // draws ahead whose pixels are fetched
constexpr int kSpinsBeforeSleep = 4000;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

void lowerTo(std::atomic<int>& shared, int cost) {
  int current = shared.load(std::memory_order_relaxed);
  while (cost < current && !shared.compare_exchange_weak(current, cost, std::memory_order_relaxed)) {
  }
}

}  // namespace

CandidateChoice scoreDraws(const CandidateScorer& scorer, const GridPoint* sourcePoints,
                           const uint32_t* draws, int begin, int end, int startCost,
                           std::atomic<int>* shared) {
  // The candidates land anywhere in the grid: their memory is asked for early,
  // the list entries first so that the pixels' addresses come in together.
  for (int t = begin; t < std::min(end, begin + kPrefetchPoints); ++t) __builtin_prefetch(&sourcePoints[draws[t]]);
  for (int t = begin; t < std::min(end, begin + kPrefetchPixels); ++t) scorer.prefetch(sourcePoints[draws[t]]);
  CandidateChoice best{startCost, -1};
  for (int t = begin; t < end && best.cost != 0; ++t) {
    if (t + kPrefetchPoints < end) __builtin_prefetch(&sourcePoints[draws[t + kPrefetchPoints]]);
    if (t + kPrefetchPixels < end) scorer.prefetch(sourcePoints[draws[t + kPrefetchPixels]]);
    int bound = best.cost;
    if (shared) bound = std::min(bound, shared->load(std::memory_order_relaxed) + 1);
    const int sum = scorer.sumBelow(sourcePoints[draws[t]], bound);
    if (sum >= bound) continue;
    best = {sum, t};
    if (shared) lowerTo(*shared, sum);
  }
  return best;
}

// One published pixel: what the shares read, and what they answer.
struct CandidateTeam::Task {
  CandidateScorer scorer;
  std::array<uint32_t, kRandomCandidates> draws{};
  const GridPoint* sourcePoints = nullptr;
  int startCost = 0;
  int members = 1;
  alignas(64) std::atomic<int> bound{0};    // cheapest sum found by anyone
  alignas(64) std::atomic<int> readers{0};  // helpers that may still read this task
  // Per member, each on its own line: generation (low 24 bits) << 40 |
  // (place + 1) << 32 | cost.
  struct alignas(64) Result {
    std::atomic<uint64_t> packed{0};
  };
  std::array<Result, kMaxMembers> results{};
};

namespace {

constexpr auto kPatience = std::chrono::microseconds(3);

uint32_t generationOf(uint64_t ticket) { return static_cast<uint32_t>(ticket >> 32); }
size_t taskOf(uint64_t ticket) { return static_cast<size_t>((ticket >> 16) & 0xFFFFu); }
int membersOf(uint64_t ticket) { return static_cast<int>(ticket & 0xFFFFu); }

uint64_t packResult(uint32_t generation, const CandidateChoice& c) {
  return (uint64_t(generation & 0xFFFFFFu) << 40) | (uint64_t(c.place + 1) << 32) | uint32_t(c.cost);
}
CandidateChoice unpackResult(uint64_t r) {
  return {static_cast<int>(r & 0xFFFFFFFFu), static_cast<int>((r >> 32) & 0xFFu) - 1};
}

}  // namespace

CandidateTeam::CandidateTeam(int threads) {
  const int helpers = std::min({threads - 1, WorkerPool::shared().size(), kMaxMembers - 1});
  if (helpers <= 0) return;
  // Each helper can hold at most one task: two more always leave one free.
  for (int i = 0; i < helpers + 2; ++i) mTasks.push_back(std::make_unique<Task>());
  mCrew = WorkerPool::shared().lend(helpers, [this](int) { help(); });
}

CandidateTeam::~CandidateTeam() {
  if (!mCrew) return;
  mStop.store(true);
  mTicket.store(uint64_t(++mGeneration) << 32);
  mTicket.notify_all();
  mCrew->join();
}

CandidateTeam::Task& CandidateTeam::freeTask() {
  for (;;) {
    mNextTask = (mNextTask + 1) % mTasks.size();
    Task& task = *mTasks[mNextTask];
    if (task.readers.load() == 0) return task;
  }
}

CandidateChoice CandidateTeam::search(const CandidateScorer& scorer, const GridPoint* sourcePoints,
                                      const uint32_t* draws, int startCost) {
  const int members = std::min(mTeamSize, 1 + (mCrew ? mPresent.load(std::memory_order_acquire) : 0));
  if (members == 1) {
    if (mCrew) adaptTeamSize(members, false);
    return scoreDraws(scorer, sourcePoints, draws, 0, kRandomCandidates, startCost);
  }
  Task& task = freeTask();
  task.scorer = scorer;
  std::copy(draws, draws + kRandomCandidates, task.draws.begin());
  task.sourcePoints = sourcePoints;
  task.startCost = startCost;
  task.members = members;
  task.bound.store(startCost, std::memory_order_relaxed);
  const uint32_t generation = ++mGeneration;
  // Publishing and counting the sleepers are both sequentially consistent,
  // so a helper going to sleep either sees this pixel or is woken for it.
  mTicket.store((uint64_t(generation) << 32) | (uint64_t(mNextTask) << 16) | uint64_t(members));
  if (mSleepers.load() > 0) mTicket.notify_all();
  const auto start = std::chrono::steady_clock::now();
  scoreShare(task, 0, generation);
  // Shares still out are given a moment, then scored here. A helper starts
  // a little after the walker: it gets twice the walker's own time, and a
  // few microseconds at least.
  const auto ownDone = std::chrono::steady_clock::now();
  const auto deadline = ownDone + std::max<std::chrono::steady_clock::duration>(kPatience, 2 * (ownDone - start));
  CandidateChoice best{startCost, -1};
  bool someoneWasLate = false;
  for (int member = 0; member < members; ++member) {
    while (!shareDone(task, member, generation) && std::chrono::steady_clock::now() < deadline) relax();
    if (!shareDone(task, member, generation)) {
      scoreShare(task, member, generation);
      someoneWasLate = true;
    }
    const CandidateChoice c =
        unpackResult(task.results[static_cast<size_t>(member)].packed.load(std::memory_order_acquire));
    if (c.place >= 0 && c.cost < best.cost) best = c;
  }
  adaptTeamSize(members, someoneWasLate);
  return best;
}

void CandidateTeam::adaptTeamSize(int members, bool someoneWasLate) {
  constexpr int kWindow = 256;
  mLateSearches += someoneWasLate;
  if (++mSearches < kWindow) return;
  if (mLateSearches > kWindow / 4) mTeamSize = std::max(1, members / 2);
  else if (mLateSearches < kWindow / 32) mTeamSize = std::min(kMaxMembers, 2 * members);
  mSearches = mLateSearches = 0;
}

bool CandidateTeam::shareDone(const Task& task, int member, uint32_t generation) {
  const uint64_t r = task.results[static_cast<size_t>(member)].packed.load(std::memory_order_acquire);
  return (r >> 40) == (generation & 0xFFFFFFu);
}

// Member m of n scores the m-th of n equal runs of the draw order.
void CandidateTeam::scoreShare(Task& task, int member, uint32_t generation) {
  const int begin = member * kRandomCandidates / task.members;
  const int end = (member + 1) * kRandomCandidates / task.members;
  const CandidateChoice c =
      scoreDraws(task.scorer, task.sourcePoints, task.draws.data(), begin, end, task.startCost, &task.bound);
  task.results[static_cast<size_t>(member)].packed.store(packResult(generation, c), std::memory_order_release);
}

void CandidateTeam::help() {
  // Members are numbered as they arrive, so the walker counts only those present.
  const int member = mPresent.fetch_add(1) + 1;
  uint32_t served = 0;  // the last generation this helper scored or passed on
  int idle = 0;
  for (;;) {
    const uint64_t ticket = mTicket.load(std::memory_order_acquire);
    if (mStop.load(std::memory_order_relaxed)) return;
    if (generationOf(ticket) != served && membersOf(ticket) > 0) {
      served = generationOf(ticket);
      if (member < membersOf(ticket)) {
        // Counted as a reader before looking again: the walker reuses a task
        // only when nobody is counted, and then the ticket has moved on.
        Task& task = *mTasks[taskOf(ticket)];
        task.readers.fetch_add(1);
        if (mTicket.load() == ticket) scoreShare(task, member, served);
        task.readers.fetch_sub(1);
      }
      idle = 0;
      continue;
    }
    if (++idle < kSpinsBeforeSleep) {
      relax();
      continue;
    }
    // The walker is busy with something long: wait for the next pixel asleep.
    mSleepers.fetch_add(1);
    if (mTicket.load() == ticket && !mStop.load()) mTicket.wait(ticket);
    mSleepers.fetch_sub(1);
    idle = 0;
  }
}

}  // namespace vt
