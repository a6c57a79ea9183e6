// The snapshot writer works from its own copy of the pixels, taken on the main
// thread when the snapshot is requested, so the live buffer may be drawn on,
// replaced or freed meanwhile, and its alpha is never touched.
#include "undo/SnapshotStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/WorkerPool.h"
#include "undo/AlphaRLE.h"
#include "undo/SnapshotCodec.h"

namespace vt {

namespace {

// Pairs above a new snapshot are unreachable; at least this many numbers past
// it are always cleared, and further ones if this store ever wrote them.
constexpr int kStaleWindow = 99;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool fileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

void removeFile(const std::string& path) { std::remove(path.c_str()); }

std::string partPath(const std::string& path) { return path + ".part"; }

// Why a file of a snapshot could not be written, and which.
struct WriteFailure {
  std::string path;
  std::string reason;
};

// Writes a file under a temporary name; the real name appears only by the
// rename in publish(), so no reader ever sees half a file. fill(out, error)
// may name its own reason; a failing system call names one otherwise.
template <class Fill>
bool writePart(const std::string& path, WriteFailure* failure, Fill&& fill) {
  const std::string part = partPath(path);
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) {
    *failure = {part, std::strerror(errno)};
    return false;
  }
  errno = 0;
  std::string fillError;
  bool ok = fill(out, &fillError) && !std::ferror(out);
  const int fillErrno = errno;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    // The system's reason (a full disk, say) says more than the encoder's.
    const int number = fillErrno ? fillErrno : errno;
    *failure = {part, number ? std::strerror(number) : !fillError.empty() ? fillError : std::strerror(EIO)};
    removeFile(part);
  }
  return ok;
}

bool publish(const std::string& path, WriteFailure* failure) {
  if (std::rename(partPath(path).c_str(), path.c_str()) == 0) return true;
  *failure = {path, std::strerror(errno)};
  removeFile(partPath(path));
  return false;
}

// The whole file, or false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  bool ok = ::fstat(fileno(in), &info) == 0 && info.st_size >= 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(info.st_size));
    ok = std::fread(bytes->data(), 1, bytes->size(), in) == bytes->size();
  }
  if (!ok) *error = path + ": read error";
  std::fclose(in);
  return ok;
}

// The stored colour has been through JPEG and may exceed its restored alpha
// (ringing next to a transparent area); a premultiplied sample above its alpha
// would brighten whatever it is later drawn over.
void clampColourToAlpha(Bitmap& bitmap) {
  for (int y = 0; y < bitmap.height(); ++y) {
    uint8_t* p = bitmap.row(y);
    for (int x = 0; x < bitmap.width(); ++x, p += 4) {
      const uint8_t alpha = p[0];
      if (alpha == 255) continue;
      p[1] = std::min(p[1], alpha);
      p[2] = std::min(p[2], alpha);
      p[3] = std::min(p[3], alpha);
    }
  }
}

// Large pictures are copied and first touched by a few threads at once: one
// core alone can neither fault in fresh pages nor move memory at full speed.
constexpr size_t kParallelFromBytes = size_t(16) << 20;
constexpr unsigned kMaxSliceThreads = 4;

// Calls work(firstRow, endRow) for slices of the rows of a buffer of `bytes`
// bytes, on the calling thread and up to three workers of the shared pool,
// and returns when all are done.
template <class Work>
void inRowSlices(int rows, size_t bytes, Work&& work) {
  const int slices = bytes < kParallelFromBytes ? 1 : int(kMaxSliceThreads);
  const int perSlice = (rows + slices - 1) / slices;
  WorkerPool::shared().forEach(
      slices,
      [&](int i) {
        const int first = i * perSlice, end = std::min(rows, first + perSlice);
        if (first < end) work(first, end);
      },
      slices);
}

void copyPixels(const Bitmap& from, Bitmap& to) {
  const size_t rowBytes = size_t(from.rowBytes());
  inRowSlices(from.height(), from.byteCount(), [&](int first, int end) {
    std::memcpy(to.row(first), from.row(first), rowBytes * size_t(end - first));
  });
}

