/*
 * Creates zeroed pixel memory for images, after checking the size against a side limit and the
 * memory that can be used. Bitmap::create() runs the check, picks heap or mapped memory by size,
 * and stores in the deleter which of the two it was, so that the block is released the matching
 * way. Refusals and failed allocations come back as a null pointer, with a reason for the user if
 * the caller asked for one.
 */
#include "platform/Bitmap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/AvailableMemory.h"
#include "platform/SystemResources.h"

namespace vt {

uint64_t physicalMemoryBytes() {
  // Worked out once, on the first call; sysconf() reports failure as -1, which the test below
  // catches.
  static const uint64_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return uint64_t(4) << 30;  // assume 4 GiB
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
  }();
  return bytes;
}

namespace {
// Zero means no override, so the real memory figure applies.
std::atomic<uint64_t> gMemoryLimitForTesting{0};
}

void setBitmapMemoryLimitForTesting(uint64_t bytes) { gMemoryLimitForTesting = bytes; }

bool bitmapSizeAllowed(int64_t width, int64_t height, std::string* why, uint64_t alsoHeld) {
  auto refuse = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  if (width <= 0 || height <= 0)
    return refuse("The image size " + std::to_string(width) + " x " + std::to_string(height) +
                  " is empty.");
  if (width > kMaxImageSide || height > kMaxImageSide)
    return refuse("The image is " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels; at most " + std::to_string(kMaxImageSide) + " pixels on a side are supported.");
  // Reached only with positive sides no larger than kMaxImageSide; the product is formed in 64
  // bits.
  const uint64_t bytes = static_cast<uint64_t>(rowBytesForWidth(static_cast<int>(width))) *
                         static_cast<uint64_t>(height);
  const uint64_t limit = gMemoryLimitForTesting ? gMemoryLimitForTesting.load() : system::usableMemoryBytes();
  // Subtracting instead of adding bytes and alsoHeld avoids wrap-around, and the first test keeps
  // the subtraction from going below zero. With a limit of 1000 and 600 bytes wanted, 400 may be
  // held already; 500 is refused.
  if (bytes > limit || alsoHeld > limit - bytes)
    return refuse("The image is " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels and would need " + memorySizeText(bytes + alsoHeld) + " of memory; only " + memorySizeText(limit) + " can be used.");
  return true;
}

// A mapping needs its length to be released; zero marks a block from calloc.
void BitmapBlockDeleter::operator()(uint8_t* p) const {
  if (mappedBytes)
    ::munmap(p, mappedBytes);
  else
    std::free(p);
}

namespace {

constexpr size_t kMapThreshold = size_t(4) << 20;

// A zeroed block. Column walks (fills, the magic wand, rotations) touch a new
// page per row; huge pages cut the address translations they cost.
uint8_t* allocateZeroed(size_t bytes, size_t* mappedBytes) {
  *mappedBytes = 0;
  // mappedBytes stays 0 here, which later selects free(). A block of exactly 4 MiB is already
  // mapped, and anonymous mappings start out zeroed like calloc's memory.
  if (bytes < kMapThreshold) return static_cast<uint8_t*>(std::calloc(bytes, 1));
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
  *mappedBytes = bytes;
  return static_cast<uint8_t*>(p);
}

}  // namespace

void adviseHugePages(const void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  // Only whole huge pages inside the range, so that the advice never reaches
  // memory around it.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  // The start is rounded up and the end down to 2 MiB. For 4 MiB starting at 3 MiB, only 4 to 6
  // MiB is advised; a range without a whole huge page gets nothing.
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p, (void)bytes;
#endif
}

std::unique_ptr<Bitmap> Bitmap::create(int width, int height, std::string* why) {
  if (!bitmapSizeAllowed(width, height, why)) return nullptr;
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->mWidth = width;
  bitmap->mHeight = height;
  bitmap->mRowBytes = rowBytesForWidth(width);
  size_t mapped = 0;
  uint8_t* block = allocateZeroed(bitmap->byteCount(), &mapped);
  // The deleter must carry the mapped size from allocateZeroed(), or the block would be released
  // the wrong way.
  bitmap->mData = std::unique_ptr<uint8_t[], FreeDeleter>(block, FreeDeleter{mapped});
  if (!bitmap->mData) {
    if (why) *why = "Not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image.";
    return nullptr;
  }
  return bitmap;
}

// An empty bitmap yields an empty copy, so null always means the copy could not be made. The copy
// passes the same size check as a new image. One memcpy is enough because create() derives the row
// length from the width alone.
std::unique_ptr<Bitmap> Bitmap::clone() const {
  if (empty()) return std::make_unique<Bitmap>();
  auto copy = create(mWidth, mHeight);
  if (copy) std::memcpy(copy->data(), data(), byteCount());
  return copy;
}

}  // namespace vt
