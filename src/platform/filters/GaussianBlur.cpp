// Gaussian blur in two separable passes per output row: the rows under it are
// combined into one 16-bit row (7 fraction bits), which is then filtered
// across. Kernels are symmetric, so each pair of taps costs one multiply. Very
// large radii use three running-sum box blurs instead.
#include "platform/filters/GaussianBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/filters/ParallelRows.h"
#include "platform/filters/PixelLanes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vt {
namespace {

// Both passes run in unsigned 16-bit lanes: samples are scaled to 7 fraction
// bits, weights are 16-bit fractions of one, and each product keeps its high
// half (one vector instruction for eight samples). Sums stay below 2^15.
constexpr int kWeightBits = 16;
constexpr int kFractionBits = 7;  // of the middle row and of the blurred rows handed out
constexpr int kBlock = 64;        // fixed-length loops the compiler vectorises

// Half of the sampled Gaussian out to 3 sigma: w[0] is the centre, w[k] the
// weight of offsets -k and +k; w[0] + 2 * (w[1] + ...) is one (2^16), but for
// the centre of a tiny radius, which stops one short of it.
std::vector<uint16_t> gaussianHalfKernel(double sigma) {
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> g(radius + 1);
  double sum = 0;
  for (int k = 0; k <= radius; ++k) {
    g[k] = std::exp(-0.5 * k * k / (sigma * sigma));
    sum += k ? 2 * g[k] : g[k];
  }
  constexpr int32_t kOne = 1 << kWeightBits;
  std::vector<int32_t> q(radius + 1);
  int32_t total = 0;
  for (int k = 0; k <= radius; ++k) {
    q[k] = static_cast<int32_t>(std::lround(g[k] / sum * kOne));
    total += k ? 2 * q[k] : q[k];
  }
  q[0] += kOne - total;
  while (q.size() > 1 && q.back() == 0) q.pop_back();
  std::vector<uint16_t> w(q.size());
  for (size_t k = 0; k < q.size(); ++k) w[k] = static_cast<uint16_t>(std::min(q[k], kOne - 1));
  return w;
}

// out[i] = bias + w[0] * taps[r][i] + sum over k of w[k] * (taps[r - k][i] + taps[r + k][i])
// for i in [first, n), the samples first shifted up by Shift bits, each
// product keeping its high 16 bits; bias = (r + 1) / 2, as each kept high
// half rounds down by half a unit on average. All sums wrap at 16 bits like
// the vector lanes below, which compute exactly the same.
template <int Shift, class Sample>
void symmetricFilterScalar(const Sample* const* taps, const uint16_t* w, int radius, int first, int n,
                           uint16_t* out) {
  auto part = [](unsigned sample, uint16_t weight) {
    return static_cast<uint16_t>((uint32_t(uint16_t(sample << Shift)) * weight) >> kWeightBits);
  };
  const uint16_t bias = static_cast<uint16_t>((radius + 1) / 2);
  for (int i = first; i < n; ++i) {
    uint16_t acc = static_cast<uint16_t>(bias + part(taps[radius][i], w[0]));
    for (int k = 1; k <= radius; ++k)
      acc = static_cast<uint16_t>(acc + part(taps[radius - k][i] + taps[radius + k][i], w[k]));
    out[i] = acc;
  }
}

// The same with 16-bit lanes, whole vectors of samples at a time: the sums
// of a group of samples stay in registers across all taps. Written with the
// processor's own instructions, since compilers do not reliably turn the
// nested tap loop into vector code by themselves. Processors without AVX2
// (and other compilers) take the plain loop above.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VT_HAVE_AVX2_KERNELS 1
template <class Sample>
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i loadAvx2(const Sample* p) {
  if constexpr (sizeof(Sample) == 1)
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  else
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <int Shift, class Sample>
[[gnu::target("avx2")]] void symmetricFilterAvx2(const Sample* const* taps, const uint16_t* w, int radius, int n,
                                                 uint16_t* out) {
  constexpr int kLanes = 16, kGroup = 2 * kLanes;
  const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>((radius + 1) / 2));
  int i = 0;
  for (; i + kGroup <= n; i += kGroup) {
    const __m256i w0 = _mm256_set1_epi16(static_cast<int16_t>(w[0]));
    __m256i a0 =
        _mm256_add_epi16(bias, _mm256_mulhi_epu16(_mm256_slli_epi16(loadAvx2(taps[radius] + i), Shift), w0));
    __m256i a1 = _mm256_add_epi16(
        bias, _mm256_mulhi_epu16(_mm256_slli_epi16(loadAvx2(taps[radius] + i + kLanes), Shift), w0));
    for (int k = 1; k <= radius; ++k) {
      const Sample* lo = taps[radius - k] + i;
      const Sample* hi = taps[radius + k] + i;
      const __m256i wk = _mm256_set1_epi16(static_cast<int16_t>(w[k]));
      const __m256i s0 = _mm256_slli_epi16(_mm256_add_epi16(loadAvx2(lo), loadAvx2(hi)), Shift);
      const __m256i s1 = _mm256_slli_epi16(_mm256_add_epi16(loadAvx2(lo + kLanes), loadAvx2(hi + kLanes)), Shift);
      a0 = _mm256_add_epi16(a0, _mm256_mulhi_epu16(s0, wk));
      a1 = _mm256_add_epi16(a1, _mm256_mulhi_epu16(s1, wk));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + kLanes), a1);
  }
  symmetricFilterScalar<Shift>(taps, w, radius, i, n, out);
}
#endif

