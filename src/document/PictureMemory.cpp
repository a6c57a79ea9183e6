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

uint64_t pictureNeed(int64_t width, int64_t height, Shown shown) {
  const uint64_t buffer = bufferBytes(width, height);
  const uint64_t displayCopy = shown == Shown::Converted ? buffer : 0;
  const uint64_t reducedView = buffer / 4;  // at most half the size on each side
  const uint64_t firstUndoStep = buffer;    // at worst its tiles, copied for the writer
  return buffer + displayCopy + reducedView + firstUndoStep;
}

uint64_t selectionMaskNeed(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  return uint64_t(std::min<int64_t>(width, kMaxImageSide)) * uint64_t(std::min<int64_t>(height, kMaxImageSide));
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
