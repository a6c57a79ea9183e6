// What the editor holds for one picture, and whether the memory left to the
// process has room for it. The open, paste and resize commands check a size
// here before they allocate, so a small file of a huge picture is refused
// with a reason instead of driving the machine into the out-of-memory killer.
#pragma once
#include <cstdint>
#include <string>

namespace vt::picture_memory {

// Whether the picture is shown from its buffer or from a copy converted to
// the screen's colours (its profile is not the screen's, or not known yet).
enum class Shown { AsItIs, Converted };

// The bytes the editor holds for a W x H picture: the buffer, its copy in
// the screen's colours when it has one, the reduced view shown below 100 %,
// and, for a while, a buffer's worth more: at worst the undo step's tiles
// copied out for its writer (a small picture's step copies them all; a
// large one's writer reads the buffer, and only a change made meanwhile
// copies what it has not written yet). A save holds a few strips only. No
// selection mask: that comes with a selection (selectionMaskNeed).
uint64_t pictureNeed(int64_t width, int64_t height, Shown shown = Shown::Converted);

// The selection mask of a W x H picture: a byte a pixel.
uint64_t selectionMaskNeed(int64_t width, int64_t height);

// The bytes a floating picture of W x H adds: its pixels and their copy in
// the screen's colours or with an adjustment applied.
uint64_t floatingNeed(int64_t width, int64_t height);

// The memory the editor may still take: availableMemoryBytes(), or the limit
// set below.
uint64_t available();

// Makes available() return `bytes` in this process (0: the real figure
// again), so the refusals can be tried without a machine short of memory.
void setLimitForTesting(uint64_t bytes);

// True when `need` bytes fit in available(); otherwise false, with a reason
// naming the W x H size and both amounts in *why.
bool fits(uint64_t need, int64_t width, int64_t height, std::string* why);

}  // namespace vt::picture_memory
