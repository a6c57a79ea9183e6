// The colour file of an undo snapshot: a JPEG of the colour samples exactly as
// the buffer stores them (premultiplied, so the image over black), and its
// reader back into the colour bytes of a new buffer.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "platform/Bitmap.h"

namespace vt {

inline constexpr int kSnapshotJpegQuality = 70;

// Encodes every pixel's R,G,B bytes at quality 70, no EXIF; the alpha bytes
// are skipped and the buffer is only read. False with the reason in *error
// when the encoder or the file fails.
bool writeSnapshotJpeg(BitmapView pixels, std::FILE* out, std::string* error = nullptr);

// The pixel size a snapshot JPEG declares; false when its header is unreadable.
bool readSnapshotJpegSize(const uint8_t* bytes, size_t size, int* width, int* height,
                          std::string* error = nullptr);

// Decodes a snapshot JPEG into `into`, which must have the declared size:
// colour from the file, alpha 255. False with the reason in *error for a
// stream that is not a complete, clean JPEG (the buffer may then be partly
// written).
bool decodeSnapshotJpeg(const uint8_t* bytes, size_t size, Bitmap& into, std::string* error = nullptr);

// Both in one: a new buffer of the stored size, or null.
std::unique_ptr<Bitmap> readSnapshotJpeg(const uint8_t* bytes, size_t size, std::string* error = nullptr);

}  // namespace vt
