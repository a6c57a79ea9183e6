// Hue rotation and colour controls as affine colour maps, and the one pass
// that applies such a map to a premultiplied bitmap.
#include "platform/filters/ColorMatrix.h"

#include <algorithm>
#include <cmath>

#include "platform/filters/ParallelRows.h"
#include "platform/filters/PixelLanes.h"

namespace vt {

ColorMatrix hueRotation(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double t = (1 - c) / 3;         // (1 - cos a) * k_i * k_j with k_i = 1 / sqrt 3
  const double u = s / std::sqrt(3.0);  // sin a * k_i
  ColorMatrix map;
  map.m = {c + t, t - u, t + u,   // red out
           t + u, c + t, t - u,   // green out
           t - u, t + u, c + t};  // blue out
  return map;
}

ColorMatrix colorControls(double saturation, double brightness, double contrast) {
  // Saturation: row i is (1 - s) * luma + s * e_i. Brightness and contrast
  // are then c3 = k * (S c + b) + 0.5 * (1 - k).
  const double luma[3] = {kLumaR, kLumaG, kLumaB};
  ColorMatrix map;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      map.m[3 * i + j] = contrast * ((1 - saturation) * luma[j] + (i == j ? saturation : 0.0));
    map.offset[i] = contrast * brightness + 0.5 * (1 - contrast);
  }
  return map;
}

ColorMatrix compose(const ColorMatrix& first, const ColorMatrix& second) {
  // second(first(c)) = B (A c + a) + b = (B A) c + (B a + b)
  ColorMatrix map;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += second.m[3 * i + k] * first.m[3 * k + j];
      map.m[3 * i + j] = sum;
    }
    double off = second.offset[i];
    for (int k = 0; k < 3; ++k) off += second.m[3 * i + k] * first.offset[k];
    map.offset[i] = off;
  }
  return map;
}

std::unique_ptr<Bitmap> applyColorMatrix(const BitmapView& src, const ColorMatrix& map) {
  using namespace lanes;
  if (src.empty()) return nullptr;
  auto dst = Bitmap::create(src.width, src.height);
  if (!dst) return nullptr;
  // Output sample i = m_i0 r + m_i1 g + m_i2 b + t_i a: with 8-bit samples
  // p = 255 * alpha * c, the offset term 255 * alpha * t is simply the 8-bit
  // alpha times t.
  struct Coefficients {
    Floats r, g, b, a;
  };
  Coefficients rows[3];
  for (int i = 0; i < 3; ++i) {
    auto splat = [](double v) { return Floats{} + static_cast<float>(v); };
    rows[i] = {splat(map.m[3 * i]), splat(map.m[3 * i + 1]), splat(map.m[3 * i + 2]), splat(map.offset[i])};
  }
  const BitmapView out = dst->view();
  parallelRows(src.height, 16LL * src.width, [&, rows](int begin, int end) {
    auto kernel = [&](const uint8_t* in, uint8_t* o, int) {
      const Words pixels = load(in);
      const Floats a = sample(pixels, 0), r = sample(pixels, 1), g = sample(pixels, 2), b = sample(pixels, 3);
      auto mapped = [&](const Coefficients& k) {
        return clamp(k.r * r + k.g * g + k.b * b + k.a * a, Floats{}, a);
      };
      store(o, alphaOnly(pixels) | pack(mapped(rows[0]), 1) | pack(mapped(rows[1]), 2) |
                   pack(mapped(rows[2]), 3));
    };
    for (int y = begin; y < end; ++y) forEachFour(src.row(y), out.row(y), src.width, kernel);
  });
  return dst;
}

}  // namespace vt
