// EXIF blocks of JPEG files (APP1 "Exif\0\0" segments) read and made with libexif.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vt::codecs::detail {

// The Orientation (1..8) of an APP1 EXIF segment's data; 1 when absent or bad.
int exifOrientation(const uint8_t* app1, size_t size);

// An APP1 EXIF segment's data (from "Exif\0\0" on) with the picture size and
// the UserComment in its ASCII-coded form; empty when libexif fails.
std::vector<uint8_t> makeExifBlock(const std::string& userComment, int width, int height);

}  // namespace vt::codecs::detail
