// The colour profile of the screen: the X server publishes the display's
// profile in the root window's _ICC_PROFILE property (set by the desktop's
// colour manager). Empty when there is none, or not on X11.
#pragma once
#include <cstdint>
#include <vector>

namespace vt {

std::vector<uint8_t> xDisplayProfile();

}  // namespace vt
