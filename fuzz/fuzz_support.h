// Shared by the fuzz targets: how a broken promise is reported, and the
// promise every picture handed to the editor keeps.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "platform/Bitmap.h"

namespace vt::fuzz {

[[noreturn]] inline void fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

// The canvas layout, and premultiplied colour that never exceeds its alpha.
inline void checkPicture(const char* target, const Bitmap& b) {
  if (b.width() <= 0 || b.height() <= 0 || b.width() > kMaxImageSide || b.height() > kMaxImageSide)
    fail(target, "a picture has an impossible size");
  if (b.rowBytes() != rowBytesForWidth(b.width())) fail(target, "the row length is not the canvas layout's");
  for (int y = 0; y < b.height(); ++y) {
    const uint8_t* p = b.row(y);
    for (int x = 0; x < b.width(); ++x, p += 4)
      if (p[1] > p[0] || p[2] > p[0] || p[3] > p[0]) fail(target, "a colour sample exceeds its alpha");
  }
}

}  // namespace vt::fuzz
