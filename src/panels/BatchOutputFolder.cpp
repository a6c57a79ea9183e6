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

BatchOutputFolder::Output::Output(int folder, std::string name) : mFolder(folder), mName(std::move(name)) {
  if (mFolder < 0) return;
  mTemporary = temporaryName(mName);
  // 0666: the umask decides, as for every new file of the user's.
  const int fd = ::openat(mFolder, mTemporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    fail(std::strerror(errno));
    mTemporary.clear();
    return;
  }
  adopt(fd);
}

BatchOutputFolder::Output::~Output() {
  if (!mPut && !mTemporary.empty()) ::unlinkat(mFolder, mTemporary.c_str(), 0);
}

bool BatchOutputFolder::Output::put(Existing existing, std::string* error) {
  if (!flushAndClose()) {
    *error = this->error();
    return false;
  }
  const int moved = existing == Existing::Replace
                        ? ::renameat(mFolder, mTemporary.c_str(), mFolder, mName.c_str())
                        : renameWithoutReplacing(mFolder, mTemporary, mName);
  if (moved != 0) {
    *error = errno == EEXIST ? "Another file of that name appeared in the destination folder meanwhile."
                             : std::strerror(errno);
    fail(*error);
    return false;  // the destructor removes the temporary file
  }
  mPut = true;
  ::fsync(mFolder);  // the rename itself survives a power cut
  return true;
}

std::unique_ptr<BatchOutputFolder::Output> BatchOutputFolder::create(const std::string& name) const {
  // A name must stay in the folder: it is checked before any file is made.
  const bool nameFits = !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
  std::unique_ptr<Output> output(new Output(nameFits ? mFd : -1, name));
  if (mFd < 0)
    output->fail(mError);
  else if (!nameFits)
    output->fail("The name cannot be a file name in the destination folder.");
  return output;
}

}  // namespace vt
