#include "platform/AtomicFileWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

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

AtomicFile::AtomicFile(const std::string& path) : mTarget(resolveLinks(path)) {
  struct stat existing {};
  mReplacing = ::stat(mTarget.c_str(), &existing) == 0;
  if (mReplacing && !S_ISREG(existing.st_mode)) {
    fail("\u201C" + nameOf(path) + "\u201D is not a regular file.");
    return;
  }
  if (mReplacing && isLocked(mTarget, existing)) {
    mLocked = true;
    fail(lockedMessage(nameOf(path)));
    return;
  }
  mOwner = existing.st_uid, mGroup = existing.st_gid, mMode = existing.st_mode;
  const int fd = createTemporary(mTarget, &mTempPath);
  if (fd < 0) {
    fail("The folder " + folderOf(mTarget) + " cannot be written to: " + reasonOf(errno));
    mTempPath.clear();
    return;
  }
  adopt(fd);
  setOwnPath(mTempPath);
}

AtomicFile::~AtomicFile() {
  if (!mCommitted && !mTempPath.empty()) ::unlink(mTempPath.c_str());
}

FileWriteResult AtomicFile::result() const {
  FileWriteResult r;
  r.ok = ok();
  r.locked = mLocked;
  r.error = error();
  return r;
}

FileWriteResult AtomicFile::commit() {
  if (!ok() || mCommitted) return result();
  if (mReplacing) {
    // Owner and group first: changing them may clear set-id bits of the mode.
    if (::fchown(descriptor(), mOwner, mGroup) != 0) (void)::fchown(descriptor(), static_cast<uid_t>(-1), mGroup);
    ::fchmod(descriptor(), mMode & 07777);
  }
  if (flushAndClose() && ::rename(mTempPath.c_str(), mTarget.c_str()) != 0) fail(reasonOf(errno));
  if (!ok()) return result();  // the destructor removes the temporary file
  mCommitted = true;
  syncFolder(folderOf(mTarget));
  return result();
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
