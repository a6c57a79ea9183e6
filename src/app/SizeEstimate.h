// The uncompressed size of an image as the New and Resize dialogs show it.
#pragma once
#include <QString>

namespace vt {

// Four bytes per pixel in kilobytes of 1024 bytes; above 2000 KB in MB.
QString sizeEstimateText(int width, int height);

}  // namespace vt
