// EXIF blocks as the newer containers store them (WebP chunks, HEIF items,
// JPEG XL boxes), brought to the one form the document keeps: the bare
// TIFF structure.
#include <cstring>

#include "platform/codecs/CodecsInternal.h"
#include "platform/codecs/JpegExif.h"

namespace vt::codecs::detail {

namespace {

bool startsTiffHeader(const uint8_t* p, size_t left) {
  return left >= 4 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0);
}

}  // namespace

std::vector<uint8_t> exifFromContainer(const uint8_t* data, size_t size, bool offsetPrefixed) {
  size_t start = 0;
  if (offsetPrefixed && size >= 4) {
    const uint32_t offset = be32(data);
    if (offset <= size - 4 && startsTiffHeader(data + 4 + offset, size - 4 - offset)) start = 4 + offset;
  }
  if (start == 0 && size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) start = 6;
  // Writers disagree about the prefix; the TIFF header tells where it ends.
  if (start == 0 && !startsTiffHeader(data, size))
    for (size_t i = 0; i + 4 <= size && i < 16; ++i)
      if (startsTiffHeader(data + i, size - i)) {
        start = i;
        break;
      }
  if (!startsTiffHeader(data + start, size - start)) return {};
  return std::vector<uint8_t>(data + start, data + size);
}

int exifBlockOrientation(const std::vector<uint8_t>& exif) {
  if (exif.empty()) return 1;
  std::vector<uint8_t> app1(6 + exif.size());
  std::memcpy(app1.data(), "Exif\0\0", 6);
  std::memcpy(app1.data() + 6, exif.data(), exif.size());
  return exifOrientation(app1.data(), app1.size());
}

}  // namespace vt::codecs::detail
