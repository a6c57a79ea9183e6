// Pixel words of the canvas buffer, the paint colour as a pixel word, and the
// colour-similarity rule (with the process-wide tolerance) under the fill and the wand.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Geometry.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt {

// True on a little-endian processor, where the alpha byte (first in memory)
// is the least significant byte of a pixel word.
constexpr bool isIntel() { return std::endian::native == std::endian::little; }

// The pixel word at (trunc(x), trunc(y)). Unchecked: the point lies inside the image.
inline uint32_t colorAtPoint(const BitmapView& image, PointF point) {
  return image.word(static_cast<int>(point.x), static_cast<int>(point.y));
}

// The paint colour as a pixel word whose bytes in memory read alpha, red,
// green, blue; each component is round(c * 255), halves away from zero.
uint32_t pixelWordOfColor(const Color& color, bool intel = isIntel());

// The tolerance for a slider value s (a percentage of half the channel range):
// round(s / 100 * 255 * 0.5), so 100 gives 128.
int toleranceFromSlider(double sliderValue);

// The process-wide tolerance: with refresh set it is first recomputed from the
// slider value; otherwise the stored value comes back unchanged. Main thread only.
int tol2(bool refresh, double sliderValue = 0.0);

// True when every byte of a differs from the same byte of b by less than the
// stored tolerance t (b_i - t < a_i < b_i + t). t = 0 matches nothing.
bool compareColor(uint32_t a, uint32_t b);
// The same rule with an explicit tolerance.
bool similarWords(uint32_t a, uint32_t b, int tolerance);

// The similarity rule around one fixed reference word, precomputed as a
// per-byte range so the inner loops test a word with a few instructions.
class ColorWindow {
 public:
  ColorWindow(uint32_t reference, int tolerance);

  bool contains(uint32_t word) const {
#if defined(__SSE2__)
    // (word - low) per byte, wrapping, exceeds the span exactly when outside.
    const __m128i offset = _mm_sub_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), mLowV);
    const __m128i excess = _mm_subs_epu8(offset, mSpanV);
    return (_mm_cvtsi128_si32(excess) | mNone) == 0;
#else
    uint32_t excess = mNone;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint8_t v = static_cast<uint8_t>((word >> shift) - (mLow >> shift));
      excess |= v > static_cast<uint8_t>(mSpan >> shift);
    }
    return excess == 0;
#endif
  }
  bool containsAt(const uint8_t* pixel) const {
    uint32_t word;
    std::memcpy(&word, pixel, 4);
    return contains(word);
  }

  // Which of the kBlockPixels pixels from `pixels` on are inside: bit i for
  // pixel i. Reads 4 * kBlockPixels bytes.
  static constexpr unsigned kBlockPixels = 16;
  unsigned containsBlock(const uint8_t* pixels) const {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto four = [&](int i) {
      const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * i));
      return _mm_cmpeq_epi32(_mm_subs_epu8(_mm_sub_epi8(words, mLow4), mSpan4), zero);
    };
    // All-ones or zero lanes narrow without change: 4 x 32 -> 16 x 8 bits.
    const __m128i low = _mm_packs_epi32(four(0), four(1)), high = _mm_packs_epi32(four(2), four(3));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) & mBlockBits;
#else
    unsigned bits = 0;
    for (unsigned i = 0; i < kBlockPixels; ++i) bits |= unsigned(containsAt(pixels + 4 * i)) << i;
    return bits;
#endif
  }

 private:
  uint32_t mLow = 0;   // per byte: the smallest value inside
  uint32_t mSpan = 0;  // per byte: largest inside minus smallest inside
  int mNone = 0;       // 1 when nothing is inside (tolerance 0 or less)
#if defined(__SSE2__)
  __m128i mLowV, mSpanV;  // the ranges in the lowest word
  __m128i mLow4, mSpan4;  // the ranges in all four words
  unsigned mBlockBits = 0xFFFF;
#endif
};

// Bit i set when byte i of the sixteen at p is 0.
inline unsigned zeroBytesOfBlock(const uint8_t* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
#else
  unsigned bits = 0;
  for (unsigned i = 0; i < 16; ++i) bits |= unsigned(p[i] == 0) << i;
  return bits;
#endif
}

}  // namespace vt
