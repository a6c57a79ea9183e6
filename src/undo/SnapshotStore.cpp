// The writer works from its own copies of the tiles that changed, taken on
// the main thread when the snapshot is requested, so the live buffer may be
// drawn on, replaced or freed meanwhile. The store keeps no pixels: each step
// remembers a fingerprint per tile, so a new snapshot shares every tile whose
// fingerprint matches the step before, and undo or redo read only the tiles
// in which the picture shown differs from the snapshot. Every tile is
// compared, not only those an edit announced: a change of pixels that no
// rectangle described is still recorded.
#include "undo/SnapshotStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>

#include "platform/Log.h"
#include "platform/SystemResources.h"
#include "platform/WorkerPool.h"

namespace vt {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool fileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Removes the file and says how many bytes that freed.
int64_t removeFile(const std::string& path) {
  struct stat info;
  const int64_t size = ::stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
  return ::unlink(path.c_str()) == 0 ? size : 0;
}

// Why a file of a snapshot could not be written, and which.
struct WriteFailure {
  std::string path;
  std::string reason;
};

enum class Flush { Now, Later };

// Writes the bytes and flushes them to the disk before closing: a snapshot
// counts only once a power cut would leave it readable. With Flush::Later
// the disk starts writing them at once and flushFile() waits for it later,
// so that the tiles of one snapshot reach the disk side by side.
bool writeDurably(const std::string& path, const uint8_t* data, size_t size, WriteFailure* failure,
                  Flush flush = Flush::Now) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *failure = {path, std::strerror(errno)};
    return false;
  }
  bool ok = true;
  while (size > 0 && ok) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) data += n, size -= size_t(n);
  }
  if (flush == Flush::Now) ok = ok && ::fsync(fd) == 0;
  else if (ok) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // only a head start: failures show in flushFile
  const int reason = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    *failure = {path, std::strerror(reason ? reason : EIO)};
    ::unlink(path.c_str());
  }
  return ok;
}

// Waits until a file written with Flush::Later is on the disk.
bool flushFile(const std::string& path, WriteFailure* failure) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (!ok) *failure = {path, std::strerror(errno)};
  if (fd >= 0) ::close(fd);
  return ok;
}

// The names in a folder are on the disk only once the folder is synced.
bool syncFolder(const std::string& folder, WriteFailure* failure) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (!ok) *failure = {folder, std::strerror(errno)};
  if (fd >= 0) ::close(fd);
  return ok;
}

// The whole file, or false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  bool ok = ::fstat(fileno(in), &info) == 0 && info.st_size >= 0 && info.st_size < (int64_t(1) << 31);
  if (ok) {
    bytes->resize(static_cast<size_t>(info.st_size));
    ok = std::fread(bytes->data(), 1, bytes->size(), in) == bytes->size();
  }
  if (!ok) *error = path + ": read error";
  std::fclose(in);
  return ok;
}

std::optional<SnapshotIndex> readIndexFile(const std::string& path, int index) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readWholeFile(path, &bytes, &error)) return std::nullopt;
  return SnapshotIndex::decode(bytes, index);
}

// Every tile of the grid, a piece each, on the shared pool.
template <class Work>
void forEachTile(int count, Work&& work) {
  WorkerPool::shared().forEach(count, [&](int tile) { work(tile); });
}

std::vector<uint64_t> tileHashes(const Bitmap& picture, const TileGrid& grid) {
  std::vector<uint64_t> hashes(size_t(grid.count()));
  const BitmapView view = picture.view();
  forEachTile(grid.count(), [&](int tile) { hashes[size_t(tile)] = tileHash(view, grid, tile); });
  return hashes;
}

// Copies this large are given back to the system once freed.
constexpr size_t kLargeCopyBytes = size_t(32) << 20;
constexpr std::chrono::milliseconds kIdleBeforeReturningMemory{1000};

}  // namespace

