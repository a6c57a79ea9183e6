// Hue rotation and colour controls as affine colour maps, and the one pass
// that applies such a map to a premultiplied bitmap.
#include "platform/filters/ColorMatrix.h"

#include <algorithm>
#include <cmath>

#include "platform/filters/ParallelRows.h"
#include "platform/filters/PixelLanes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace {

// Output sample i = m_i0 r + m_i1 g + m_i2 b + t_i a: with 8-bit samples
// p = 255 * alpha * c, the offset term 255 * alpha * t is simply the 8-bit
// alpha times t. Coefficients in single precision, row by output sample.
struct Coefficients {
  float r, g, b, a;
};
using MapRows = std::array<Coefficients, 3>;

MapRows mapRows(const ColorMatrix& map) {
  MapRows rows;
  for (int i = 0; i < 3; ++i)
    rows[i] = {static_cast<float>(map.m[3 * i]), static_cast<float>(map.m[3 * i + 1]),
               static_cast<float>(map.m[3 * i + 2]), static_cast<float>(map.offset[i])};
  return rows;
}

// Four pixels at a time in the generic vector lanes.
void mapRowLanes(const uint8_t* in, uint8_t* out, int width, const MapRows& rows) {
  using namespace lanes;
  auto splat = [](float v) { return Floats{} + v; };
  forEachFour(in, out, width, [&](const uint8_t* from, uint8_t* to, int) {
    const Words pixels = load(from);
    const Floats a = sample(pixels, 0), r = sample(pixels, 1), g = sample(pixels, 2), b = sample(pixels, 3);
    auto mapped = [&](const Coefficients& k) {
      return clamp(splat(k.r) * r + splat(k.g) * g + splat(k.b) * b + splat(k.a) * a, Floats{}, a);
    };
    store(to, alphaOnly(pixels) | pack(mapped(rows[0]), 1) | pack(mapped(rows[1]), 2) | pack(mapped(rows[2]), 3));
  });
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VT_HAVE_AVX2_MAP 1
// The same arithmetic, operation for operation, eight pixels at a time; the
// leftover pixels go through the lanes above.
[[gnu::target("avx2")]] void mapRowAvx2(const uint8_t* in, uint8_t* out, int width, const MapRows& rows) {
  static_assert(lanes::kLittleEndian);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256 zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x));
    const __m256 a = _mm256_cvtepi32_ps(_mm256_and_si256(pixels, byte));
    const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 8), byte));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 16), byte));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_srli_epi32(pixels, 24));
    __m256i result = _mm256_and_si256(pixels, byte);
    for (int c = 0; c < 3; ++c) {
      const Coefficients& k = rows[c];
      __m256 v = _mm256_mul_ps(_mm256_set1_ps(k.r), r);
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(k.g), g));
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(k.b), b));
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(k.a), a));
      v = _mm256_min_ps(_mm256_max_ps(v, zero), a);
      const __m256i rounded = _mm256_cvttps_epi32(_mm256_add_ps(v, half));
      result = _mm256_or_si256(result, _mm256_slli_epi32(rounded, 8 * (c + 1)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), result);
  }
  if (x < width) mapRowLanes(in + 4 * x, out + 4 * x, width - x, rows);
}
#endif

void mapRow(const uint8_t* in, uint8_t* out, int width, const MapRows& rows) {
#ifdef VT_HAVE_AVX2_MAP
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return mapRowAvx2(in, out, width, rows);
#endif
  mapRowLanes(in, out, width, rows);
}

}  // namespace

std::unique_ptr<Bitmap> applyColorMatrix(const BitmapView& src, const ColorMatrix& map) {
  if (src.empty()) return nullptr;
  auto dst = Bitmap::create(src.width, src.height);
  if (!dst) return nullptr;
  const MapRows rows = mapRows(map);
  const BitmapView out = dst->view();
  parallelRows(src.height, 16LL * src.width, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) mapRow(src.row(y), out.row(y), src.width, rows);
  });
  return dst;
}

}  // namespace vt
