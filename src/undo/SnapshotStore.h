// The undo history: whole-image snapshots numbered 0, 1, 2 ... as pairs of
// files C_<n>.jpg (colour) and C_<n>.rle (alpha) in a private folder, written
// in order by a worker thread, and the two positions that undo and redo move.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Bitmap.h"

namespace vt {

class SnapshotStore {
 public:
  // What became of a snapshot request.
  enum class Request {
    Started,      // the writer has it; both positions already point at the new snapshot
    SwitchedOff,  // dropped: dontTakeSnapshot() is in force
    Refused,      // an empty image, no memory for the writer's copy, or no writer thread
  };

  // Told once per snapshot when its writer is done with it.
  struct Written {
    int index = -1;
    bool ok = false;
    std::string error;   // why the pair could not be written, with the file concerned
    std::string reason;  // the same without the file ("No space left on device")
  };
  // Runs on the writer thread. It must not touch widgets or call back into
  // the store: post to the main thread (Qt::QueuedConnection) and return.
  using WriterFinished = std::function<void(const Written&)>;

  enum class Outcome {
    Restored,
    NothingToDo,  // undo at the oldest or redo at the newest snapshot
    Missing,      // a file of the pair does not exist
    Damaged,      // a file of the pair cannot be decoded
  };
  struct Restore {
    Outcome outcome = Outcome::NothingToDo;
    std::unique_ptr<Bitmap> bitmap;  // when Restored: the stored size and pixels
    bool ok() const { return outcome == Outcome::Restored; }
    bool shouldBeep() const { return !ok(); }
  };

  // The folder must exist and be ours alone (mode 0700).
  explicit SnapshotStore(std::string folder, WriterFinished onWritten = {});
  ~SnapshotStore();  // writes what was requested, then ends the writer
  SnapshotStore(const SnapshotStore&) = delete;
  SnapshotStore& operator=(const SnapshotStore&) = delete;

  // Everything below is called from the main thread only, except isWriting().

  // Removes every snapshot file from the folder (nothing else in it); both
  // positions become -1. Requests still queued are dropped unwritten.
  void reset();

  // Copies the pixels here and now, moves both positions to the next number
  // and queues the copy for the writer, which works from it alone and writes
  // the requests in the order they came. One request may wait behind the one
  // being written; a further one first waits here until the writer takes it,
  // which is one snapshot's encoding at most (see waitForRoom).
  Request takeSnapshot(const Bitmap& live);
  // Returns once takeSnapshot would not have to wait. Callers that hold a
  // lock the live buffer's other users need call it before taking the lock.
  void waitForRoom();

  void dontTakeSnapshot() { mDontTakeSnapshot = true; }
  void takeSnapshotAgain() { mDontTakeSnapshot = false; }
  bool snapshotsSwitchedOff() const { return mDontTakeSnapshot; }

  // A snapshot is queued or being written.
  bool isWriting() const { return mOutstanding.load(std::memory_order_acquire) > 0; }
  // Blocks until every requested snapshot is written (returns at once if none).
  void waitForWriter();

  // Takes in what the writer has finished. A snapshot that could not be
  // written takes both positions back to the one before it, and the requests
  // queued behind it are dropped with it, so the history never has a gap:
  // undo still reaches every snapshot before it. Every member of the main
  // thread does this first; call it when the writer reports, too.
  void collectWritten();
  // The first failure of a run of failed snapshots, handed out once; a
  // snapshot written (or a new history) ends the run.
  std::optional<Written> takeFailureToReport();
  // The picture shown holds changes that no snapshot holds, because their
  // snapshot failed: undo first goes back to the position's own snapshot.
  bool shownIsNewerThanPosition() const { return mShownIsNewer; }

  // Each waits for the writer first, then reads the pair. On any failure
  // both positions stay where they were.
  Restore undo();
  Restore redo();
  Restore restoreSnapshot(int index);

  int undoIndex() const { return mUndoIndex; }          // newest snapshot, the redo limit
  int undoRedoIndex() const { return mUndoRedoIndex; }  // the snapshot on screen
  const std::string& folder() const { return mFolder; }
  std::string jpegPath(int index) const;
  std::string rlePath(int index) const;

  // Reads snapshot index of another store's folder (one a crashed process
  // left), as restoreSnapshot would.
  static Restore readFolderSnapshot(const std::string& folder, int index);

 private:
  struct Job;
  static constexpr size_t kMaxWaiting = 1;  // requests queued behind the one being written
  static void write(Job& job);
  void writerLoop();
  bool startWriter();
  std::unique_ptr<Bitmap> copyForWriter(const Bitmap& live);
  std::unique_ptr<Bitmap> spareCopy(int width, int height);
  void collectLocked();  // collectWritten with mQueueLock held
  void recordFailure(const Written& failure);

  std::string mFolder;
  WriterFinished mOnWritten;
  // Main thread only.
  int mUndoIndex = -1;
  int mUndoRedoIndex = -1;
  int mHighestWritten = -1;  // the highest number that may have files, for removing stale pairs
  bool mDontTakeSnapshot = false;
  bool mShownIsNewer = false;
  bool mInFailureRun = false;
  std::optional<Written> mFailureToReport;

  // Shared with the writer thread, under mQueueLock.
  std::mutex mQueueLock;
  std::condition_variable mQueueChanged;
  std::deque<std::unique_ptr<Job>> mQueue;  // waiting, oldest first
  std::vector<Written> mFinished;           // written or dropped, not yet collected
  std::unique_ptr<Bitmap> mSpare;           // a finished job's copy, reused when the size matches
  bool mStopping = false;
  int mUnreported = 0;               // queued, being written, or being told to mOnWritten
  std::atomic<int> mOutstanding{0};  // queued or being written
  std::thread mWriter;
};

}  // namespace vt
