#include "platform/AtomicFileWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vt {

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path finally names: symbolic links followed, also a link whose
// target does not exist yet (the save creates it there).
std::string resolveLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return path;
    target[n] = 0;
    path = target[0] == '/' ? std::string(target) : folderOf(path) + "/" + target;
  }
  return path;
}

FileWriteResult failure(const std::string& why) {
  FileWriteResult r;
  r.ok = false;
  r.error = why;
  return r;
}

std::string reasonOf(int error) { return std::strerror(error); }

// A temporary name beside the target that no other file has.
int createTemporary(const std::string& target, std::string* tempPath) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    *tempPath = folderOf(target) + "/." + nameOf(target) + kSaveTempMark + suffix;
    // 0666 here: the umask makes it the mode a new file gets.
    const int fd = ::open(tempPath->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool isLocked(const std::string& path, const struct stat& st) {
  // No write permission for anyone is locked even for a user (root) whom
  // the kernel would let write it.
  // A read-only file system is no lock of the file's: the save fails with its reason.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || (::access(path.c_str(), W_OK) != 0 && errno == EACCES);
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : mPath(path), mTarget(resolveLinks(path)) {
  struct stat existing {};
  mReplacing = ::stat(mTarget.c_str(), &existing) == 0;
  if (mReplacing && !S_ISREG(existing.st_mode)) {
    mResult = failure("\u201C" + nameOf(path) + "\u201D is not a regular file.");
    return;
  }
  if (mReplacing && isLocked(mTarget, existing)) {
    mResult = failure(lockedMessage(nameOf(path)));
    mResult.locked = true;
    return;
  }
  mOwner = existing.st_uid, mGroup = existing.st_gid, mMode = existing.st_mode;
  mFd = createTemporary(mTarget, &mTempPath);
  if (mFd < 0) mResult = failure("The folder " + folderOf(mTarget) + " cannot be written to: " + reasonOf(errno));
}

AtomicFile::~AtomicFile() {
  if (mFd >= 0) ::close(mFd);
  if (!mCommitted && !mTempPath.empty()) ::unlink(mTempPath.c_str());
}

bool AtomicFile::failWithErrno(int error) {
  if (mResult.ok) mResult = failure(reasonOf(error));
  return false;
}

void AtomicFile::fail(const std::string& why) {
  if (mResult.ok) mResult = failure(why);
}

bool AtomicFile::writeAt(uint64_t offset, const uint8_t* bytes, size_t size) {
  if (!mResult.ok) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(mFd, bytes + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failWithErrno(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  mSize = std::max(mSize, offset + size);
  return true;
}

bool AtomicFile::append(const uint8_t* bytes, size_t size) { return writeAt(mSize, bytes, size); }

bool AtomicFile::readAt(uint64_t offset, uint8_t* bytes, size_t size) {
  if (!mResult.ok) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(mFd, bytes + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failWithErrno(errno);
    if (n == 0) return false;  // past the end: nothing there, no failure of the file
    done += static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFile::truncate() {
  if (!mResult.ok) return false;
  if (::ftruncate(mFd, 0) != 0) return failWithErrno(errno);
  mSize = 0;
  return true;
}

bool AtomicFile::refreshSize() {
  if (!mResult.ok) return false;
  struct stat st {};
  if (::fstat(mFd, &st) != 0) return failWithErrno(errno);
  mSize = uint64_t(st.st_size);
  return true;
}

FileWriteResult AtomicFile::commit() {
  if (!mResult.ok || mCommitted) return mResult;
  if (mReplacing) {
    // Owner and group first: changing them may clear set-id bits of the mode.
    if (::fchown(mFd, mOwner, mGroup) != 0) (void)::fchown(mFd, static_cast<uid_t>(-1), mGroup);
    ::fchmod(mFd, mMode & 07777);
  }
  if (::fsync(mFd) != 0) failWithErrno(errno);
  const int closed = ::close(mFd);
  const int closeError = errno;
  mFd = -1;
  if (closed != 0) failWithErrno(closeError);
  if (mResult.ok && ::rename(mTempPath.c_str(), mTarget.c_str()) != 0) failWithErrno(errno);
  if (!mResult.ok) return mResult;  // the destructor removes the temporary file
  mCommitted = true;
  syncFolder(folderOf(mTarget));
  return mResult;
}

FileWriteResult writeFileAtomically(const std::string& path, const uint8_t* bytes, size_t size) {
  AtomicFile file(path);
  file.append(bytes, size);
  return file.commit();
}

FileStamp fileStamp(const std::string& path) {
  FileStamp stamp;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified = st.st_mtim;
  return stamp;
}

bool changedSince(const std::string& path, const FileStamp& stamp) {
  if (!stamp.exists) return false;
  const FileStamp now = fileStamp(path);
  if (!now.exists) return false;
  return now.device != stamp.device || now.inode != stamp.inode || now.size != stamp.size ||
         now.modified.tv_sec != stamp.modified.tv_sec || now.modified.tv_nsec != stamp.modified.tv_nsec;
}

std::string lockedMessage(const std::string& fileName) { return "\u201C" + fileName + "\u201D is locked."; }

std::string changedBehindMessage(const std::string& fileName) {
  return "\u201C" + fileName + "\u201D has been changed by another program since you opened it.";
}

}  // namespace vt
