// The one way files are written: a temporary file in the target's folder,
// written (whole, or piece by piece as it is encoded), flushed to the disk,
// then renamed over the target in one step, and the folder flushed too. A
// power cut or a full disk leaves the old file or the new one, never half of
// either.
//
// A new file gets the mode the umask allows (0666 & ~umask); a replaced one
// keeps its mode, and its owner and group where the user may set them. A
// symbolic link is written through to its target, which stays a link. A file
// nobody may write is not replaced: the result says it is locked.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vt {

struct FileWriteResult {
  bool ok = true;
  bool locked = false;  // the file exists and is read-only: offer Save As…
  std::string error;    // the reason, for the user
};

// A file written in pieces through the same writer, for encoders that write
// as they encode: the temporary file is made at once (so a locked or
// unwritable target fails before any work), written with append() or at an
// offset, and commit() flushes it and renames it over the target. Destroyed
// without a successful commit, the temporary file goes and the target stays
// as it was.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False once anything failed; the reason is in result().
  bool ok() const { return mResult.ok; }
  const FileWriteResult& result() const { return mResult; }

  bool append(const uint8_t* bytes, size_t size);
  bool writeAt(uint64_t offset, const uint8_t* bytes, size_t size);
  // Reads back what was written (libraries that patch their own output).
  bool readAt(uint64_t offset, uint8_t* bytes, size_t size);
  uint64_t size() const { return mSize; }
  // Empties the temporary file, for a writer that starts over.
  bool truncate();
  // The temporary file's path, for a library that works on a file by name.
  const std::string& temporaryPath() const { return mTempPath; }
  // Size again after another writer changed the file by its path.
  bool refreshSize();
  // Marks the file failed with `why` (an encoder's reason), so it is not committed.
  void fail(const std::string& why);

  // Flushes the file and puts it in place of the target; the result says why not.
  FileWriteResult commit();

 private:
  bool failWithErrno(int error);

  std::string mPath, mTarget, mTempPath;
  bool mReplacing = false;
  uid_t mOwner = 0;
  gid_t mGroup = 0;
  mode_t mMode = 0;
  int mFd = -1;
  uint64_t mSize = 0;
  bool mCommitted = false;
  FileWriteResult mResult;
};

// Writes `bytes` to `path` as described above.
FileWriteResult writeFileAtomically(const std::string& path, const uint8_t* bytes, size_t size);
inline FileWriteResult writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeFileAtomically(path, bytes.data(), bytes.size());
}

// What identifies the version of a file on disk (through symbolic links):
// taken when a picture is opened or saved, compared before it is replaced.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};

FileStamp fileStamp(const std::string& path);

// True when the file at `path` is not the version `stamp` describes: another
// program changed or replaced it. A file that is gone, or a stamp of none,
// counts as unchanged (there is nothing of another program's to lose).
bool changedSince(const std::string& path, const FileStamp& stamp);

// The texts the editor shows for the two cases above.
std::string lockedMessage(const std::string& fileName);
std::string changedBehindMessage(const std::string& fileName);

// Temporary files of saves carry this mark in their name,
// ".NAME.vantelo-save-XXXXXX" beside NAME, so leftovers of a crash can be told.
inline constexpr const char* kSaveTempMark = ".vantelo-save-";

}  // namespace vt
