// A process-wide stack of packed pixel coordinates (x * H + y) in fixed
// static storage, 2^24 - 1 entries at most. The flood fill and the magic
// wand do not keep their pending work here: a fixed stack can run full in
// the middle of a region, so they queue whole runs in a list that grows
// (SpanScan.h). Main thread only.
#pragma once
#include <cstdint>

namespace vt {

class FillStack {
 public:
  // Slot 0 is never used, so 2^24 slots hold 2^24 - 1 entries.
  static constexpr int32_t kSlots = 16'777'216;
  static constexpr int32_t kCapacity = kSlots - 1;

  static void clear() {
    if (sCount > 0) sCount = 0;
  }
  static int32_t count() { return sCount; }

  // False, storing nothing, when the stack is full.
  static bool push(int x, int y, int height) {
    if (sCount > kCapacity - 1) return false;
    sSlots[++sCount] = pack(x, y, height);
    return true;
  }
  // False when the stack is empty.
  static bool pop(int& x, int& y, int height) {
    if (sCount <= 0) return false;
    const uint32_t value = sSlots[sCount--];
    x = static_cast<int>(value / static_cast<uint32_t>(height));
    y = static_cast<int>(value % static_cast<uint32_t>(height));
    return true;
  }

  // Unsigned, so that every pixel of the largest image we accept (65535 x 65535)
  // packs without overflow.
  static uint32_t pack(int x, int y, int height) {
    return static_cast<uint32_t>(x) * static_cast<uint32_t>(height) + static_cast<uint32_t>(y);
  }

 private:
  static uint32_t sSlots[kSlots];
  static int32_t sCount;
};

}  // namespace vt
