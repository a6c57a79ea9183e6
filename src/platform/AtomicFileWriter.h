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

#include "platform/OutputFile.h"

namespace vt {

struct FileWriteResult {
  bool ok = true;
  bool locked = false;  // the file exists and is read-only: offer Save As…
  std::string error;    // the reason, for the user
};

// A file written in pieces through the same writer, for encoders that write
// as they encode: the temporary file is made at once (so a locked or
// unwritable target fails before any work), written through OutputFile, and
// commit() flushes it and renames it over the target. Destroyed without a
// successful commit, the temporary file goes and the target stays as it was.
class AtomicFile final : public OutputFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile() override;

  // ok() and error() as a result, with whether the target is locked.
  FileWriteResult result() const;

  // Flushes the file and puts it in place of the target; the result says why not.
  FileWriteResult commit();

 private:
  std::string mTarget, mTempPath;
  bool mReplacing = false;
  bool mLocked = false;
  uid_t mOwner = 0;
  gid_t mGroup = 0;
  mode_t mMode = 0;
  bool mCommitted = false;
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
