#include "document/PictureMemory.h"

#include <algorithm>
#include <atomic>

#include "platform/AvailableMemory.h"
#include "platform/Bitmap.h"

namespace vt::picture_memory {

namespace {

std::atomic<uint64_t> gLimitForTesting{0};

uint64_t bufferBytes(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  // Sides beyond what a buffer may have are refused elsewhere; clamping keeps
  // the product from overflowing on the way there.
  const int64_t w = std::min<int64_t>(width, kMaxImageSide), h = std::min<int64_t>(height, kMaxImageSide);
  return uint64_t(rowBytesForWidth(int(w))) * uint64_t(h);
}

}  // namespace

uint64_t pictureNeed(int64_t width, int64_t height) {
  const uint64_t buffer = bufferBytes(width, height);
  const uint64_t displayCopy = buffer;
  const uint64_t reducedView = buffer / 4;  // at most half the size on each side
  const uint64_t mask = buffer / 4;  // a byte a pixel, against the buffer's four
  const uint64_t whileSaving = buffer;
  return buffer + displayCopy + reducedView + mask + whileSaving;
}

uint64_t floatingNeed(int64_t width, int64_t height) { return 2 * bufferBytes(width, height); }

uint64_t available() {
  const uint64_t limit = gLimitForTesting.load();
  return limit ? limit : availableMemoryBytes();
}

void setLimitForTesting(uint64_t bytes) { gLimitForTesting.store(bytes); }

bool fits(uint64_t need, int64_t width, int64_t height, std::string* why) {
  const uint64_t left = available();
  if (need <= left) return true;
  if (why)
    *why = "The image is " + std::to_string(width) + " x " + std::to_string(height) + " pixels and would need " +
           memorySizeText(need) + " of memory; only " + memorySizeText(left) + " is available.";
  return false;
}

}  // namespace vt::picture_memory
