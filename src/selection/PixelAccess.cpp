// Colour packing, the slider-to-tolerance rule and the similarity tests.
#include "selection/PixelAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vt {

namespace {

// Read by every comparison between two refreshes; main thread only.
int gTolerance = 0;

}  // namespace

uint32_t pixelWordOfColor(const Color& color, bool intel) {
  const uint32_t r = Color::toByte(color.r), g = Color::toByte(color.g);
  const uint32_t b = Color::toByte(color.b), a = Color::toByte(color.a);
  if (intel) return b << 24 | g << 16 | r << 8 | a;
  return a << 24 | r << 16 | g << 8 | b;
}

int toleranceFromSlider(double sliderValue) {
  const double t = std::round(sliderValue / 100.0 * 255.0 * 0.5);
  // Beyond +-256 every pair matches (or none does); the clamp keeps the
  // conversion defined for any slider value.
  if (!(t > -256.0)) return -256;
  if (t > 256.0) return 256;
  return static_cast<int>(t);
}

int tol2(bool refresh, double sliderValue) {
  if (refresh) gTolerance = toleranceFromSlider(sliderValue);
  return gTolerance;
}

bool similarWords(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int ai = static_cast<int>((a >> shift) & 0xFF), bi = static_cast<int>((b >> shift) & 0xFF);
    if (!(bi - tolerance < ai && ai < bi + tolerance)) return false;
  }
  return true;
}

bool compareColor(uint32_t a, uint32_t b) { return similarWords(a, b, tol2(false)); }

ColorWindow::ColorWindow(uint32_t reference, int tolerance) {
  // A byte v is inside when |v - ref| <= tolerance - 1.
  const int reach = std::min(tolerance - 1, 255);
  mNone = reach < 0 ? 1 : 0;
  for (int shift = 0; shift < 32 && !mNone; shift += 8) {
    const int ref = static_cast<int>((reference >> shift) & 0xFF);
    const int low = std::max(ref - reach, 0), high = std::min(ref + reach, 255);
    mLow |= static_cast<uint32_t>(low) << shift;
    mSpan |= static_cast<uint32_t>(high - low) << shift;
  }
#if defined(__SSE2__)
  mLowV = _mm_cvtsi32_si128(static_cast<int>(mLow));
  mSpanV = _mm_cvtsi32_si128(static_cast<int>(mSpan));
  mLow4 = _mm_set1_epi32(static_cast<int>(mLow));
  mSpan4 = _mm_set1_epi32(static_cast<int>(mSpan));
  mBlockBits = mNone ? 0 : 0xFFFF;
#endif
}

}  // namespace vt
