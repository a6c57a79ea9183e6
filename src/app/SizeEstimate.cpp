#include "app/SizeEstimate.h"

#include <cmath>

namespace vt {

QString sizeEstimateText(int width, int height) {
  // The pixel count is formed in single precision, the rest in double.
  const float pixels = float(width) * float(height);
  const double kb = double(pixels) * 4.0 * 0.0009765625;
  if (kb > 2000.0) return QString("%1 MB").arg(int(std::round(kb * 0.0009765625)));
  return QString("%1 KB").arg(int(std::round(kb)));
}

}  // namespace vt
