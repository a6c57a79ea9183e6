// The alpha plane of a canvas buffer as a run-length coded byte stream: the
// second file of every undo snapshot. Samples are walked by two cursors.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace vt {

// Walks the alpha samples of a buffer in memory order: row 0 first, x = 0 to
// W - 1 within a row, the padding at the end of each row skipped.
class AlphaCursor {
 public:
  explicit AlphaCursor(BitmapView buffer) : mBuffer(buffer) {}

  void reset() {
    mColumn = -1;
    mRow = -1;
    mSample = nullptr;
  }

  // Steps to the next pixel; false (and from then on) once every sample was visited.
  bool advance() {
    if (mRow >= mBuffer.height) return false;
    if (mColumn < 0 || mRow < 0) {
      mColumn = 0;
      mRow = 0;
    } else {
      ++mColumn;
      mSample += 4;
    }
    if (mColumn >= mBuffer.width) {
      mColumn = 0;
      ++mRow;
    }
    if (mBuffer.width <= 0 || mRow >= mBuffer.height) {
      mRow = mBuffer.height;  // exhausted, also for an empty buffer
      return false;
    }
    if (mColumn == 0) mSample = mBuffer.row(mRow);
    return true;
  }

  uint8_t* sample() const { return mSample; }

  // Steps over the following samples while they equal `value`, at most
  // `limit` of them, and stops in front of the first different one (which
  // the next advance() visits). Returns how many it stepped over.
  int skipEqual(uint8_t value, int limit) {
    int skipped = 0;
    while (skipped < limit) {
      int column, row;
      if (!nextPosition(&column, &row)) break;
      uint8_t* first = mBuffer.pixel(column, row);
      const int room = std::min(mBuffer.width - column, limit - skipped);
      int n = 0;
      while (n < room && first[4 * n] == value) ++n;
      if (n == 0) break;
      moveTo(column + n - 1, row, first + 4 * (n - 1));
      skipped += n;
      if (n < room) break;
    }
    return skipped;
  }

  // Stores `value` into the next `count` samples, as far as the buffer reaches.
  void fill(uint8_t value, int count) {
    while (count > 0) {
      int column, row;
      if (!nextPosition(&column, &row)) {
        mRow = mBuffer.height;  // exhausted: the rest is dropped
        return;
      }
      uint8_t* first = mBuffer.pixel(column, row);
      const int n = std::min(mBuffer.width - column, count);
      for (int i = 0; i < n; ++i) first[4 * i] = value;
      moveTo(column + n - 1, row, first + 4 * (n - 1));
      count -= n;
    }
  }

 private:
  // Where advance() would go next, without going there.
  bool nextPosition(int* column, int* row) const {
    if (mRow >= mBuffer.height || mBuffer.width <= 0) return false;
    *column = (mColumn < 0 || mRow < 0) ? 0 : mColumn + 1;
    *row = mRow < 0 ? 0 : mRow;
    if (*column >= mBuffer.width) {
      *column = 0;
      ++*row;
    }
    return *row < mBuffer.height;
  }
  void moveTo(int column, int row, uint8_t* sample) {
    mColumn = column;
    mRow = row;
    mSample = sample;
  }

  BitmapView mBuffer;
  int mColumn = -1;
  int mRow = -1;
  uint8_t* mSample = nullptr;
};

// The read cursor: getc(true) starts over and returns -1; getc(false) returns
// the next alpha sample (0 to 255), or -1 once the sequence is exhausted.
class AlphaReadCursor {
 public:
  explicit AlphaReadCursor(BitmapView buffer) : mCursor(buffer) {}
  int getc(bool reset) {
    if (reset) {
      mCursor.reset();
      return -1;
    }
    return mCursor.advance() ? *mCursor.sample() : -1;
  }
  // How many of the following samples equal `value`, at most `limit`; they
  // are consumed, the first different one is not.
  int countEqual(int value, int limit) { return mCursor.skipEqual(static_cast<uint8_t>(value), limit); }

 private:
  AlphaCursor mCursor;
};

// The write cursor: putc(kReset) starts over; any other value is stored (its
// low byte) as the alpha of the next pixel, and dropped once the buffer is full.
class AlphaWriteCursor {
 public:
  static constexpr int kReset = -10;
  explicit AlphaWriteCursor(BitmapView buffer) : mCursor(buffer) {}
  void putc(int value) {
    if (value == kReset) {
      mCursor.reset();
      return;
    }
    if (mCursor.advance()) *mCursor.sample() = static_cast<uint8_t>(value);
  }
  // putc(value) `count` times.
  void putc(int value, int count) { mCursor.fill(static_cast<uint8_t>(value), count); }

 private:
  AlphaCursor mCursor;
};

// What a decoded stream held, so that a caller can tell a complete plane from
// a short or overlong one. The format itself has no size to check against.
struct AlphaRLEStats {
  uint64_t samples = 0;       // samples the stream gave, stored or dropped
  bool countMissing = false;  // the stream ended right after a pair
  bool belowOpaque = false;   // some sample was less than 255
};

// Codes the alpha samples of the buffer; colour bytes are only read past.
std::vector<uint8_t> encodeAlphaRLE(BitmapView buffer);

// Stores the samples of a stream into the alpha bytes of the buffer. Fewer
// samples leave the remaining pixels as they were; surplus ones are dropped;
// a count missing after a final pair is taken as 255.
AlphaRLEStats decodeAlphaRLE(const uint8_t* bytes, size_t size, BitmapView buffer);

// The file forms. Each returns false (with the reason in *error) when the file
// cannot be opened or written; the reader then leaves the buffer unchanged.
bool writeAlphaRLEToFile(BitmapView buffer, const std::string& path, std::string* error = nullptr);
bool writeAlphaRLE(BitmapView buffer, std::FILE* out);
bool readAlphaRLEFile(const std::string& path, BitmapView buffer, AlphaRLEStats* stats = nullptr,
                      std::string* error = nullptr);

}  // namespace vt