template <int Shift, class Sample>
void symmetricFilter(const Sample* const* taps, const uint16_t* w, int radius, int n, uint16_t* out) {
#ifdef VT_HAVE_AVX2_KERNELS
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return symmetricFilterAvx2<Shift>(taps, w, radius, n, out);
#endif
  symmetricFilterScalar<Shift>(taps, w, radius, 0, n, out);
}

void filterDown(const uint8_t* const* rows, const uint16_t* w, int radius, int n, uint16_t* out) {
  symmetricFilter<kFractionBits>(rows, w, radius, n, out);
}

void filterAcross(const uint16_t* const* columns, const uint16_t* w, int radius, int n, uint16_t* out) {
  symmetricFilter<0>(columns, w, radius, n, out);
}

// Blurs src row by row and hands each blurred row to finish(y, row), its
// samples A,R,G,B with kFractionBits fraction bits. Rows are independent, so
// two threads share them.
template <class Finish>
void gaussianRows(const BitmapView& src, double sigma, Finish finish) {
  const std::vector<uint16_t> w = gaussianHalfKernel(sigma);
  const int radius = static_cast<int>(w.size()) - 1;
  const int n = 4 * src.width;
  const int last = src.height - 1;
  parallelRows(src.height, 2LL * n * (radius + 1), [&](int begin, int end) {
    std::vector<uint16_t> padded(4 * (static_cast<size_t>(src.width) + 2 * radius));
    std::vector<uint16_t> blurred(n + 16);  // slack for the last group of four
    uint16_t* mid = padded.data() + 4 * radius;
    std::vector<const uint8_t*> rows(2 * radius + 1);
    std::vector<const uint16_t*> columns(2 * radius + 1);
    for (int k = -radius; k <= radius; ++k) columns[radius + k] = mid + 4 * k;
    for (int y = begin; y < end; ++y) {
      for (int k = -radius; k <= radius; ++k) rows[radius + k] = src.row(std::clamp(y + k, 0, last));
      filterDown(rows.data(), w.data(), radius, n, mid);
      for (int p = 1; p <= radius; ++p) {  // repeat the border pixels
        std::memcpy(mid - 4 * p, mid, 4 * sizeof(uint16_t));
        std::memcpy(mid + n - 4 + 4 * p, mid + n - 4, 4 * sizeof(uint16_t));
      }
      filterAcross(columns.data(), w.data(), radius, n, blurred.data());
      finish(y, blurred.data());
    }
  });
}

// Window sums of 8-bit samples stay within 32 bits up to this box radius; by
// then a window is dozens of times any image side.
constexpr int64_t kLargestBox = int64_t{1} << 21;

// Odd widths of three boxes whose variances add up to sigma^2. A box of odd
// width w has variance (w^2 - 1) / 12; m boxes of width lo and 3 - m of lo + 2
// give m (lo^2 - 1) / 12 + (3 - m) (hi^2 - 1) / 12 = sigma^2, solved for m.
std::array<int64_t, 3> boxWidths(double sigma) {
  sigma = std::min(sigma, static_cast<double>(kLargestBox));
  const double ideal = std::sqrt(4 * sigma * sigma + 1);  // sqrt(12 sigma^2 / 3 + 1)
  int64_t lo = static_cast<int64_t>(std::floor(ideal));
  if (lo % 2 == 0) --lo;
  const int64_t hi = lo + 2;
  const double lo2 = double(lo) * lo, hi2 = double(hi) * hi;
  const double m = std::round((12 * sigma * sigma - 3 * (hi2 - 1)) / (lo2 - hi2));
  const int boxesLo = static_cast<int>(std::clamp(m, 0.0, 3.0));
  std::array<int64_t, 3> widths{};
  for (int i = 0; i < 3; ++i) widths[i] = i < boxesLo ? lo : hi;
  return widths;
}

