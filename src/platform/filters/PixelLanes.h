// Small vector helpers for the pixel loops, on the compiler's generic vector
// types (SSE2 or NEON code): a row read as 32-bit pixel words, four pixels to a
// vector, split into one float vector per sample (A, R, G or B) and packed back;
// lane shuffles; and building a hot loop twice, for AVX2 and the baseline.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace vt::lanes {

using Words = uint32_t __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
using Floats = float __attribute__((vector_size(16)));

#if defined(__clang__)
#define VT_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define VT_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, ::vt::lanes::Words{__VA_ARGS__})
#endif

// Marks a hot loop function to be built twice, for AVX2 and for the baseline,
// the loader picking the one the processor runs (GCC on x86-64 Linux; elsewhere
// the one baseline build). Helpers it calls must be always_inline to share in it.
// Not under the sanitizers: the loader runs the picking code before their
// run-time is ready, and ThreadSanitizer crashes on it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define VT_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VT_AVX2_CLONES
#endif

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Bit position of sample c (0 alpha, 1 red, 2 green, 3 blue) in a pixel word
// read natively: memory order is A, R, G, B.
constexpr int sampleShift(int c) { return kLittleEndian ? 8 * c : 24 - 8 * c; }

inline Words load(const void* p) {
  Words w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
inline void store(void* p, Words w) { std::memcpy(p, &w, sizeof w); }

inline Floats sample(Words pixels, int c) {
  return __builtin_convertvector(__builtin_convertvector((pixels >> sampleShift(c)) & 0xFFu, Ints), Floats);
}

// v must already lie in [0, 255]; rounds to the nearest and moves the sample
// into its place in the word.
inline Words pack(Floats v, int c) {
  return __builtin_convertvector(__builtin_convertvector(v + 0.5f, Ints), Words) << sampleShift(c);
}

inline Floats clamp(Floats v, Floats lo, Floats hi) {
  v = v < lo ? lo : v;
  return v > hi ? hi : v;
}

inline Words alphaOnly(Words pixels) { return pixels & (0xFFu << sampleShift(0)); }

// Runs kernel(in, out, x) on each group of four pixels of a row, x the index
// of the group's first pixel and in, out pointing at it. The last, partial
// group runs on zero-padded copies, so the kernel always reads and writes
// four whole pixels.
template <class Kernel>
void forEachFour(const uint8_t* in, uint8_t* out, int width, Kernel kernel) {
  const int whole = width & ~3;
  for (int x = 0; x < whole; x += 4) kernel(in + 4 * x, out + 4 * x, x);
  if (whole == width) return;
  uint8_t inTail[16] = {}, outTail[16];
  const size_t bytes = 4 * static_cast<size_t>(width - whole);
  std::memcpy(inTail, in + 4 * whole, bytes);
  kernel(inTail, outTail, whole);
  std::memcpy(out + 4 * whole, outTail, bytes);
}

}  // namespace vt::lanes
