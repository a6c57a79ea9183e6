// Colour filters that are affine maps of RGB: hue rotation and the colour
// controls (saturation, brightness, contrast). Several of them compose into one
// map, so a chain of them costs a single pass over the pixels.
#pragma once
#include <array>
#include <memory>

#include "platform/Bitmap.h"

namespace vt {

// Rec. 709 luma weights, the grey that saturation mixes towards.
constexpr double kLumaR = 0.2126, kLumaG = 0.7152, kLumaB = 0.0722;

// c' = m * c + offset for un-premultiplied colour c = (r, g, b) in [0, 1];
// m is row-major. Alpha is never changed.
struct ColorMatrix {
  std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<double, 3> offset{0, 0, 0};
};

// Rotation by `angle` radians about the grey axis (1, 1, 1), by Rodrigues'
// formula with the unit axis k = (1, 1, 1) / sqrt 3:
//   M = cos a * I + sin a * [k]x + (1 - cos a) * k k^T
// Greys stay put; a positive angle turns red towards green (120 degrees takes
// red exactly to green, green to blue, blue to red).
ColorMatrix hueRotation(double angle);

// In this order, with L = 0.2126 r + 0.7152 g + 0.0722 b:
//   saturation s:  c1 = L + s * (c - L)      (0 gives grey, 1 keeps the colour)
//   brightness b:  c2 = c1 + b
//   contrast k:    c3 = (c2 - 0.5) * k + 0.5 (about middle grey)
ColorMatrix colorControls(double saturation, double brightness, double contrast);

// The map that applies `first`, then `second`. No clamping in between, as in
// a floating-point filter chain.
ColorMatrix compose(const ColorMatrix& first, const ColorMatrix& second);

// Applies the map to every pixel of a premultiplied bitmap. Because the map is
// affine, on premultiplied p = a * c it reads p' = m * p + a * offset, which is
// exactly un-premultiply, map, premultiply without the rounding loss at low
// alpha. Results are clamped to [0, a]; alpha is kept. Null when memory runs out.
std::unique_ptr<Bitmap> applyColorMatrix(const BitmapView& src, const ColorMatrix& map);

}  // namespace vt
