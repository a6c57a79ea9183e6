// The random candidates of one pixel: 200 source points drawn ahead, scored
// by one thread or by a team of pool threads, with the same answer either way.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/WorkerPool.h"
#include "smartfill/CandidateScorer.h"

namespace vt {

constexpr int kRandomCandidates = 200;

// The cheapest candidate of a run: its sum and its place in the draw order;
// place -1 when none was cheaper than the cost to beat.
struct CandidateChoice {
  int cost = 0;
  int place = -1;
};

// Scores draws [begin, end) in order and keeps the first with the lowest sum
// strictly below startCost, stopping at a perfect match: what the one-thread
// walk does. With `shared`, a candidate is also dropped as soon as its sum
// exceeds the cheapest any thread has found so far, which is then lowered in
// turn. Only a strictly dearer sum is dropped that way, because on a tie the
// earlier place wins and the other thread's place may be the later one.
CandidateChoice scoreDraws(const CandidateScorer& scorer, const GridPoint* sourcePoints,
                           const uint32_t* draws, int begin, int end, int startCost,
                           std::atomic<int>* shared = nullptr);

// The walking thread and helpers from the shared pool, for one run. For each
// pixel the walker copies the neighbourhood and the draws into a free task
// and publishes it; each member of the team (the walker is member 0) scores
// its own share of the candidates, so no counter is fought over; the walker
// then takes the cheapest share's result, the earliest share on a tie. A
// helper that the system has put aside holds nobody up: the walker scores
// that share itself (the answer is the same whoever scores it) and goes on
// with another task, so the one the late helper still reads is left alone
// until it lets go of it. Helpers spin between pixels and sleep when the
// walker is busy elsewhere for long.
class CandidateTeam {
 public:
  // threads counts the walker; helpers the pool cannot lend are not waited for.
  explicit CandidateTeam(int threads);
  ~CandidateTeam();  // sends the helpers back
  CandidateTeam(const CandidateTeam&) = delete;
  CandidateTeam& operator=(const CandidateTeam&) = delete;

  // The same answer as scoreDraws(scorer, sourcePoints, draws, 0,
  // kRandomCandidates, startCost).
  CandidateChoice search(const CandidateScorer& scorer, const GridPoint* sourcePoints,
                         const uint32_t* draws, int startCost);

 private:
  static constexpr int kMaxMembers = 64;
  struct Task;

  void help();
  Task& freeTask();
  static void scoreShare(Task& task, int member, uint32_t generation);
  static bool shareDone(const Task& task, int member, uint32_t generation);
  // Fewer members when helpers are often late (a machine busy with other
  // work), more again when they keep up; the answer never depends on it.
  void adaptTeamSize(int members, bool someoneWasLate);

  std::vector<std::unique_ptr<Task>> mTasks;
  size_t mNextTask = 0;
  uint32_t mGeneration = 0;
  int mTeamSize = kMaxMembers;  // at most this many members, the walker included
  int mSearches = 0;            // in the current window of searches ...
  int mLateSearches = 0;        // ... and those where the walker scored a helper's share
  // generation << 32 | task << 16 | members; members 0: nothing to do.
  alignas(64) std::atomic<uint64_t> mTicket{0};
  alignas(64) std::atomic<int> mPresent{0};  // helpers that have started
  alignas(64) std::atomic<int> mSleepers{0};
  std::atomic<bool> mStop{false};
  std::unique_ptr<WorkerPool::Crew> mCrew;
};

}  // namespace vt
