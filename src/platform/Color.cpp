#include "platform/Color.h"

#include <cmath>

namespace vt {

uint8_t Color::toByte(double c) {
  if (!(c == c)) return 0;                  // NaN: no colour at all
  const double v = std::round(c * 255.0);  // std::round rounds halves away from zero
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void Color::premultipliedARGB(uint8_t out[4]) const {
  const uint8_t alpha = toByte(a);
  out[0] = alpha;
  out[1] = static_cast<uint8_t>((toByte(r) * alpha + 127) / 255);
  out[2] = static_cast<uint8_t>((toByte(g) * alpha + 127) / 255);
  out[3] = static_cast<uint8_t>((toByte(b) * alpha + 127) / 255);
}

}  // namespace vt
