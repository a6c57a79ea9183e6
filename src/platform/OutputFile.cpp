/*
 * Positioned reads and writes on one descriptor, repeated until the full count is moved, with the
 * first error kept as text. Once an error is kept, the read, write, truncate and size calls return
 * false before reaching the descriptor. flushAndClose ends the use of the file; the destructor
 * only closes a descriptor still held, without flushing it.
 */
#include "platform/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vt {

OutputFile::~OutputFile() {
  if (mFd >= 0) ::close(mFd);
}

bool OutputFile::failWithErrno(int error) {
  fail(std::strerror(error));
  return false;
}

void OutputFile::fail(const std::string& why) {
  // An empty mError means ok(), so an empty reason is replaced by a general sentence.
  if (mError.empty()) mError = why.empty() ? "The file cannot be written." : why;
}

bool OutputFile::writeAt(uint64_t offset, const uint8_t* bytes, size_t size) {
  if (!ok()) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(mFd, bytes + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno; it counts as a full disk, since trying again could loop
    // forever.
    if (n <= 0) return failWithErrno(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  // Rewriting inside the file keeps its size: in a 100-byte file, 4 bytes at offset 0 leave 100,
  // at offset 98 they make 102.
  mSize = std::max(mSize, offset + size);
  return true;
}

bool OutputFile::readAt(uint64_t offset, uint8_t* bytes, size_t size) {
  if (!ok()) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(mFd, bytes + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failWithErrno(errno);
    if (n == 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::truncate() {
  if (!ok()) return false;
  if (::ftruncate(mFd, 0) != 0) return failWithErrno(errno);
  // append() writes at mSize, so it has to start from 0 again.
  mSize = 0;
  return true;
}

bool OutputFile::refreshSize() {
  if (!ok()) return false;
  struct stat st {};
  if (::fstat(mFd, &st) != 0) return failWithErrno(errno);
  mSize = uint64_t(st.st_size);
  return true;
}

std::string OutputFile::reopenPath() const {
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(mFd);
  return ::access(byDescriptor.c_str(), F_OK) == 0 || mOwnPath.empty() ? byDescriptor : mOwnPath;
}

bool OutputFile::flushAndClose() {
  if (mFd < 0) return ok();
  if (ok() && ::fsync(mFd) != 0) failWithErrno(errno);
  const int closed = ::close(mFd);
  const int closeError = errno;
  mFd = -1;
  if (closed != 0 && mError.empty()) failWithErrno(closeError);
  return mError.empty();
}

}  // namespace vt
