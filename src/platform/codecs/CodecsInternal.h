// Pieces shared by the codec files: the per-format entry points behind
// decodeMemory, the pixel arithmetic every reader and writer uses, and the
// whole-file write with its error reason.
#pragma once
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codecs/Codecs.h"

namespace vt::codecs::detail {

// What a format reader hands back: the upright-to-be pixels as stored, and the
// EXIF/TIFF orientation (1..8) still to be applied.
struct RawDecode {
  std::unique_ptr<Bitmap> bitmap;
  int orientation = 1;
  std::string error;
  bool damaged = false;  // pixels the data did not reach are filled in
  std::string damage;    // what was wrong, when damaged
  int bitsPerChannel = 8;            // as the file stores its samples
  std::vector<uint8_t> iccProfile;   // for readers that find the profile themselves
  PictureMetadata metadata;          // likewise for metadata; empty: read by the shared reader
  std::string notice;                // for the status bar
  bool cmykInk = false;  // the pixels hold C,M,Y,K ink amounts (0 = none), still to be made RGB
};

// The plain formula for C,M,Y,K ink amounts into opaque A,R,G,B, for when no
// CMYK profile can be used.
void inkToArgb(Bitmap& bitmap);

// With allowDamaged, a damaged JPEG gives what can be read of it, marked
// damaged; without, it is refused.
// minWidth x minHeight (upright; 0: natural size) allows a decode at a reduced scale.
RawDecode decodeJpeg(const uint8_t* bytes, size_t size, bool allowDamaged, int minWidth = 0, int minHeight = 0);
RawDecode decodePng(const uint8_t* bytes, size_t size);
// The same from an open file of `size` bytes, read as libpng needs it.
RawDecode decodePngFile(int fd, uint64_t size);
RawDecode decodeTiff(const uint8_t* bytes, size_t size);
// The same from an open file of `size` bytes, read strip by strip as it
// decodes, so the file is never held in memory beside the picture.
RawDecode decodeTiffFile(int fd, uint64_t size);
RawDecode decodePsd(const uint8_t* bytes, size_t size);
// HEIF (HEVC) and AVIF through libheif: the primary image, upright, with its
// alpha. WebP through libwebp: a still picture, or an animation's first frame.
// JPEG XL through libjxl: the first frame, upright.
RawDecode decodeHeif(const uint8_t* bytes, size_t size);
RawDecode decodeWebp(const uint8_t* bytes, size_t size);
RawDecode decodeJxl(const uint8_t* bytes, size_t size);

// Header-only size reads, as stored (before orientation); orientation 1..8 too.
bool jpegDimensions(const std::string& path, int* width, int* height, int* orientation);
bool tiffDimensions(const std::string& path, int* width, int* height, int* orientation);
bool pngDimensions(const uint8_t* bytes, size_t size, int* width, int* height);
bool psdDimensions(const uint8_t* bytes, size_t size, int* width, int* height);
// These two give the size already upright (their libraries apply the turn).
bool heifDimensions(const std::string& path, int* width, int* height);
bool jxlDimensions(const std::string& path, int* width, int* height);
bool webpDimensions(const std::string& path, int* width, int* height, int* orientation);

// The Orientation (1..8) of a TIFF-structured EXIF block; 1 when absent or bad.
int exifBlockOrientation(const std::vector<uint8_t>& exif);

// A TIFF-structured EXIF block from a container's EXIF item, which may lead
// with "Exif\0\0" (WebP writers differ) or a 4-byte offset to the TIFF
// header (HEIF, JPEG XL). Empty when no TIFF header is found.
std::vector<uint8_t> exifFromContainer(const uint8_t* data, size_t size, bool offsetPrefixed);

// 16-bit-per-pixel samples of `bits` significant bits brought to 8, rounded:
// round(v * 255 / (2^bits - 1)).
inline uint8_t depthTo8(uint32_t v, int bits) {
  const uint32_t max = (1u << bits) - 1;
  return static_cast<uint8_t>((std::min(v, max) * 255 + max / 2) / max);
}

// The cancel flag of the decode running on this thread (decodeMemory sets
// it): readers call decodeCancelled() between rows, and hand
// decodeCancelFlag() to the pool threads they start.
const std::atomic<bool>* decodeCancelFlag();
inline bool decodeCancelled(const std::atomic<bool>* flag = decodeCancelFlag()) {
  return flag && flag->load(std::memory_order_relaxed);
}

// bitmapSizeAllowed for the picture a reader is about to allocate, counting
// the file it decodes from, which stays in memory meanwhile, and the upright
// copy an orientation that swaps the sides needs (declared below).
bool pictureSizeAllowed(int64_t width, int64_t height, std::string* why, int orientation = 1);

class ByteSink;

// TIFF: LZW with the horizontal predictor, RGB or RGBA (associated alpha),
// strips written into the sink in order as they are encoded. False with the
// reason.
bool encodeTiffTo(const Bitmap& bitmap, ByteSink& sink, std::string* error);

// A marker segment a JPEG carries before its frame: APPn or COM, its data
// without the marker and length.
struct JpegSegment {
  int marker = 0;  // 0xe0 .. 0xef, 0xfe
  std::vector<uint8_t> data;
};

// JPEG at `quality`, written into the sink band by band as encoded. With
// `segments`, they follow SOI in place of the JFIF segment (which a caller
// that wants it puts among them). False with the reason.
bool encodeJpegTo(const Bitmap& bitmap, int quality, const std::vector<JpegSegment>* segments, ByteSink& sink,
                  std::string* error);

// The JPEG encoder's parallel path: rows in bands of bandRows (a multiple of
// 16), each encoded on its own, joined into one scan by restart markers.
// `exif` (an APP1 payload, may be empty) goes first. False with the reason.
bool encodeJpegInBands(const Bitmap& bitmap, int quality, const std::vector<uint8_t>& exif, int bandRows,
                       std::vector<uint8_t>* out, std::string* error);

// Turns the stored pixels upright for an EXIF orientation 2..8; 1 and
// unknown values leave the bitmap as it is. Null with *error when the rotated
// copy cannot be allocated.
std::unique_ptr<Bitmap> applyOrientation(std::unique_ptr<Bitmap> bitmap, int orientation, std::string* error);

// True when the orientation swaps width and height (5..8).
inline bool orientationTransposes(int orientation) { return orientation >= 5 && orientation <= 8; }

// round(x / 255) for 0 <= x <= 255 * 255, exactly, without a division.
inline uint32_t div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// round(c * a / 255): premultiplying one colour sample.
inline uint8_t premultiply(uint32_t c, uint32_t a) { return static_cast<uint8_t>(div255(c * a)); }

// round(v / 257): a 16-bit sample brought to 8 bits.
inline uint8_t to8bit(uint32_t v) { return static_cast<uint8_t>((v + 128) / 257); }

// The usual CMYK to RGB: (255 - C) * (255 - K) / 255, rounded; `c` and `k`
// here are already the inverted ink values 255 - C and 255 - K.
inline uint8_t fromInvertedInk(uint32_t c, uint32_t k) { return static_cast<uint8_t>(div255(c * k)); }

// Premultiplies one row of unassociated A,R,G,B pixels in place.
void premultiplyRow(uint8_t* argb, int width);

// True when every pixel's alpha is 255: such a picture is written without
// an alpha channel. Scanned on the pool.
bool everyPixelOpaque(const Bitmap& bitmap);

// The table behind un-premultiplying: unpremultiplyTable()[a * 256 + c] is
// round(c * 255 / a), at most 255 (0 for a = 0).
const uint8_t* unpremultiplyTable();

// Writes the whole block to path (created or truncated). False with the
// reason (strerror text) in *error.
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// Big-endian reads for the header parsers.
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

}  // namespace vt::codecs::detail