// Sum of at(j) for j in [-radius, radius] with indices clamped to [0, count),
// in O(count) however large the radius.
template <class At>
int32_t clampedWindowSum(int count, int32_t radius, At at) {
  const int32_t inside = std::min(radius, count - 1);
  int32_t sum = (radius + 1) * at(0) + (radius - inside) * at(count - 1);
  for (int j = 1; j <= inside; ++j) sum += at(j);
  return sum;
}

// Box along a row, the four samples of a pixel at once; `wide` holds the row
// widened to 32 bits (4 per pixel), so each step is whole-vector arithmetic.
void boxAcross(const uint8_t* in, uint8_t* out, int width, int32_t radius, std::vector<int32_t>& wide) {
  using namespace lanes;
  const int n = 4 * width;
  wide.resize(n);
  for (int i = 0; i < n; ++i) wide[i] = in[i];
  auto at = [&](int64_t x) {
    Ints v;
    std::memcpy(&v, &wide[4 * std::clamp<int64_t>(x, 0, width - 1)], sizeof v);
    return v;
  };
  Ints sum{};
  for (int c = 0; c < 4; ++c)
    sum[c] = clampedWindowSum(width, radius, [&](int x) -> int32_t { return wide[4 * x + c]; });
  const Floats scale = Floats{} + 1.0f / static_cast<float>(2 * radius + 1);
  for (int x = 0; x < width; ++x) {
    const Ints q = __builtin_convertvector(__builtin_convertvector(sum, Floats) * scale + 0.5f, Ints);
    for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<uint8_t>(q[c]);
    sum += at(int64_t{x} + radius + 1) - at(int64_t{x} - radius);
  }
}

// Box down the columns, for the samples [first, last) of each row.
void boxDown(const BitmapView& in, const BitmapView& out, int32_t radius, int first, int last) {
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  std::vector<int32_t> sums(last - first);
  int32_t* sum = sums.data() - first;
  for (int i = first; i < last; ++i)
    sum[i] = clampedWindowSum(in.height, radius, [&](int y) -> int32_t { return in.row(y)[i]; });
  for (int y = 0; y < in.height; ++y) {
    const uint8_t* enter =
        in.row(static_cast<int>(std::min<int64_t>(int64_t{y} + radius + 1, in.height - 1)));
    const uint8_t* leave = in.row(std::max(y - radius, 0));
    uint8_t* o = out.row(y);
    for (int i = first; i < last; ++i) {
      o[i] = static_cast<uint8_t>(static_cast<float>(sum[i]) * scale + 0.5f);
      sum[i] += enter[i] - leave[i];
    }
  }
}

std::unique_ptr<Bitmap> boxApproximation(const BitmapView& src, double sigma) {
  auto image = Bitmap::create(src.width, src.height);
  auto across = Bitmap::create(src.width, src.height);
  if (!image || !across) return nullptr;
  BitmapView current = src;
  const int n = 4 * src.width;
  for (const int64_t width : boxWidths(sigma)) {
    const auto radius = static_cast<int32_t>(std::min((width - 1) / 2, kLargestBox));
    parallelRows(src.height, 8LL * n, [&](int begin, int end) {
      std::vector<int32_t> wide;
      for (int y = begin; y < end; ++y) boxAcross(current.row(y), across->row(y), src.width, radius, wide);
    });
    // Split by columns: each thread runs its own column sums down the image.
    parallelRows(n, 4LL * src.height,
                 [&](int first, int last) { boxDown(across->view(), image->view(), radius, first, last); });
    current = image->view();
  }
  return image;
}

// Rounds blurred samples back to 8 bits.
void narrowRow(const uint16_t* in, int n, uint8_t* out) {
  constexpr uint16_t kHalf = 1 << (kFractionBits - 1);
  int i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (int j = 0; j < kBlock; ++j) out[i + j] = static_cast<uint8_t>((in[i + j] + kHalf) >> kFractionBits);
  for (; i < n; ++i) out[i] = static_cast<uint8_t>((in[i] + kHalf) >> kFractionBits);
}

// Blurred sample c of four pixels from a row of 16-bit samples.
lanes::Floats blurredSample(const uint16_t* blurred, int c) {
  using namespace lanes;
  // Read as 32-bit words, each word holds two neighbouring samples: (A, R) or
  // (G, B) of one pixel. Pick the words of the wanted pair, then the half.
  const Words first = load(blurred), second = load(blurred + 8);
  const Words pairs = c < 2 ? VT_SHUFFLE(first, second, 0, 2, 4, 6) : VT_SHUFFLE(first, second, 1, 3, 5, 7);
  const bool high = (c % 2 == 1) == kLittleEndian;
  const Words half = high ? pairs >> 16 : pairs & 0xFFFFu;
  return __builtin_convertvector(__builtin_convertvector(half, Ints), Floats) * (1.0f / (1 << kFractionBits));
}

