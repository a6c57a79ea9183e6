// Run-length coding of the alpha plane: two equal literals form a pair, the
// byte after a pair counts further copies (0 to 255), and pairing starts
// afresh after every count.
#include "undo/AlphaRLE.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace vt {

namespace {

constexpr size_t kStreamBufferBytes = 65536;
constexpr int kNone = -1;  // no previous literal to pair with
constexpr int kMaxCount = 255;

// The writer proper, over any byte sink.
template <class Emit>
void encodeSamples(BitmapView buffer, Emit&& emit) {
  AlphaReadCursor cursor(buffer);
  cursor.getc(true);
  int prev = kNone;
  int c = cursor.getc(false);
  while (c != -1) {
    emit(static_cast<uint8_t>(c));
    if (c != prev) {
      prev = c;
      c = cursor.getc(false);
      continue;
    }
    // The second literal of a pair: count the copies that follow. The sample
    // that stops the count (or the one after a full count) comes next.
    emit(static_cast<uint8_t>(cursor.countEqual(c, kMaxCount)));
    prev = kNone;
    c = cursor.getc(false);
  }
}

// The reader proper, over any byte source returning -1 at the end.
template <class Next>
AlphaRLEStats decodeSamples(Next&& nextByte, BitmapView buffer) {
  AlphaRLEStats stats;
  AlphaWriteCursor cursor(buffer);
  cursor.putc(AlphaWriteCursor::kReset);
  int prev = kNone;
  for (int c = nextByte(); c != -1; c = nextByte()) {
    cursor.putc(c);
    ++stats.samples;
    if (c != 255) stats.belowOpaque = true;
    if (c != prev) {
      prev = c;
      continue;
    }
    int count = nextByte();
    if (count == -1) {
      // The end of the stream read as a byte is 255.
      count = kMaxCount;
      stats.countMissing = true;
    }
    cursor.putc(c, count);
    stats.samples += static_cast<uint64_t>(count);
    prev = kNone;
  }
  return stats;
}

// A fully buffered output stream of 64 KiB over a stdio file.
class FileSink {
 public:
  explicit FileSink(std::FILE* out) : mOut(out), mBuffer(new uint8_t[kStreamBufferBytes]) {}
  void operator()(uint8_t byte) {
    mBuffer[mUsed++] = byte;
    if (mUsed == kStreamBufferBytes) flush();
  }
  bool finish() {
    flush();
    return mOk;
  }

 private:
  void flush() {
    if (mUsed && std::fwrite(mBuffer.get(), 1, mUsed, mOut) != mUsed) mOk = false;
    mUsed = 0;
  }
  std::FILE* mOut;
  std::unique_ptr<uint8_t[]> mBuffer;
  size_t mUsed = 0;
  bool mOk = true;
};

// A buffered input stream of 64 KiB over a stdio file.
class FileSource {
 public:
  explicit FileSource(std::FILE* in) : mIn(in), mBuffer(new uint8_t[kStreamBufferBytes]) {}
  int operator()() {
    if (mPos == mSize) {
      mSize = std::fread(mBuffer.get(), 1, kStreamBufferBytes, mIn);
      mPos = 0;
      if (mSize == 0) return -1;
    }
    return mBuffer[mPos++];
  }

 private:
  std::FILE* mIn;
  std::unique_ptr<uint8_t[]> mBuffer;
  size_t mSize = 0;
  size_t mPos = 0;
};

void setError(std::string* error, const std::string& what) {
  if (error) *error = what;
}

}  // namespace

std::vector<uint8_t> encodeAlphaRLE(BitmapView buffer) {
  std::vector<uint8_t> bytes;
  encodeSamples(buffer, [&](uint8_t b) { bytes.push_back(b); });
  return bytes;
}

AlphaRLEStats decodeAlphaRLE(const uint8_t* bytes, size_t size, BitmapView buffer) {
  size_t pos = 0;
  return decodeSamples([&]() { return pos < size ? int(bytes[pos++]) : -1; }, buffer);
}

bool writeAlphaRLE(BitmapView buffer, std::FILE* out) {
  FileSink sink(out);
  encodeSamples(buffer, sink);
  return sink.finish();
}

bool writeAlphaRLEToFile(BitmapView buffer, const std::string& path, std::string* error) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    setError(error, path + ": " + std::strerror(errno));
    return false;
  }
  const bool written = writeAlphaRLE(buffer, out);
  const int savedErrno = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    setError(error, path + ": " + std::strerror(written ? errno : savedErrno));
    return false;
  }
  return true;
}

bool readAlphaRLEFile(const std::string& path, BitmapView buffer, AlphaRLEStats* stats,
                      std::string* error) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    setError(error, path + ": " + std::strerror(errno));
    return false;
  }
  FileSource source(in);
  const AlphaRLEStats decoded = decodeSamples(source, buffer);
  const bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  if (stats) *stats = decoded;
  if (readFailed) {
    setError(error, path + ": read error");
    return false;
  }
  return true;
}

}  // namespace vt
