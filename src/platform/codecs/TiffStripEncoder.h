// The TIFF writer's strips, made on the shared pool: each strip's rows as
// R, G, B, A samples (alpha associated, as the buffer is premultiplied), or
// R, G, B for an opaque picture,
// differenced by the horizontal predictor and packed by TIFF's LZW. Strips are
// independent, so they come out the same whichever thread made them.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

namespace vt::codecs::detail {

// LZW the way TIFF codes it: codes of 9 to 12 bits, most significant bit
// first, a Clear code first and whenever the table fills, the code width
// growing one code early, and an End of Information code last.
void lzwEncode(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// Strip s holds rows [s * rowsPerStrip, (s + 1) * rowsPerStrip) of the
// bitmap, the last one what is left, with 4 samples per pixel (R, G, B, A) or
// 3 (R, G, B: the alpha left out). Empty vector when memory runs out.
std::vector<std::vector<uint8_t>> encodeLzwStrips(const Bitmap& bitmap, int rowsPerStrip, int samplesPerPixel = 4);

// The same one strip at a time: how many there are, and strip `strip` into
// `out` (std::bad_alloc when memory runs out).
int lzwStripCount(const Bitmap& bitmap, int rowsPerStrip);
void encodeLzwStrip(const Bitmap& bitmap, int strip, int rowsPerStrip, int samplesPerPixel, std::vector<uint8_t>& out);

}  // namespace vt::codecs::detail
