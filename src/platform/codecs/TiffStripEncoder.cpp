#include "platform/codecs/TiffStripEncoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "platform/WorkerPool.h"

namespace vt::codecs::detail {
namespace {

constexpr uint32_t kClearCode = 256, kEndCode = 257, kFirstCode = 258;
constexpr uint32_t kTableFull = 4094;  // the code that would need a 13th bit soon: start over
constexpr int kMinWidth = 9;

// Codes packed most significant bit first into a buffer large enough for
// the worst case (12 bits for every input byte, plus a few codes).
class CodeWriter {
 public:
  explicit CodeWriter(uint8_t* out) : mOut(out), mStart(out) {}
  void put(uint32_t code, int width) {
    mBits = mBits << width | code;
    mCount += width;
    while (mCount >= 8) {
      mCount -= 8;
      *mOut++ = static_cast<uint8_t>(mBits >> mCount);
    }
  }
  size_t finish() {
    if (mCount > 0) *mOut++ = static_cast<uint8_t>(mBits << (8 - mCount));
    return static_cast<size_t>(mOut - mStart);
  }

 private:
  uint8_t* mOut;
  uint8_t* mStart;
  uint64_t mBits = 0;
  int mCount = 0;
};

// The string table: (prefix code, next byte) to the code of the longer
// string, in an open-addressed hash of 8192 words (key above, code in the
// low 12 bits; 0 is empty). It holds at most 3836 strings, so probes stay
// short, and at 32 KB it stays in the first-level cache, which a dense map
// of every prefix and byte does not.
class StringTable {
 public:
  uint32_t find(uint32_t prefix, uint8_t byte) const {
    const uint32_t key = prefix << 8 | byte;
    for (uint32_t slot = hash(key);; slot = (slot + 1) & kMask) {
      const uint32_t entry = mSlots[slot];
      if (entry == 0) return 0;
      if (entry >> kCodeBits == key) return entry & kCodeMask;
    }
  }
  void add(uint32_t prefix, uint8_t byte, uint32_t code) {
    const uint32_t key = prefix << 8 | byte;
    uint32_t slot = hash(key);
    while (mSlots[slot] != 0) slot = (slot + 1) & kMask;
    mSlots[slot] = key << kCodeBits | code;
  }
  void clear() { std::memset(mSlots, 0, sizeof mSlots); }

 private:
  static constexpr int kBits = 13, kCodeBits = 12;
  static constexpr uint32_t kMask = (1u << kBits) - 1, kCodeMask = (1u << kCodeBits) - 1;
  static uint32_t hash(uint32_t key) { return (key * 2654435761u) >> (32 - kBits); }
  uint32_t mSlots[1u << kBits] = {};
};

// One table per thread, kept (on the heap: a 32 KB thread-local would be
// given to every thread of the program).
StringTable& threadTable() {
  thread_local const std::unique_ptr<StringTable> table = std::make_unique<StringTable>();
  return *table;
}

// After a code is written and its string added: the next code decides the
// width. The decoder adds each string one code later than we do, so it
// widens when it reads the code before; hence one code early here.
void advance(uint32_t& nextCode, int& width, CodeWriter& writer, StringTable* table) {
  ++nextCode;
  if (nextCode == kTableFull) {
    writer.put(kClearCode, width);
    if (table) table->clear();
    nextCode = kFirstCode;
    width = kMinWidth;
  } else if (nextCode > (1u << width) - 1) {
    ++width;
  }
}

// Rows [first, first + rows) as R, G, B(, A), each sample minus the same
// sample of the pixel before it (mod 256); the first pixel of a row as it is.
void predictedSamples(const Bitmap& bitmap, int first, int rows, int samples, uint8_t* out) {
  const size_t n = static_cast<size_t>(samples);
  const size_t rowBytes = n * static_cast<size_t>(bitmap.width());
  for (int r = 0; r < rows; ++r, out += rowBytes) {
    const uint8_t* src = bitmap.row(first + r);
    // The buffer is A, R, G, B; the file wants R, G, B, A or R, G, B.
    if (samples == 4)
      for (size_t i = 0; i < rowBytes; i += 4)
        out[i] = src[i + 1], out[i + 1] = src[i + 2], out[i + 2] = src[i + 3], out[i + 3] = src[i];
    else
      for (size_t i = 0, j = 0; i < rowBytes; i += 3, j += 4)
        out[i] = src[j + 1], out[i + 1] = src[j + 2], out[i + 2] = src[j + 3];
    for (size_t i = rowBytes - 1; i >= n; --i) out[i] = static_cast<uint8_t>(out[i] - out[i - n]);
  }
}

}  // namespace

void lzwEncode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  out.resize(size + size / 2 + 16);
  CodeWriter writer(out.data());
  int width = kMinWidth;
  writer.put(kClearCode, width);
  if (size > 0) {
    StringTable& table = threadTable();
    uint32_t nextCode = kFirstCode;
    uint32_t prefix = data[0];
    for (const uint8_t *p = data + 1, *end = data + size; p != end; ++p) {
      const uint8_t byte = *p;
      if (const uint32_t longer = table.find(prefix, byte)) {
        prefix = longer;
        continue;
      }
      writer.put(prefix, width);
      table.add(prefix, byte, nextCode);
      advance(nextCode, width, writer, &table);
      prefix = byte;
    }
    writer.put(prefix, width);
    // The decoder adds one more string on reading the last code, which may
    // widen the End code.
    advance(nextCode, width, writer, nullptr);
    table.clear();
  }
  writer.put(kEndCode, width);
  out.resize(writer.finish());
}

int lzwStripCount(const Bitmap& bitmap, int rowsPerStrip) {
  rowsPerStrip = std::clamp(rowsPerStrip, 1, std::max(1, bitmap.height()));
  return (bitmap.height() + rowsPerStrip - 1) / rowsPerStrip;
}

void encodeLzwStrip(const Bitmap& bitmap, int strip, int rowsPerStrip, int samplesPerPixel, std::vector<uint8_t>& out) {
  rowsPerStrip = std::clamp(rowsPerStrip, 1, std::max(1, bitmap.height()));
  const int first = strip * rowsPerStrip, rows = std::min(rowsPerStrip, bitmap.height() - first);
  thread_local std::vector<uint8_t> samples;
  samples.resize(static_cast<size_t>(samplesPerPixel) * bitmap.width() * rows);
  predictedSamples(bitmap, first, rows, samplesPerPixel, samples.data());
  thread_local std::vector<uint8_t> codes;
  lzwEncode(samples.data(), samples.size(), codes);
  out.assign(codes.begin(), codes.end());
}

std::vector<std::vector<uint8_t>> encodeLzwStrips(const Bitmap& bitmap, int rowsPerStrip, int samplesPerPixel) {
  const int strips = lzwStripCount(bitmap, rowsPerStrip);
  std::vector<std::vector<uint8_t>> encoded;
  std::atomic<bool> outOfMemory{false};
  try {
    encoded.resize(strips);
    WorkerPool::shared().forEach(strips, [&](int s) {
      try {
        encodeLzwStrip(bitmap, s, rowsPerStrip, samplesPerPixel, encoded[s]);
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
    });
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  if (outOfMemory) return {};
  return encoded;
}

}  // namespace vt::codecs::detail
