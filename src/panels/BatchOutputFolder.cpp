#include "panels/BatchOutputFolder.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace vt {

namespace {

// A name no one else uses, hidden, beside the output it becomes.
std::string temporaryName(const std::string& name) {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%d-%llx-%llx.part", int(::getpid()),
                static_cast<unsigned long long>(counter.fetch_add(1)), static_cast<unsigned long long>(random()));
  return "." + name + suffix;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Moves from into to without replacing anything that stands at to. Where
// the file system cannot rename so, a hard link does the same.
int renameWithoutReplacing(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return -1;
  ::unlinkat(dir, from.c_str(), 0);
  return 0;
}

}  // namespace

BatchOutputFolder::BatchOutputFolder(const std::string& path) {
  mFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mFd < 0 || ::fstat(mFd, &mStatus) != 0) {
    mError = std::strerror(errno);
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
  }
}

BatchOutputFolder::~BatchOutputFolder() {
  if (mFd >= 0) ::close(mFd);
}

std::optional<struct stat> BatchOutputFolder::entry(const std::string& name) const {
  struct stat st {};
  if (mFd < 0 || ::fstatat(mFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

bool BatchOutputFolder::write(const std::string& name, const std::vector<uint8_t>& bytes, Existing existing,
                              std::string* error) const {
  if (mFd < 0) {
    *error = mError;
    return false;
  }
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    *error = "The name cannot be a file name in the destination folder.";
    return false;
  }
  const std::string temporary = temporaryName(name);
  // 0666: the umask decides, as for every new file of the user's.
  const int fd = ::openat(mFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  const int writeErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    *error = std::strerror(written ? errno : writeErrno);
    ::unlinkat(mFd, temporary.c_str(), 0);
    return false;
  }
  const int moved = existing == Existing::Replace
                        ? ::renameat(mFd, temporary.c_str(), mFd, name.c_str())
                        : renameWithoutReplacing(mFd, temporary, name);
  if (moved != 0) {
    *error = errno == EEXIST ? "Another file of that name appeared in the destination folder meanwhile."
                             : std::strerror(errno);
    ::unlinkat(mFd, temporary.c_str(), 0);
    return false;
  }
  ::fsync(mFd);  // the rename itself survives a power cut
  return true;
}

}  // namespace vt
