// The undo history: whole-image snapshots numbered 0, 1, 2 ... as pairs of
// files C_<n>.jpg (colour) and C_<n>.rle (alpha) in a private folder, written
// by a worker thread, and the two positions that undo and redo move.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/Bitmap.h"

namespace vt {

class SnapshotStore {
 public:
  // What became of a snapshot request.
  enum class Request {
    Started,      // the writer runs; both positions already point at the new snapshot
    Busy,         // dropped: a snapshot is being written
    SwitchedOff,  // dropped: dontTakeSnapshot() is in force
    Refused,      // an empty image, or no memory for the writer's copy
  };

  // Told once per snapshot when its writer is done.
  struct Written {
    int index = -1;
    bool ok = false;
    std::string error;  // why the pair could not be written
  };
  // Runs on the writer thread, after isWriting() has turned false. It must
  // not touch widgets or call back into the store: post to the main thread
  // (Qt::QueuedConnection) and return.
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
  ~SnapshotStore();  // waits for a writer still running
  SnapshotStore(const SnapshotStore&) = delete;
  SnapshotStore& operator=(const SnapshotStore&) = delete;

  // Everything below is called from the main thread only, except isWriting().

  // Removes every snapshot file from the folder (nothing else in it); both
  // positions become -1.
  void reset();

  // Copies the pixels here and now, moves both positions to the next number
  // and starts the writer, which works from that copy alone.
  Request takeSnapshot(const Bitmap& live);

  void dontTakeSnapshot() { mDontTakeSnapshot = true; }
  void takeSnapshotAgain() { mDontTakeSnapshot = false; }
  bool snapshotsSwitchedOff() const { return mDontTakeSnapshot; }

  bool isWriting() const { return mUndoThreadRunning.load(std::memory_order_acquire); }
  // Blocks until the writer of the last request is done (returns at once if none).
  void waitForWriter();

  // Each waits for a running writer first, then reads the pair. On any
  // failure both positions stay where they were.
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
  static void write(Job& job);
  std::unique_ptr<Bitmap> copyForWriter(const Bitmap& live);

  std::string mFolder;
  WriterFinished mOnWritten;
  int mUndoIndex = -1;
  int mUndoRedoIndex = -1;
  int mHighestWritten = -1;  // the highest number that may have files, for removing stale pairs
  bool mDontTakeSnapshot = false;
  std::atomic<bool> mUndoThreadRunning{false};
  std::unique_ptr<Job> mJob;  // the writer's; touched here only when no writer runs
  std::thread mWriter;
};

}  // namespace vt
