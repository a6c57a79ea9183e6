// The undo history: lossless snapshots numbered 0, 1, 2 ... in a private
// folder, written in order by a worker thread, and the two positions that
// undo and redo move. A snapshot is an index file C_<n>.tiles naming, for
// each 256 x 256 tile of the picture, the tile file that holds its bytes;
// only the tiles that differ from the snapshot before are written (as
// T_<n>_<tile>.zst), the others are shared with older snapshots.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Bitmap.h"
#include "undo/SnapshotTiles.h"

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
    std::string error;   // why the snapshot could not be written, with the file concerned
    std::string reason;  // the same without the file ("No space left on device")
    int tilesWritten = 0;     // tile files this snapshot added
    int64_t bytesChange = 0;  // what the folder grew by (less what stale files freed)
  };
  // Runs on the writer thread. It must not touch widgets or call back into
  // the store: post to the main thread (Qt::QueuedConnection) and return.
  using WriterFinished = std::function<void(const Written&)>;

  enum class Outcome {
    Restored,
    NothingToDo,  // undo at the oldest or redo at the newest snapshot
    Missing,      // a file of the snapshot does not exist
    Damaged,      // a file of the snapshot cannot be decoded
  };
  struct Restore {
    Outcome outcome = Outcome::NothingToDo;
    // When Restored, the stored size and pixels, exact, in one of two forms.
    // Given the picture shown at the stored size: only the tiles in which it
    // differs from the snapshot (tiles, bitmap null). Otherwise the whole
    // picture (bitmap).
    struct Tile {
      int index = -1;
      std::vector<uint8_t> packed;  // the tile's bytes, rows without padding
    };
    std::unique_ptr<Bitmap> bitmap;
    std::vector<Tile> tiles;
    TileGrid grid;
    int tilesRead = 0;  // tile files read
    bool ok() const { return outcome == Outcome::Restored; }
    bool shouldBeep() const { return !ok(); }
    // Makes `shown` (the picture given, unchanged since) the snapshot's
    // pixels: the tiles written into it, or the whole bitmap copied (same size).
    void applyTo(Bitmap& shown) const;
    // The pixels applyTo changes, as left, top, width, height; all 0 for none.
    std::array<int, 4> changedBounds() const;
  };

  // One step of the history, oldest first.
  struct Step {
    int index = -1;
    std::string commandName;
  };

  static constexpr int64_t kDefaultDiskLimit = int64_t(4) << 30;

  // The folder must exist and be ours alone (mode 0700).
  explicit SnapshotStore(std::string folder, WriterFinished onWritten = {});
  ~SnapshotStore();  // writes what was requested, then ends the writer
  SnapshotStore(const SnapshotStore&) = delete;
  SnapshotStore& operator=(const SnapshotStore&) = delete;

  // Everything below is called from the main thread only, except isWriting().

  // Removes every snapshot file from the folder (nothing else in it); both
  // positions become -1. Requests still queued are dropped unwritten.
  void reset();

  // Takes in the snapshots a store of this folder left (one that ended
  // without quitting): every snapshot whose index and tiles are readable
  // becomes a step. The position becomes the newest readable one at or below
  // `position` (the newest of all when none is); -1 when none is readable.
  int adoptHistory(int position);

  // Compares the pixels with the snapshot at the position, tile by tile,
  // here and now (by the fingerprints of the tiles, so the store keeps no
  // copy of the picture), copies the tiles that differ, moves both
  // positions to the next number and queues the copies for the writer,
  // which works from them alone and writes the requests in the order they
  // came. One request may
  // wait behind the one being written; a further one first waits here until
  // the writer takes it (see waitForRoom).
  Request takeSnapshot(const Bitmap& live, const std::string& commandName = {});
  // Returns once takeSnapshot would not have to wait. Callers that hold a
  // lock the live buffer's other users need call it before taking the lock.
  void waitForRoom();

  void dontTakeSnapshot() { mDontTakeSnapshot = true; }
  void takeSnapshotAgain() { mDontTakeSnapshot = false; }
  bool snapshotsSwitchedOff() const { return mDontTakeSnapshot; }

  // While paused the writer starts no request (they wait in the queue, and
  // isWriting() stays true): how a test holds a write in progress.
  void pauseWriter();
  void resumeWriter();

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

  // Each waits for the writer first. Given the picture shown (`shown`,
  // whatever it holds), reads only the tiles in which it differs from the
  // snapshot; without one, every tile. On any failure both positions stay
  // where they were.
  Restore undo(const Bitmap* shown = nullptr);
  Restore redo(const Bitmap* shown = nullptr);
  Restore restoreSnapshot(int index, const Bitmap* shown = nullptr);
  bool canUndo() const;
  bool canRedo() const;

  int undoIndex() const { return mUndoIndex; }          // newest snapshot, the redo limit
  int undoRedoIndex() const { return mUndoRedoIndex; }  // the snapshot on screen
  std::vector<Step> steps() const;
  std::string commandName(int index) const;
  const std::string& folder() const { return mFolder; }
  std::string indexPath(int index) const;
  std::string tilePath(int owner, int tile) const;

  // The folder holds at most about this many bytes: past it the oldest
  // steps go, but never the one shown nor the one the file holds.
  void setDiskLimit(int64_t bytes);
  int64_t diskLimit() const { return mDiskLimit; }
  int64_t diskBytes() const { return mDiskBytes; }
  // The snapshot that matches the picture's file, kept whatever the limit.
  void setSavedIndex(int index) { mSavedIndex = index; }
  // Steps dropped for the limit since last asked.
  int takeDroppedSteps();

  // Reads snapshot index of another store's folder (one a crashed process
  // left), as restoreSnapshot would; Missing when its files are not all there.
  static Restore readFolderSnapshot(const std::string& folder, int index);
  // The numbers of the snapshots whose index file in the folder is readable
  // and whose tiles are all present, oldest first. Reads only index files.
  static std::vector<int> readableSnapshots(const std::string& folder);

 private:
  struct Job;
  struct Entry {
    SnapshotIndex index;
    std::vector<uint64_t> hashes;  // per tile: tileHash of its bytes; empty while unknown (adopted)
  };
  static constexpr size_t kMaxWaiting = 1;  // requests queued behind the one being written
  static void write(Job& job);
  void writerLoop();
  bool startWriter();
  void collectLocked();  // collectWritten with mQueueLock held
  void recordFailure(const Written& failure);
  void clearHistory();
  const Entry* knownEntry(int index, const TileGrid& grid) const;
  std::unique_ptr<Job> makeJob(const Bitmap& live, int index, const std::string& commandName);
  std::vector<std::string> cutRedoStates(int from);
  Restore read(int index, const Bitmap* shown);
  void enforceDiskLimit();
  bool dropStep(int index);
  std::optional<int> stepBefore(int index) const;
  std::optional<int> stepAfter(int index) const;

  std::string mFolder;
  WriterFinished mOnWritten;
  // Main thread only.
  int mUndoIndex = -1;
  int mUndoRedoIndex = -1;
  bool mDontTakeSnapshot = false;
  bool mShownIsNewer = false;
  bool mInFailureRun = false;
  std::optional<Written> mFailureToReport;
  std::map<int, Entry> mHistory;        // the steps, requested ones included
  int64_t mDiskBytes = 0;
  int64_t mDiskLimit = kDefaultDiskLimit;
  int mSavedIndex = -1;
  int mDroppedSteps = 0;
  int mFailuresCollected = 0;  // failed snapshots taken in so far

  // Shared with the writer thread, under mQueueLock.
  std::mutex mQueueLock;
  std::condition_variable mQueueChanged;
  std::deque<std::unique_ptr<Job>> mQueue;  // waiting, oldest first
  std::vector<Written> mFinished;           // written or dropped, not yet collected
  bool mStopping = false;
  bool mPaused = false;
  int mUnreported = 0;               // queued, being written, or being told to mOnWritten
  std::atomic<int> mOutstanding{0};  // queued or being written
  std::thread mWriter;
};

}  // namespace vt