struct SnapshotStore::Job {
  std::string folder;
  std::string indexPath;
  SnapshotIndex index;
  std::vector<std::vector<uint8_t>> changed;  // per tile: its bytes, or empty when shared
  std::vector<uint64_t> hashes;               // per tile: the fingerprint of its bytes
  size_t changedBytes = 0;
  std::vector<std::string> stalePaths;
  Written result;
};

SnapshotStore::SnapshotStore(std::string folder, WriterFinished onWritten)
    : mFolder(std::move(folder)), mOnWritten(std::move(onWritten)) {}

SnapshotStore::~SnapshotStore() {
  {
    std::lock_guard<std::mutex> lock(mQueueLock);
    mStopping = true;
  }
  mQueueChanged.notify_all();
  if (mWriter.joinable()) mWriter.join();  // it writes what is queued first
}

std::string SnapshotStore::indexPath(int index) const { return mFolder + "/" + snapshotIndexName(index); }

std::string SnapshotStore::tilePath(int owner, int tile) const { return mFolder + "/" + tileFileName(owner, tile); }

void SnapshotStore::waitForWriter() {
  std::unique_lock<std::mutex> lock(mQueueLock);
  mQueueChanged.wait(lock, [&] { return mUnreported == 0; });
  collectLocked();
}

void SnapshotStore::pauseWriter() {
  std::lock_guard<std::mutex> lock(mQueueLock);
  mPaused = true;
}

void SnapshotStore::resumeWriter() {
  {
    std::lock_guard<std::mutex> lock(mQueueLock);
    mPaused = false;
  }
  mQueueChanged.notify_all();
}

void SnapshotStore::waitForRoom() {
  std::unique_lock<std::mutex> lock(mQueueLock);
  mQueueChanged.wait(lock, [&] { return mQueue.size() < kMaxWaiting; });
}

void SnapshotStore::collectWritten() {
  {
    std::lock_guard<std::mutex> lock(mQueueLock);
    collectLocked();
  }
  enforceDiskLimit();
}

void SnapshotStore::collectLocked() {
  int firstFailed = std::numeric_limits<int>::max();
  for (const Written& w : mFinished) {
    mDiskBytes += w.bytesChange;
    if (w.ok) {
      mInFailureRun = false;
      continue;
    }
    recordFailure(w);
    firstFailed = std::min(firstFailed, w.index);
  }
  mFinished.clear();
  if (firstFailed == std::numeric_limits<int>::max()) return;
  ++mFailuresCollected;
  mHistory.erase(mHistory.lower_bound(firstFailed), mHistory.end());
  const int before = mHistory.empty() ? -1 : mHistory.rbegin()->first;
  mUndoIndex = std::min(mUndoIndex, before);
  mUndoRedoIndex = std::min(mUndoRedoIndex, before);
  mShownIsNewer = true;
}

void SnapshotStore::recordFailure(const Written& failure) {
  VT_LOG("takeSnapshot: snapshot %d not written: %s", failure.index, failure.error.c_str());
  if (mInFailureRun) return;
  mInFailureRun = true;
  mFailureToReport = failure;
}

std::optional<SnapshotStore::Written> SnapshotStore::takeFailureToReport() {
  collectWritten();
  std::optional<Written> failure = std::move(mFailureToReport);
  mFailureToReport.reset();
  return failure;
}

void SnapshotStore::reset() {
  {
    // Snapshots of a history that is being emptied need not be written.
    std::lock_guard<std::mutex> lock(mQueueLock);
    const int dropped = int(mQueue.size());
    mQueue.clear();
    mUnreported -= dropped;
    mOutstanding.fetch_sub(dropped, std::memory_order_release);
  }
  mQueueChanged.notify_all();
  waitForWriter();
  // Only our own file names go, so a wrong folder never loses anything else.
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(mFolder, failure)) {
    if (isSnapshotFileName(entry.path().filename().string())) std::filesystem::remove(entry.path(), failure);
  }
  clearHistory();
}

