// Colour conversions between ICC profiles through Little CMS 2. A profile is
// passed around as the bytes a file embeds; empty bytes mean sRGB. Transforms
// are made once per pair of profiles and pixel layout and shared by every
// thread (they are built without lcms2's one-pixel cache, so using one from
// several threads at once is safe).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace vt::color {

using Profile = std::vector<uint8_t>;

// True when lcms2 can parse the bytes as an ICC profile.
bool profileReadable(const Profile& icc);

// Empty when the profile is readable; else the notice for the status bar.
// The picture is then treated as untagged.
std::string unreadableProfileNotice(const Profile& icc);

// The colour space of a readable profile: 'RGB ', 'CMYK', 'GRAY' ... as the
// profile's four-letter code; 0 when unreadable.
uint32_t profileColourSpace(const Profile& icc);
inline constexpr uint32_t kRgbSpace = 0x52474220;   // 'RGB '
inline constexpr uint32_t kCmykSpace = 0x434D594B;  // 'CMYK'
inline constexpr uint32_t kGreySpace = 0x47524159;  // 'GRAY'


// lcms2's built-in sRGB profile, serialised: what `--srgb` embeds.
const Profile& srgbProfile();

// True for empty bytes and for a profile that describes sRGB itself (same
// colourants and curves as lcms2's sRGB), so no conversion is needed.
bool isSrgb(const Profile& icc);

// The CMYK profile used for CMYK pictures that embed none: a standard one
// from the system's colour folders. Empty when none is installed.
const Profile& standardCmykProfile();

// Converts premultiplied A,R,G,B pixels (the canvas layout) from one RGB
// profile to another in place, rows [first, last) of the bitmap, with the
// perceptual intent and black point compensation. Alpha is kept. False when
// either profile cannot be used (nothing is changed then).
bool convertRgbRows(Bitmap& bitmap, int first, int last, const Profile& from, const Profile& to);

// The whole bitmap, split over the shared worker pool.
bool convertRgb(Bitmap& bitmap, const Profile& from, const Profile& to);

// Converts a row of premultiplied A,R,G,B pixels from `from` to `to` into
// `out` (same layout); used by the display copy. False as above.
bool convertRgbRow(const uint8_t* argb, uint8_t* out, int width, const Profile& from, const Profile& to);

// A conversion of premultiplied A,R,G,B rows from one RGB profile to
// another, made once and used for many rows from any thread.
class RowConverter {
 public:
  RowConverter(const Profile& from, const Profile& to);
  ~RowConverter();
  bool ok() const { return mTransform != nullptr; }
  // in and out may be the same row.
  void convert(const uint8_t* argb, uint8_t* out, int width) const;

 private:
  std::shared_ptr<void> mTransform;
};

// Converts CMYK pixels stored as C,M,Y,K ink amounts (0 = no ink) in the
// bitmap's four bytes into opaque A,R,G,B in sRGB, through `cmyk` (the
// standard CMYK profile when empty). False when no CMYK profile can be used.
bool convertCmykToSrgb(Bitmap& bitmap, const Profile& cmyk);

}  // namespace vt::color
