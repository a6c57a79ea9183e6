// A file an encoder writes piece by piece as it encodes: the temporary file
// of the atomic writer, or of a batch output. It keeps the first failure, and
// takes no more writes after it, so an encoder can stop at once and its
// caller report why.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

namespace vt {

class OutputFile {
 public:
  OutputFile() = default;
  virtual ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool ok() const { return mError.empty(); }
  // Why not ok(), for the user.
  const std::string& error() const { return mError; }

  bool append(const uint8_t* bytes, size_t size) { return writeAt(mSize, bytes, size); }
  bool writeAt(uint64_t offset, const uint8_t* bytes, size_t size);
  // Reads back what was written (libraries that patch their own output);
  // false past the end, without failing the file.
  bool readAt(uint64_t offset, uint8_t* bytes, size_t size);
  uint64_t size() const { return mSize; }
  // Empties the file, for a writer that starts over.
  bool truncate();
  // The size again after a library changed the file through reopenPath().
  bool refreshSize();
  // A path that opens this very file, whatever its name now points to
  // (its descriptor under /proc/self/fd), for a library that works on files
  // by name; where /proc is not mounted, the file's own path if it has one.
  std::string reopenPath() const;
  // Marks the file failed with `why`, so it is not put in place.
  void fail(const std::string& why);

 protected:
  // The descriptor of the open file, owned from now on (-1 when opening failed: see fail()).
  void adopt(int fd) { mFd = fd; }
  void setOwnPath(std::string path) { mOwnPath = std::move(path); }
  // Flushes and closes the file; false with the reason kept when either fails.
  bool flushAndClose();
  int descriptor() const { return mFd; }

 private:
  bool failWithErrno(int error);

  int mFd = -1;
  uint64_t mSize = 0;
  std::string mError;
  std::string mOwnPath;
};

}  // namespace vt