void SnapshotStore::clearHistory() {
  mUndoIndex = -1;
  mUndoRedoIndex = -1;
  mShownIsNewer = false;
  mInFailureRun = false;
  mFailureToReport.reset();
  mHistory.clear();
  mDiskBytes = 0;
  mSavedIndex = -1;
  mDroppedSteps = 0;
}

int SnapshotStore::adoptHistory(int position) {
  waitForWriter();
  clearHistory();
  for (int index : readableSnapshots(mFolder)) {
    if (auto read = readIndexFile(indexPath(index), index)) mHistory[index].index = std::move(*read);
  }
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(mFolder, failure)) {
    std::error_code sizeFailure;
    if (isSnapshotFileName(entry.path().filename().string()))
      mDiskBytes += int64_t(entry.file_size(sizeFailure));
  }
  if (mHistory.empty()) return -1;
  auto at = mHistory.upper_bound(position);
  const int chosen = at == mHistory.begin() ? mHistory.rbegin()->first : std::prev(at)->first;
  mUndoIndex = mHistory.rbegin()->first;
  mUndoRedoIndex = chosen;
  return chosen;
}

std::vector<int> SnapshotStore::readableSnapshots(const std::string& folder) {
  std::vector<int> found;
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
    const int index = snapshotNumberOfIndexName(entry.path().filename().string());
    if (index < 0) continue;
    const std::optional<SnapshotIndex> read = readIndexFile(entry.path().string(), index);
    if (!read) continue;
    bool whole = true;
    for (int tile = 0; tile < int(read->owners.size()) && whole; ++tile)
      whole = fileExists(folder + "/" + tileFileName(read->owners[tile], tile));
    if (whole) found.push_back(index);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The step, when it is of this grid and its fingerprints are known.
const SnapshotStore::Entry* SnapshotStore::knownEntry(int index, const TileGrid& grid) const {
  const auto found = mHistory.find(index);
  if (found == mHistory.end() || !(found->second.index.grid() == grid)) return nullptr;
  return found->second.hashes.size() == size_t(grid.count()) ? &found->second : nullptr;
}

// The snapshots above the new one are no longer reachable: their index
// files and the tiles they brought go (a later snapshot never shares an
// earlier one's tile that the snapshots between did not share).
std::vector<std::string> SnapshotStore::cutRedoStates(int from) {
  std::vector<std::string> paths;
  for (auto it = mHistory.lower_bound(from); it != mHistory.end(); it = mHistory.erase(it)) {
    paths.push_back(indexPath(it->first));
    const std::vector<int32_t>& owners = it->second.index.owners;
    for (int tile = 0; tile < int(owners.size()); ++tile)
      if (owners[tile] == it->first) paths.push_back(tilePath(it->first, tile));
  }
  return paths;
}

// A tile whose fingerprint matches the snapshot at the position is shared
// with it. That snapshot holds what it held even when the picture shown is
// newer (its own snapshot failed), so the comparison holds then too.
std::unique_ptr<SnapshotStore::Job> SnapshotStore::makeJob(const Bitmap& live, int index,
                                                           const std::string& commandName) {
  const TileGrid grid(live.width(), live.height());
  const Entry* before = knownEntry(mUndoRedoIndex, grid);
  auto job = std::make_unique<Job>();
  job->folder = mFolder;
  job->index.width = grid.width;
  job->index.height = grid.height;
  job->index.commandName = commandName;
  job->index.owners.assign(size_t(grid.count()), index);
  job->changed.resize(size_t(grid.count()));
  job->hashes.resize(size_t(grid.count()));
  const BitmapView from = live.view();
  forEachTile(grid.count(), [&](int tile) {
    job->hashes[size_t(tile)] = tileHash(from, grid, tile);
    if (before && before->hashes[size_t(tile)] == job->hashes[size_t(tile)]) {
      job->index.owners[size_t(tile)] = before->index.owners[size_t(tile)];
      return;
    }
    std::vector<uint8_t>& bytes = job->changed[size_t(tile)];
    bytes.resize(grid.rawBytes(tile));
    copyTileOut(from, grid, tile, bytes.data());
  });
  for (const std::vector<uint8_t>& bytes : job->changed) job->changedBytes += bytes.size();
  return job;
}

bool SnapshotStore::startWriter() {
  if (mWriter.joinable()) return true;
  try {
    mWriter = std::thread(&SnapshotStore::writerLoop, this);
    return true;
  } catch (const std::system_error& e) {
    VT_LOG("takeSnapshot: cannot start the writer: %s", e.what());
    return false;
  }
}

SnapshotStore::Request SnapshotStore::takeSnapshot(const Bitmap& live, const std::string& commandName) {
  collectWritten();
  if (mDontTakeSnapshot) return Request::SwitchedOff;
  if (live.empty()) {
    VT_LOG("takeSnapshot: an empty image has no snapshot");
    return Request::Refused;
  }
  std::unique_ptr<Job> job;
  int index = -1;
  for (;;) {
    waitForRoom();
    collectWritten();
    index = mUndoRedoIndex + 1;
    const int failuresBefore = mFailuresCollected;
    bool writerStarted = false;
    try {
      job = makeJob(live, index, commandName);
      writerStarted = job && startWriter();
    } catch (const std::bad_alloc&) {
      job.reset();
    }
    if (!job || !writerStarted) {
      // The change on screen has no snapshot: as good as a failed write.
      job.reset();
      Written refused;
      refused.index = index;
      refused.reason = job ? "the snapshot writer cannot be started"
                           : "there is not enough memory for a copy of the picture";
      refused.error = refused.reason + " (" + std::to_string(live.width()) + " x " +
                      std::to_string(live.height()) + " pixels)";
      recordFailure(refused);
      mShownIsNewer = true;
      return Request::Refused;
    }
    // A failure the writer reports from now on still finds this job in the
    // queue and drops it with the failed one. One reported while the job was
    // made may have taken its number or the tiles it shares: make it again.
    std::lock_guard<std::mutex> lock(mQueueLock);
    collectLocked();
    if (mFailuresCollected != failuresBefore) continue;
    job->indexPath = indexPath(index);
    job->stalePaths = cutRedoStates(index);
    job->result.index = index;
    mHistory[index] = {job->index, job->hashes};
    mQueue.push_back(std::move(job));
    ++mUnreported;
    mOutstanding.fetch_add(1, std::memory_order_release);
    break;
  }
  mUndoRedoIndex = index;
  mUndoIndex = index;
  mShownIsNewer = false;
  mQueueChanged.notify_all();
  return Request::Started;
}

void SnapshotStore::writerLoop() {
  std::unique_lock<std::mutex> lock(mQueueLock);
  bool largeCopyFreed = false;
  const auto work = [&] { return mStopping || (!mQueue.empty() && !mPaused); };
  for (;;) {
    // The pages of a large copy go back to the system once the writer has
    // been idle a while: a run of large snapshots reuses them instead of
    // faulting in fresh ones for each.
    if (largeCopyFreed && !mQueueChanged.wait_for(lock, kIdleBeforeReturningMemory, work)) {
      lock.unlock();
      system::returnFreedMemory();
      lock.lock();
      largeCopyFreed = false;
      continue;
    }
    mQueueChanged.wait(lock, work);
    if (mQueue.empty()) return;  // stopping, and everything asked for is written
    std::unique_ptr<Job> job = std::move(mQueue.front());
    mQueue.pop_front();
    lock.unlock();
    mQueueChanged.notify_all();  // room for the next request
    write(*job);
    job->changed.clear();
    largeCopyFreed = largeCopyFreed || job->changedBytes >= kLargeCopyBytes;
    lock.lock();

    std::vector<Written> reports{job->result};
    if (!job->result.ok) {
      // A later number would leave a gap below it, and may share tiles of
      // the failed one: the requests waiting behind it are dropped with it.
      for (const std::unique_ptr<Job>& dropped : mQueue) {
        Written w = dropped->result;
        w.reason = job->result.reason;
        w.error = "dropped with snapshot " + std::to_string(job->result.index) + ", which failed";
        reports.push_back(w);
      }
      mQueue.clear();
    }
    mFinished.insert(mFinished.end(), reports.begin(), reports.end());
    mOutstanding.fetch_sub(int(reports.size()), std::memory_order_release);
    lock.unlock();
    if (mOnWritten)
      for (const Written& w : reports) mOnWritten(w);
    lock.lock();
    mUnreported -= int(reports.size());
    mQueueChanged.notify_all();
  }
}

// The tiles first, then the index that names them: a snapshot exists once
// its index file does, and by then every file it names is on the disk.
void SnapshotStore::write(Job& job) {
  const auto t0 = std::chrono::steady_clock::now();
  int64_t freed = 0;
  for (const std::string& path : job.stalePaths) freed += removeFile(path);
  // An old index of this number belongs to an undone step: it goes first, so
  // a failed write leaves a gap rather than the wrong picture.
  freed += removeFile(job.indexPath);

  const int index = job.result.index;
  const TileGrid grid = job.index.grid();
  std::vector<int> changed;
  for (int tile = 0; tile < grid.count(); ++tile)
    if (!job.changed[size_t(tile)].empty()) changed.push_back(tile);
  std::vector<WriteFailure> failures(changed.size());
  std::vector<int64_t> sizes(changed.size(), 0);
  std::vector<char> written(changed.size(), 0);
  WorkerPool::shared().forEach(int(changed.size()), [&](int i) {
    const int tile = changed[size_t(i)];
    const std::vector<uint8_t>& raw = job.changed[size_t(tile)];
    std::vector<uint8_t> frame;
    std::string error;
    const std::string path = job.folder + "/" + tileFileName(index, tile);
    if (!compressTile(raw.data(), raw.size(), &frame, &error)) {
      failures[size_t(i)] = {path, error};
      return;
    }
    written[size_t(i)] = writeDurably(path, frame.data(), frame.size(), &failures[size_t(i)], Flush::Later);
    sizes[size_t(i)] = int64_t(frame.size());
  });
  // Every tile is on its way to the disk by now; wait for them all.
  std::vector<char> flushed(changed.size(), 0);
  WorkerPool::shared().forEach(int(changed.size()), [&](int i) {
    if (written[size_t(i)])
      flushed[size_t(i)] = flushFile(job.folder + "/" + tileFileName(index, changed[size_t(i)]), &failures[size_t(i)]);
  });
  WriteFailure failure;
  bool ok = true;
  for (size_t i = 0; i < changed.size() && ok; ++i)
    if (!written[i] || !flushed[i]) ok = false, failure = failures[i];
  VT_LOG("takeSnapshot: %zu tiles: %f", changed.size(), secondsSince(t0));

  const std::vector<uint8_t> encoded = job.index.encode();
  const std::string part = job.indexPath + ".part";
  ok = ok && writeDurably(part, encoded.data(), encoded.size(), &failure);
  if (ok && std::rename(part.c_str(), job.indexPath.c_str()) != 0) {
    failure = {job.indexPath, std::strerror(errno)};
    ok = false;
  }
  ok = ok && syncFolder(job.folder, &failure);
  if (!ok) {
    ::unlink(part.c_str());
    ::unlink(job.indexPath.c_str());
    for (size_t i = 0; i < changed.size(); ++i)
      if (written[i]) ::unlink((job.folder + "/" + tileFileName(index, changed[i])).c_str());
  }
  int64_t added = 0;
  if (ok)
    for (int64_t size : sizes) added += size;
  job.result.ok = ok;
  job.result.tilesWritten = ok ? int(changed.size()) : 0;
  job.result.bytesChange = (ok ? added + int64_t(encoded.size()) : 0) - freed;
  job.result.reason = failure.reason;
  job.result.error = ok ? std::string() : failure.path + ": " + failure.reason;
}

namespace {

// A tile file's bytes, checked: its frame decodes to exactly the tile's size
// and, when the step knows it, to the fingerprint it was written with.
bool readTile(const std::string& path, const TileGrid& grid, int tile, std::optional<uint64_t> expected,
              std::vector<uint8_t>* raw, uint64_t* hash, std::string* error) {
  std::vector<uint8_t> frame;
  raw->resize(grid.rawBytes(tile));
  std::string why;
  if (!readWholeFile(path, &frame, &why)) {
    *error = why;
    return false;
  }
  if (!decompressTile(frame, raw->data(), raw->size(), &why)) {
    *error = path + ": " + why;
    return false;
  }
  *hash = packedTileHash(raw->data(), grid, tile);
  if (expected && *expected != *hash) {
    *error = path + ": not the pixels this step recorded";
    return false;
  }
  return true;
}

}  // namespace

void SnapshotStore::Restore::applyTo(Bitmap& shown) const {
  if (bitmap) {
    if (bitmap->width() == shown.width() && bitmap->height() == shown.height())
      std::memcpy(shown.data(), bitmap->data(), shown.byteCount());
    return;
  }
  if (!(TileGrid(shown.width(), shown.height()) == grid)) return;
  const BitmapView to = shown.view();
  forEachTile(int(tiles.size()), [&](int i) { copyTileIn(tiles[size_t(i)].packed.data(), grid, tiles[size_t(i)].index, to); });
}

std::array<int, 4> SnapshotStore::Restore::changedBounds() const {
  if (bitmap) return {0, 0, bitmap->width(), bitmap->height()};
  if (tiles.empty()) return {0, 0, 0, 0};
  int left = grid.width, top = grid.height, right = 0, bottom = 0;
  for (const Tile& t : tiles) {
    left = std::min(left, grid.left(t.index));
    top = std::min(top, grid.top(t.index));
    right = std::max(right, grid.left(t.index) + grid.tileWidth(t.index));
    bottom = std::max(bottom, grid.top(t.index) + grid.tileHeight(t.index));
  }
  return {left, top, right - left, bottom - top};
}

// A tile of the picture shown is kept when its fingerprint is the one the
// snapshot's tile has: the snapshot's own, or, while that is unknown (a
// history taken over from a folder), the step shown's when both name the same
// tile file. Every other tile is read. The snapshot's fingerprints are known
// from then on.
SnapshotStore::Restore SnapshotStore::read(int index, const Bitmap* shown) {
  auto fail = [](Outcome outcome, const std::string& why) {
    VT_LOG("restoreSnapshot: %s", why.c_str());
    Restore r;
    r.outcome = outcome;
    return r;
  };
  const auto found = mHistory.find(index);
  if (found == mHistory.end()) return fail(Outcome::Missing, "no snapshot " + std::to_string(index));
  Entry& target = found->second;
  const TileGrid grid = target.index.grid();
  if (!fileExists(indexPath(index))) return fail(Outcome::Missing, "missing " + indexPath(index));
  const bool patch = shown && TileGrid(shown->width(), shown->height()) == grid;
  const bool targetKnown = target.hashes.size() == size_t(grid.count());
  const Entry* position = knownEntry(mUndoRedoIndex, grid);
  auto knownHash = [&](int tile) -> std::optional<uint64_t> {
    if (targetKnown) return target.hashes[size_t(tile)];
    if (position && position->index.owners[size_t(tile)] == target.index.owners[size_t(tile)])
      return position->hashes[size_t(tile)];
    return std::nullopt;
  };
  const std::vector<uint64_t> shownHashes = patch ? tileHashes(*shown, grid) : std::vector<uint64_t>();
  std::vector<int> toRead;
  for (int tile = 0; tile < grid.count(); ++tile) {
    if (patch && knownHash(tile) == shownHashes[size_t(tile)]) continue;
    const std::string path = tilePath(target.index.owners[size_t(tile)], tile);
    if (!fileExists(path)) return fail(Outcome::Missing, "missing " + path);
    toRead.push_back(tile);
  }

  const auto t0 = std::chrono::steady_clock::now();
  Restore restored;
  restored.grid = grid;
  std::vector<uint64_t> readHashes(toRead.size());
  std::vector<std::string> errors(toRead.size());
  try {
    if (patch) {
      restored.tiles.resize(toRead.size());
      forEachTile(int(toRead.size()), [&](int i) {
        const int tile = toRead[size_t(i)];
        Restore::Tile& read = restored.tiles[size_t(i)];
        read.index = tile;
        // A tile read only because its fingerprint was not known may hold
        // what the picture shows already: nothing to put back then.
        if (readTile(tilePath(target.index.owners[size_t(tile)], tile), grid, tile, knownHash(tile), &read.packed,
                     &readHashes[size_t(i)], &errors[size_t(i)]) &&
            readHashes[size_t(i)] == shownHashes[size_t(tile)])
          std::vector<uint8_t>().swap(read.packed);
      });
      std::erase_if(restored.tiles, [](const Restore::Tile& t) { return t.packed.empty(); });
    } else {
      std::string error;
      restored.bitmap = Bitmap::create(grid.width, grid.height, &error);
      if (!restored.bitmap) return fail(Outcome::Damaged, indexPath(index) + ": " + error);
      const BitmapView out = restored.bitmap->view();
      forEachTile(int(toRead.size()), [&](int i) {
        const int tile = toRead[size_t(i)];
        std::vector<uint8_t> raw;
        if (readTile(tilePath(target.index.owners[size_t(tile)], tile), grid, tile, knownHash(tile), &raw,
                     &readHashes[size_t(i)], &errors[size_t(i)]))
          copyTileIn(raw.data(), grid, tile, out);
      });
    }
  } catch (const std::bad_alloc&) {
    return fail(Outcome::Damaged, indexPath(index) + ": not enough memory");
  }
  for (const std::string& e : errors)
    if (!e.empty()) return fail(Outcome::Damaged, e);
  VT_LOG("restoreSnapshot: %zu tiles: %f", toRead.size(), secondsSince(t0));

  if (!targetKnown) {
    // The tiles kept matched their known fingerprint; the others were read.
    std::vector<uint64_t> hashes(size_t(grid.count()));
    for (int tile = 0; tile < grid.count(); ++tile)
      if (patch) hashes[size_t(tile)] = shownHashes[size_t(tile)];
    for (size_t i = 0; i < toRead.size(); ++i) hashes[size_t(toRead[i])] = readHashes[i];
    target.hashes = std::move(hashes);
  }
  restored.outcome = Outcome::Restored;
  restored.tilesRead = int(toRead.size());
  return restored;
}

SnapshotStore::Restore SnapshotStore::restoreSnapshot(int index, const Bitmap* shown) {
  waitForWriter();
  Restore restored = read(index, shown);
  // The history itself does not move: the caller shows the snapshot, which
  // then becomes the picture the next snapshot is compared with.
  return restored;
}

std::optional<int> SnapshotStore::stepBefore(int index) const {
  auto at = mHistory.lower_bound(index);
  if (at == mHistory.begin()) return std::nullopt;
  return std::prev(at)->first;
}

std::optional<int> SnapshotStore::stepAfter(int index) const {
  auto at = mHistory.upper_bound(index);
  if (at == mHistory.end()) return std::nullopt;
  return at->first;
}

bool SnapshotStore::canUndo() const {
  return (mShownIsNewer && mUndoRedoIndex >= 0) || stepBefore(mUndoRedoIndex).has_value();
}

bool SnapshotStore::canRedo() const { return mUndoRedoIndex >= 0 && stepAfter(mUndoRedoIndex).has_value(); }

SnapshotStore::Restore SnapshotStore::undo(const Bitmap* shown) {
  waitForWriter();
  const int position = mUndoRedoIndex;
  // Changes whose snapshot failed are undone back to the last one written.
  if (mShownIsNewer && position >= 0) {
    Restore restored = read(position, shown);
    if (restored.ok()) mShownIsNewer = false;
    return restored;
  }
  const std::optional<int> before = position < 0 ? std::nullopt : stepBefore(position);
  if (!before) return {};  // nothing older; a position of -1 (no history) stays -1
  Restore restored = read(*before, shown);
  if (restored.ok()) mUndoRedoIndex = *before;
  return restored;
}

SnapshotStore::Restore SnapshotStore::redo(const Bitmap* shown) {
  waitForWriter();
  const std::optional<int> after = mUndoRedoIndex < 0 ? std::nullopt : stepAfter(mUndoRedoIndex);
  if (!after) return {};
  Restore restored = read(*after, shown);
  if (restored.ok()) {
    mUndoRedoIndex = *after;
    mShownIsNewer = false;
  }
  return restored;
}

std::vector<SnapshotStore::Step> SnapshotStore::steps() const {
  std::vector<Step> result;
  for (const auto& [index, entry] : mHistory) result.push_back({index, entry.index.commandName});
  return result;
}

std::string SnapshotStore::commandName(int index) const {
  const auto found = mHistory.find(index);
  return found == mHistory.end() ? std::string() : found->second.index.commandName;
}

void SnapshotStore::setDiskLimit(int64_t bytes) {
  mDiskLimit = std::max<int64_t>(bytes, 0);
  enforceDiskLimit();
}

int SnapshotStore::takeDroppedSteps() {
  collectWritten();
  return std::exchange(mDroppedSteps, 0);
}

// Oldest first, and only steps already on the disk: a queued step may still
// share their tiles in a way its index does not show yet.
void SnapshotStore::enforceDiskLimit() {
  if (mDiskBytes <= mDiskLimit || isWriting()) return;
  std::vector<int> candidates;
  for (const auto& [index, entry] : mHistory)
    if (index != mUndoRedoIndex && index != mSavedIndex) candidates.push_back(index);
  for (int index : candidates) {
    if (mDiskBytes <= mDiskLimit) break;
    if (dropStep(index)) ++mDroppedSteps;
  }
}

// A tile file of the dropped step is still needed when a neighbouring step
// names it: steps share a tile only along an unbroken run, so no other step
// can.
bool SnapshotStore::dropStep(int index) {
  const auto found = mHistory.find(index);
  if (found == mHistory.end()) return false;
  const SnapshotIndex& dropped = found->second.index;
  auto sharesWith = [&](std::optional<int> neighbour, int tile) {
    if (!neighbour) return false;
    const SnapshotIndex& other = mHistory.at(*neighbour).index;
    return other.grid() == dropped.grid() && other.owners[size_t(tile)] == dropped.owners[size_t(tile)];
  };
  const std::optional<int> before = stepBefore(index), after = stepAfter(index);
  mDiskBytes -= removeFile(indexPath(index));
  for (int tile = 0; tile < int(dropped.owners.size()); ++tile) {
    if (sharesWith(before, tile) || sharesWith(after, tile)) continue;
    mDiskBytes -= removeFile(tilePath(dropped.owners[size_t(tile)], tile));
  }
  mHistory.erase(found);
  mUndoIndex = mHistory.empty() ? -1 : mHistory.rbegin()->first;
  VT_LOG("takeSnapshot: step %d dropped for the disk limit", index);
  return true;
}

SnapshotStore::Restore SnapshotStore::readFolderSnapshot(const std::string& folder, int index) {
  SnapshotStore store(folder);
  if (store.adoptHistory(index) != index) {
    Restore missing;
    missing.outcome = Outcome::Missing;
    return missing;
  }
  return store.read(index, nullptr);
}

}  // namespace vt