// Writes one byte of every page of a fresh buffer (zero, as it already is),
// so that the page faults are taken in parallel rather than by the decoder.
void touchPages(Bitmap& bitmap) {
  constexpr size_t kPage = 4096;
  uint8_t* const data = bitmap.data();
  const size_t rowBytes = size_t(bitmap.rowBytes());
  inRowSlices(bitmap.height(), bitmap.byteCount(), [&](int first, int end) {
    volatile uint8_t* p = data;
    for (size_t offset = size_t(first) * rowBytes; offset < size_t(end) * rowBytes; offset += kPage) p[offset] = 0;
  });
}

// C_<digits>.jpg or .rle, perhaps with the .part of a write in progress.
bool isSnapshotFileName(std::string_view name) {
  if (name.ends_with(".part")) name.remove_suffix(5);
  if (name.size() < 7 || !name.starts_with("C_") || !(name.ends_with(".jpg") || name.ends_with(".rle")))
    return false;
  const std::string_view number = name.substr(2, name.size() - 6);
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

struct SnapshotStore::Job {
  std::string jpegPath;
  std::string rlePath;
  std::vector<std::string> stalePaths;
  std::unique_ptr<Bitmap> pixels;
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

std::string SnapshotStore::jpegPath(int index) const {
  return mFolder + "/C_" + std::to_string(index) + ".jpg";
}

std::string SnapshotStore::rlePath(int index) const {
  return mFolder + "/C_" + std::to_string(index) + ".rle";
}

void SnapshotStore::waitForWriter() {
  std::unique_lock<std::mutex> lock(mQueueLock);
  mQueueChanged.wait(lock, [&] { return mUnreported == 0; });
  collectLocked();
}

void SnapshotStore::waitForRoom() {
  std::unique_lock<std::mutex> lock(mQueueLock);
  mQueueChanged.wait(lock, [&] { return mQueue.size() < kMaxWaiting; });
}

void SnapshotStore::collectWritten() {
  std::lock_guard<std::mutex> lock(mQueueLock);
  collectLocked();
}

void SnapshotStore::collectLocked() {
  int firstFailed = std::numeric_limits<int>::max();
  for (const Written& w : mFinished) {
    if (w.ok) {
      mInFailureRun = false;
      continue;
    }
    recordFailure(w);
    firstFailed = std::min(firstFailed, w.index);
  }
  mFinished.clear();
  if (firstFailed == std::numeric_limits<int>::max()) return;
  mUndoIndex = std::min(mUndoIndex, firstFailed - 1);
  mUndoRedoIndex = std::min(mUndoRedoIndex, firstFailed - 1);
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
  mUndoIndex = -1;
  mUndoRedoIndex = -1;
  mHighestWritten = -1;
  mShownIsNewer = false;
  mInFailureRun = false;
  mFailureToReport.reset();
  std::lock_guard<std::mutex> lock(mQueueLock);
  mSpare.reset();  // a new picture follows; its size is likely another
}

std::unique_ptr<Bitmap> SnapshotStore::copyForWriter(const Bitmap& live) {
  // A finished job's copy is reused when the size matches: copying into
  // pages already mapped costs a fraction of mapping fresh ones.
  std::unique_ptr<Bitmap> copy;
  {
    std::lock_guard<std::mutex> lock(mQueueLock);
    copy = std::move(mSpare);
  }
  if (copy && (copy->width() != live.width() || copy->height() != live.height()))
    copy.reset();  // freed before a new one is made
  if (!copy) copy = Bitmap::create(live.width(), live.height());
  if (copy) copyPixels(live, *copy);
  return copy;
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

SnapshotStore::Request SnapshotStore::takeSnapshot(const Bitmap& live) {
  collectWritten();
  if (mDontTakeSnapshot) return Request::SwitchedOff;
  if (live.empty()) {
    VT_LOG("takeSnapshot: an empty image has no snapshot");
    return Request::Refused;
  }
  waitForRoom();
  std::unique_ptr<Bitmap> pixels = copyForWriter(live);
  if (!pixels && isWriting()) {
    waitForWriter();  // the copies of the snapshots being written are freed then
    pixels = copyForWriter(live);
  }
  if (!pixels || !startWriter()) {
    // The change on screen has no snapshot: as good as a failed write.
    Written refused;
    refused.index = mUndoRedoIndex + 1;
    refused.reason = pixels ? "the snapshot writer cannot be started"
                            : "there is not enough memory for a copy of the picture";
    refused.error = refused.reason + " (" + std::to_string(live.width()) + " x " +
                    std::to_string(live.height()) + " pixels)";
    recordFailure(refused);
    mShownIsNewer = true;
    return Request::Refused;
  }

  auto job = std::make_unique<Job>();
  job->pixels = std::move(pixels);
  {
    // A failure the writer reports from now on still finds this job in the
    // queue and drops it with the failed one; one reported before is taken in
    // here, so the number below is never past a snapshot that was not written.
    std::lock_guard<std::mutex> lock(mQueueLock);
    collectLocked();
    const int index = mUndoRedoIndex + 1;
    job->jpegPath = jpegPath(index);
    job->rlePath = rlePath(index);
    for (int k = index + 1; k <= std::max(index + kStaleWindow, mHighestWritten); ++k) {
      job->stalePaths.push_back(jpegPath(k));
      job->stalePaths.push_back(rlePath(k));
    }
    job->result.index = index;
    mQueue.push_back(std::move(job));
    ++mUnreported;
    mOutstanding.fetch_add(1, std::memory_order_release);
    mUndoRedoIndex = index;
    mUndoIndex = index;
    mHighestWritten = std::max(mHighestWritten, index);
    mShownIsNewer = false;
  }
  mQueueChanged.notify_all();
  return Request::Started;
}

void SnapshotStore::writerLoop() {
  std::unique_lock<std::mutex> lock(mQueueLock);
  for (;;) {
    mQueueChanged.wait(lock, [&] { return mStopping || !mQueue.empty(); });
    if (mQueue.empty()) return;  // stopping, and everything asked for is written
    std::unique_ptr<Job> job = std::move(mQueue.front());
    mQueue.pop_front();
    lock.unlock();
    mQueueChanged.notify_all();  // room for the next request
    write(*job);
    lock.lock();

    std::vector<Written> reports{job->result};
    if (!job->result.ok) {
      // A later number would leave a gap below it: the requests waiting
      // behind the failed one are dropped with it.
      for (const std::unique_ptr<Job>& dropped : mQueue) {
        Written w = dropped->result;
        w.reason = job->result.reason;
        w.error = "dropped with snapshot " + std::to_string(job->result.index) + ", which failed";
        reports.push_back(w);
      }
      mQueue.clear();
    }
    mSpare = std::move(job->pixels);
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

void SnapshotStore::write(Job& job) {
  const auto t0 = std::chrono::steady_clock::now();
  for (const std::string& path : job.stalePaths) removeFile(path);
  // The old pair of this number belongs to an undone step: it goes first, so
  // a failed write leaves a gap rather than the wrong picture.
  removeFile(job.jpegPath);
  removeFile(job.rlePath);

  // The alpha file is written beside the JPEG, on a second thread: the JPEG
  // is bound by computation, the alpha scan by memory.
  const BitmapView pixels = job.pixels->view();
  WriteFailure alphaFailure;
  bool alphaOk = false;
  auto writeAlpha = [&] {
    const auto t1 = std::chrono::steady_clock::now();
    alphaOk = writePart(job.rlePath, &alphaFailure,
                        [&](std::FILE* out, std::string*) { return writeAlphaRLE(pixels, out); });
    VT_LOG("takeSnapshot: RLE: %f", secondsSince(t1));
  };
  WriteFailure failure;
  bool ok = false;
  // The two files are written side by side on the shared pool.
  WorkerPool::shared().forEach(
      2,
      [&](int piece) {
        if (piece == 1) return writeAlpha();
        ok = writePart(job.jpegPath, &failure, [&](std::FILE* out, std::string* codecError) {
          return writeSnapshotJpeg(pixels, out, codecError);
        });
        VT_LOG("takeSnapshot: JPG: %f", secondsSince(t0));
      },
      2);
  if (ok && !alphaOk) failure = alphaFailure;
  ok = ok && alphaOk;
  // The colour file appears last: once C_n.jpg exists, the pair is complete.
  ok = ok && publish(job.rlePath, &failure) && publish(job.jpegPath, &failure);
  if (!ok) {
    removeFile(partPath(job.jpegPath));
    removeFile(partPath(job.rlePath));
    removeFile(job.rlePath);
    removeFile(job.jpegPath);
  }
  job.result.ok = ok;
  job.result.reason = failure.reason;
  job.result.error = ok ? std::string() : failure.path + ": " + failure.reason;
}

SnapshotStore::Restore SnapshotStore::restoreSnapshot(int index) {
  waitForWriter();
  auto fail = [](Outcome outcome, const std::string& why) {
    VT_LOG("restoreSnapshot: %s", why.c_str());
    Restore r;
    r.outcome = outcome;
    return r;
  };
  if (index < 0 || index > mUndoIndex) return fail(Outcome::Missing, "no snapshot " + std::to_string(index));
  const std::string jpeg = jpegPath(index);
  const std::string rle = rlePath(index);
  if (!fileExists(jpeg) || !fileExists(rle)) return fail(Outcome::Missing, "missing " + jpeg + " or " + rle);

  const auto t0 = std::chrono::steady_clock::now();
  std::string error;
  std::vector<uint8_t> bytes;
  if (!readWholeFile(jpeg, &bytes, &error)) return fail(Outcome::Damaged, error);
  int width = 0, height = 0;
  if (!readSnapshotJpegSize(bytes.data(), bytes.size(), &width, &height, &error))
    return fail(Outcome::Damaged, jpeg + ": " + error);
  std::unique_ptr<Bitmap> bitmap = Bitmap::create(width, height, &error);
  if (!bitmap) return fail(Outcome::Damaged, jpeg + ": " + error);
  touchPages(*bitmap);
  if (!decodeSnapshotJpeg(bytes.data(), bytes.size(), *bitmap, &error))
    return fail(Outcome::Damaged, jpeg + ": " + error);
  VT_LOG("restoreSnapshot: JPG: %f", secondsSince(t0));

  const auto t1 = std::chrono::steady_clock::now();
  AlphaRLEStats stats;
  if (!readAlphaRLEFile(rle, bitmap->view(), &stats, &error)) return fail(Outcome::Damaged, error);
  // Our writer codes exactly one sample per pixel and always ends on a
  // literal or a count; anything else is a damaged file.
  const uint64_t pixelCount = uint64_t(bitmap->width()) * uint64_t(bitmap->height());
  if (stats.samples != pixelCount || stats.countMissing)
    return fail(Outcome::Damaged, rle + ": holds " + std::to_string(stats.samples) + " samples for " +
                                      std::to_string(pixelCount) + " pixels");
  if (stats.belowOpaque) clampColourToAlpha(*bitmap);
  VT_LOG("restoreSnapshot: RLE: %f", secondsSince(t1));

  Restore restored;
  restored.outcome = Outcome::Restored;
  restored.bitmap = std::move(bitmap);
  return restored;
}

SnapshotStore::Restore SnapshotStore::undo() {
  waitForWriter();
  const int position = mUndoRedoIndex;
  // Changes whose snapshot failed are undone back to the last one written.
  if (mShownIsNewer && position >= 0) {
    Restore restored = restoreSnapshot(position);
    if (restored.ok()) mShownIsNewer = false;
    return restored;
  }
  if (position <= 0) return {};  // nothing older; a position of -1 (no history) stays -1
  Restore restored = restoreSnapshot(position - 1);
  if (restored.ok()) mUndoRedoIndex = position - 1;
  return restored;
}

SnapshotStore::Restore SnapshotStore::redo() {
  waitForWriter();
  const int position = mUndoRedoIndex;
  if (position >= mUndoIndex) return {};
  Restore restored = restoreSnapshot(position + 1);
  if (restored.ok()) {
    mUndoRedoIndex = position + 1;
    mShownIsNewer = false;
  }
  return restored;
}

SnapshotStore::Restore SnapshotStore::readFolderSnapshot(const std::string& folder, int index) {
  SnapshotStore store(folder);
  store.mUndoIndex = index;
  return store.restoreSnapshot(index);
}

}  // namespace vt