// The unsharp mask on a row: c' = c + k (c - blurred c), clamped to [0, a],
// alpha kept. Rows of blurred samples carry four pixels of slack for the
// last group of four.
void sharpenLanes(const uint8_t* in, const uint16_t* blurred, uint8_t* out, int width, float intensity) {
  using namespace lanes;
  const Floats k = Floats{} + intensity;
  forEachFour(in, out, width, [&](const uint8_t* from, uint8_t* to, int x) {
    const Words pixels = load(from);
    const Floats a = sample(pixels, 0);
    Words result = alphaOnly(pixels);
    for (int c = 1; c < 4; ++c) {
      const Floats p = sample(pixels, c);
      result |= pack(clamp(p + k * (p - blurredSample(blurred + 4 * x, c)), Floats{}, a), c);
    }
    store(to, result);
  });
}

#ifdef VT_HAVE_AVX2_KERNELS
// The same arithmetic, operation for operation, on two pixels' samples at a
// time in eight lanes; a last odd pixel goes through the lanes above.
[[gnu::target("avx2")]] void sharpenAvx2(const uint8_t* in, const uint16_t* blurred, uint8_t* out, int width,
                                         float intensity) {
  const __m256 k = _mm256_set1_ps(intensity), zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f);
  const __m256 fraction = _mm256_set1_ps(1.0f / (1 << kFractionBits));
  const __m256i alphaOfPixel = _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4);
  int x = 0;
  for (; x + 2 <= width; x += 2) {
    const __m256 p = _mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4 * x))));
    const __m256 b = _mm256_mul_ps(
        _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blurred + 4 * x)))),
        fraction);
    const __m256 a = _mm256_permutevar8x32_ps(p, alphaOfPixel);
    __m256 v = _mm256_add_ps(p, _mm256_mul_ps(k, _mm256_sub_ps(p, b)));
    v = _mm256_min_ps(_mm256_max_ps(v, zero), a);
    v = _mm256_blend_ps(v, p, 0x11);  // alpha as it was
    const __m256i rounded = _mm256_cvttps_epi32(_mm256_add_ps(v, half));
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(rounded), _mm256_extracti128_si256(rounded, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(words, words));
  }
  if (x < width) sharpenLanes(in + 4 * x, blurred + 4 * x, out + 4 * x, width - x, intensity);
}
#endif

void sharpenPixels(const uint8_t* in, const uint16_t* blurred, uint8_t* out, int width, float intensity) {
#ifdef VT_HAVE_AVX2_KERNELS
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return sharpenAvx2(in, blurred, out, width, intensity);
#endif
  sharpenLanes(in, blurred, out, width, intensity);
}

}  // namespace

std::unique_ptr<Bitmap> gaussianBlur(const BitmapView& src, double radius) {
  if (src.empty()) return nullptr;
  if (!(radius > 0)) {
    auto copy = Bitmap::create(src.width, src.height);
    if (copy)
      for (int y = 0; y < src.height; ++y) std::memcpy(copy->row(y), src.row(y), 4 * size_t(src.width));
    return copy;
  }
  if (radius > kExactGaussianLimit) return boxApproximation(src, radius);
  auto dst = Bitmap::create(src.width, src.height);
  if (!dst) return nullptr;
  const BitmapView out = dst->view();
  const int n = 4 * src.width;
  gaussianRows(src, radius, [out, n](int y, const uint16_t* blurred) { narrowRow(blurred, n, out.row(y)); });
  return dst;
}

std::unique_ptr<Bitmap> unsharpMask(const BitmapView& src, double radius, double intensity) {
  if (src.empty()) return nullptr;
  if (!(radius > 0)) return gaussianBlur(src, 0);  // nothing to sharpen against: a copy
  auto dst = Bitmap::create(src.width, src.height);
  if (!dst) return nullptr;
  const BitmapView out = dst->view();
  const float k = static_cast<float>(intensity);
  auto sharpenRow = [out, k, width = src.width, in = src](int y, const uint16_t* blurred) {
    sharpenPixels(in.row(y), blurred, out.row(y), width, k);
  };
  if (radius <= kExactGaussianLimit) {
    gaussianRows(src, radius, sharpenRow);
    return dst;
  }
  auto blurredImage = gaussianBlur(src, radius);
  if (!blurredImage) return nullptr;
  std::vector<uint16_t> row(4 * static_cast<size_t>(src.width) + 16);
  for (int y = 0; y < src.height; ++y) {
    for (int i = 0; i < 4 * src.width; ++i)
      row[i] = static_cast<uint16_t>(blurredImage->row(y)[i] << kFractionBits);
    sharpenRow(y, row.data());
  }
  return dst;
}

}  // namespace vt
