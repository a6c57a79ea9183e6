// A paint colour: red, green, blue and alpha in 0..1, device RGB, not premultiplied.
#pragma once
#include <cstdint>

namespace vt {

struct Color {
  double r = 0, g = 0, b = 0, a = 1;

  static Color black() { return {0, 0, 0, 1}; }
  static Color white() { return {1, 1, 1, 1}; }
  static Color gray() { return {0.5, 0.5, 0.5, 1}; }  // the standard gray background

  // A component as a byte: round(c * 255) half away from zero, clamped.
  static uint8_t toByte(double c);

  // The four premultiplied bytes in the canvas memory order A, R, G, B.
  void premultipliedARGB(uint8_t out[4]) const;

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace vt
