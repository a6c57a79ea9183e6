// The canvas buffer: W x H pixels, 32 bits each, memory order A,R,G,B,
// colour premultiplied by alpha, rows padded to 64 * (floor(4W/64) + 1) bytes,
// zero-filled (fully transparent) on creation. It is the only store of the image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vt {

// Bytes per row: the smallest multiple of 64 strictly greater than 4 * width.
constexpr int rowBytesForWidth(int width) { return 64 * ((4 * width) / 64 + 1); }

// Largest width or height we accept for any picture.
constexpr int kMaxImageSide = 65535;

// True when a W x H buffer may be allocated by an operation that holds
// `alsoHeld` bytes beside it (the file it decodes from, a second buffer):
// both sides positive and at most kMaxImageSide, and the buffer and
// `alsoHeld` together within the memory this process may use
// (system::usableMemoryBytes(): the RAM, or its control group's limit).
// Otherwise false with a reason for the user in *why.
bool bitmapSizeAllowed(int64_t width, int64_t height, std::string* why = nullptr, uint64_t alsoHeld = 0);

// Makes the check above count against `bytes` instead of the usable memory
// (0: the real figure again), so refusals can be tried on any machine.
void setBitmapMemoryLimitForTesting(uint64_t bytes);

// A non-owning view of pixel memory with the canvas layout, what the pixel
// algorithms take so that tests and benchmarks need no canvas.
struct BitmapView {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int rowBytes = 0;

  uint8_t* row(int y) const { return data + static_cast<ptrdiff_t>(y) * rowBytes; }
  uint8_t* pixel(int x, int y) const { return row(y) + 4 * x; }
  uint32_t word(int x, int y) const { return *reinterpret_cast<const uint32_t*>(pixel(x, y)); }
  void setWord(int x, int y, uint32_t w) const { *reinterpret_cast<uint32_t*>(pixel(x, y)) = w; }
  bool empty() const { return width <= 0 || height <= 0; }
};

// Large blocks are mapped straight from the kernel (zero pages, huge pages
// where it offers them); small ones come from the heap.
struct BitmapBlockDeleter {
  size_t mappedBytes = 0;  // 0: a heap block
  void operator()(uint8_t* p) const;
};

class Bitmap {
 public:
  Bitmap() = default;  // 0 x 0, no block

  // Allocates a zero-filled W x H buffer; null when the size is not allowed
  // or the memory cannot be had (the reason in *why).
  static std::unique_ptr<Bitmap> create(int width, int height, std::string* why = nullptr);

  int width() const { return mWidth; }
  int height() const { return mHeight; }
  int rowBytes() const { return mRowBytes; }
  size_t byteCount() const { return static_cast<size_t>(mRowBytes) * static_cast<size_t>(mHeight); }
  bool empty() const { return mWidth == 0 || mHeight == 0; }

  uint8_t* data() { return mData.get(); }
  const uint8_t* data() const { return mData.get(); }
  uint8_t* row(int y) { return mData.get() + static_cast<ptrdiff_t>(y) * mRowBytes; }
  const uint8_t* row(int y) const { return mData.get() + static_cast<ptrdiff_t>(y) * mRowBytes; }
  uint8_t* pixel(int x, int y) { return row(y) + 4 * x; }
  const uint8_t* pixel(int x, int y) const { return row(y) + 4 * x; }

  BitmapView view() { return {mData.get(), mWidth, mHeight, mRowBytes}; }
  BitmapView view() const { return {const_cast<uint8_t*>(mData.get()), mWidth, mHeight, mRowBytes}; }

  // A deep copy with the same layout; null when memory runs out.
  std::unique_ptr<Bitmap> clone() const;

 private:
  using FreeDeleter = BitmapBlockDeleter;
  int mWidth = 0;
  int mHeight = 0;
  int mRowBytes = 0;
  std::unique_ptr<uint8_t[], FreeDeleter> mData;
};

// Physical memory of the machine in bytes (cached).
uint64_t physicalMemoryBytes();

// A hint that the untouched memory [p, p + bytes) is about to be written in
// full: where the system offers huge pages, whole 2 MiB pieces of it are
// backed by them, sparing a page fault per 4 KiB. Elsewhere it does nothing.
void adviseHugePages(const void* p, size_t bytes);

}  // namespace vt
