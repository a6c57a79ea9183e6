/*
 * Runs pixels through lcms2 transforms between two ICC profiles given as bytes. The converting
 * functions ask transformFor for a shared transform from a mutex-guarded cache; a null one means
 * the pair cannot be used, and they leave the pixels alone. The transforms need straight colour
 * while the canvas is premultiplied, so the RGB paths unpremultiply a row, transform it and
 * premultiply it again. CMYK rows hold ink amounts and skip both steps.
 */
#include "platform/ColorProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/Log.h"
#include "platform/filters/ParallelRows.h"

namespace vt::color {

namespace {

// Owns one open lcms2 profile. Empty bytes open the built-in sRGB, so h is null only when lcms2
// fails; copying is barred because two owners would close the same handle.
struct ProfileHandle {
  cmsHPROFILE h = nullptr;
  explicit ProfileHandle(const Profile& icc)
      : h(icc.empty() ? cmsCreate_sRGBProfile()
                      : cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()))) {}
  ~ProfileHandle() {
    if (h) cmsCloseProfile(h);
  }
  ProfileHandle(const ProfileHandle&) = delete;
  ProfileHandle& operator=(const ProfileHandle&) = delete;
};

struct Transform {
  cmsHTRANSFORM h = nullptr;
  ~Transform() {
    if (h) cmsDeleteTransform(h);
  }
};

using TransformKey = std::tuple<Profile, Profile, cmsUInt32Number, cmsUInt32Number>;

// Made once per pair of profiles and layouts. A display session meets a few
// pairs; the cap only guards against a batch of many differently tagged files.
std::shared_ptr<Transform> transformFor(const Profile& from, const Profile& to, cmsUInt32Number inFormat,
                                        cmsUInt32Number outFormat) {
  static std::mutex mutex;
  static std::map<TransformKey, std::shared_ptr<Transform>> cache;
  constexpr size_t kMaxCached = 32;
  TransformKey key{from, to, inFormat, outFormat};
  // Held while the transform is built too, so threads that want the same new pair wait and share
  // one.
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // Both profiles close on return; an lcms2 transform does not need them once it is made.
  ProfileHandle source(from), target(to);
  auto transform = std::make_shared<Transform>();
  // Without the copy flag lcms2 leaves the output's extra channel unwritten. TYPE_ARGB_8 has one
  // extra channel, TYPE_CMYK_8 has none, so only ARGB to ARGB carries alpha across.
  const bool alphaOnBothSides = T_EXTRA(inFormat) > 0 && T_EXTRA(inFormat) == T_EXTRA(outFormat);
  const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE |
                                (alphaOnBothSides ? cmsFLAGS_COPY_ALPHA : 0);
  if (source.h && target.h)
    transform->h = cmsCreateTransform(source.h, inFormat, target.h, outFormat, INTENT_PERCEPTUAL, flags);
  // A failure is cached as null, so an unusable pair is not tried again on each call.
  if (!transform->h) transform.reset();
  if (cache.size() >= kMaxCached) cache.clear();  // holders keep theirs alive
  cache.emplace(std::move(key), transform);
  return transform;
}

// x / 255 rounded to nearest without a division, for x up to 255 * 255. For 200 * 128 = 25600:
// 25728 + 100 = 25828, and 25828 >> 8 = 100.
inline uint8_t div255(uint32_t x) {
  x += 128;
  return static_cast<uint8_t>((x + (x >> 8)) >> 8);
}

// Rounds c * 255 / a to nearest: colour 64 under alpha 128 gives (16320 + 64) / 128 = 128, which
// premultiply turns back into 64. Each byte is read before it is written, so in and out may be the
// same row.
void unpremultiply(const uint8_t* in, uint8_t* out, int width) {
  for (int x = 0; x < width; ++x, in += 4, out += 4) {
    const uint32_t a = in[0];
    out[0] = in[0];
    // Opaque pixels need no change, and alpha 0 would divide by zero; premultiply later sets the
    // colour of those clear pixels to 0.
    if (a == 255 || a == 0) {
      out[1] = in[1], out[2] = in[2], out[3] = in[3];
      continue;
    }
    // A colour byte above its alpha would pass 255, as 120 under alpha 100 gives 306, hence the
    // clamp.
    for (int c = 1; c < 4; ++c) out[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (in[c] * 255 + a / 2) / a));
  }
}

void premultiply(uint8_t* p, int width) {
  for (int x = 0; x < width; ++x, p += 4) {
    const uint32_t a = p[0];
    if (a == 255) continue;
    for (int c = 1; c < 4; ++c) p[c] = div255(p[c] * a);
  }
}

// Works wholly inside out, so argb stays as it was unless both are the same row.
bool convertRowWith(cmsHTRANSFORM transform, const uint8_t* argb, uint8_t* out, int width) {
  unpremultiply(argb, out, width);
  cmsDoTransform(transform, out, out, static_cast<cmsUInt32Number>(width));
  premultiply(out, width);
  return true;
}

Profile readFile(const char* path) {
  Profile bytes;
  FILE* f = std::fopen(path, "rbe");
  if (!f) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

}  // namespace

bool profileReadable(const Profile& icc) {
  // Needed because ProfileHandle opens empty bytes as sRGB, which would count as readable.
  if (icc.empty()) return false;
  ProfileHandle handle(icc);
  return handle.h != nullptr;
}

std::string unreadableProfileNotice(const Profile& icc) {
  if (icc.empty() || profileReadable(icc)) return {};
  return "The picture's colour profile cannot be read; its colours are shown as sRGB.";
}

// Empty bytes report RGB, not 0, since they open as sRGB; the CMYK checks below rely on this.
uint32_t profileColourSpace(const Profile& icc) {
  ProfileHandle handle(icc);
  return handle.h ? static_cast<uint32_t>(cmsGetColorSpace(handle.h)) : 0;
}

namespace {

Profile serialise(cmsHPROFILE profile) {
  Profile out;
  cmsUInt32Number size = 0;
  // The first call, with no buffer, only asks for the size; the second fills the buffer. Any
  // failure gives empty bytes.
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    out.resize(size);
    if (!cmsSaveProfileToMem(profile, out.data(), &size)) out.clear();
  }
  return out;
}

}  // namespace

const Profile& srgbProfile() {
  // lcms2 stamps a new profile with the time it was made: the stamp is set
  // to one fixed date, so every file we tag sRGB carries the same bytes.
  static const Profile bytes = [] {
    cmsHPROFILE made = cmsCreate_sRGBProfile();
    Profile first = serialise(made);
    if (made) cmsCloseProfile(made);
    constexpr size_t kDateOffset = 24, kDateBytes = 12;
    if (first.size() < kDateOffset + kDateBytes) return first;
    static constexpr uint8_t kFixedDate[kDateBytes] = {0x07, 0xd0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};  // 2000-01-01
    std::copy(kFixedDate, kFixedDate + kDateBytes, first.begin() + kDateOffset);
    cmsHPROFILE reread = cmsOpenProfileFromMem(first.data(), static_cast<cmsUInt32Number>(first.size()));
    // The patched bytes go through lcms2 once more; if that fails, they are used as they are.
    Profile stable = serialise(reread);
    if (reread) cmsCloseProfile(reread);
    return stable.empty() ? first : stable;
  }();
  return bytes;
}

bool isSrgb(const Profile& icc) {
  if (icc.empty() || icc == srgbProfile()) return true;
  // The probe below feeds three colour channels, so a CMYK or grey profile must not reach it.
  if (profileColourSpace(icc) != cmsSigRgbData) return false;
  static std::mutex mutex;
  static std::map<Profile, bool> known;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The lock is dropped before the probe, so two threads may both test a new profile; emplace
    // then keeps the first answer.
    if (auto it = known.find(icc); it != known.end()) return it->second;
  }
  // Colorimetrically the same as sRGB: a set of test colours comes back
  // within one level.
  bool same = false;
  if (auto t = transformFor(icc, {}, TYPE_ARGB_8, TYPE_ARGB_8)) {
    static constexpr uint8_t kProbe[] = {255, 0, 0, 0,   255, 255, 0, 0,    255, 0, 255, 0,   255, 0, 0, 255,
                                         255, 128, 128, 128, 255, 255, 255, 255, 255, 30, 200, 90, 255, 250, 20, 140};
    uint8_t out[sizeof kProbe];
    cmsDoTransform(t->h, kProbe, out, sizeof kProbe / 4);
    same = true;
    // A channel of 200 may come back as 199 or 201; 202 makes the profile differ from sRGB.
    for (size_t i = 0; i < sizeof kProbe; ++i) same = same && std::abs(int(out[i]) - int(kProbe[i])) <= 1;
  }
  std::lock_guard<std::mutex> lock(mutex);
  known.emplace(icc, same);
  return same;
}

const Profile& standardCmykProfile() {
  static const Profile bytes = [] {
    // Debian's Ghostscript ships a standard (SWOP-like) CMYK profile.
    for (const char* path : {"/usr/share/color/icc/ghostscript/default_cmyk.icc",
                             "/usr/share/color/icc/ghostscript/ps_cmyk.icc"}) {
      Profile p = readFile(path);
      // A missing file reads as empty, which reports RGB, so the loop moves on to the next path.
      if (profileColourSpace(p) == cmsSigCmykData) return p;
    }
    VT_LOG("no standard CMYK profile found; CMYK pictures use the plain formula");
    return Profile{};
  }();
  return bytes;
}

RowConverter::RowConverter(const Profile& from, const Profile& to) {
  // The pointer shows the raw lcms2 handle but shares ownership of the Transform, so it outlives a
  // clearing of the cache. On failure it stays null, ok() is false and convert() writes nothing.
  if (auto t = transformFor(from, to, TYPE_ARGB_8, TYPE_ARGB_8)) mTransform = std::shared_ptr<void>(t, t->h);
}

RowConverter::~RowConverter() = default;

void RowConverter::convert(const uint8_t* argb, uint8_t* out, int width) const {
  if (mTransform) convertRowWith(static_cast<cmsHTRANSFORM>(mTransform.get()), argb, out, width);
}

// Looks the transform up under the cache lock on each call; for many rows RowConverter does that
// once.
bool convertRgbRow(const uint8_t* argb, uint8_t* out, int width, const Profile& from, const Profile& to) {
  const auto t = transformFor(from, to, TYPE_ARGB_8, TYPE_ARGB_8);
  return t && convertRowWith(t->h, argb, out, width);
}

bool convertRgbRows(Bitmap& bitmap, int first, int last, const Profile& from, const Profile& to) {
  const auto t = transformFor(from, to, TYPE_ARGB_8, TYPE_ARGB_8);
  if (!t) return false;
  for (int y = first; y < last; ++y) convertRowWith(t->h, bitmap.row(y), bitmap.row(y), bitmap.width());
  return true;
}

bool convertRgb(Bitmap& bitmap, const Profile& from, const Profile& to) {
  // Equal bytes need no conversion, so this succeeds even when lcms2 cannot read them.
  if (from == to) return true;
  const auto t = transformFor(from, to, TYPE_ARGB_8, TYPE_ARGB_8);
  if (!t) return false;
  parallelRows(bitmap.height(), int64_t{bitmap.width()} * 8, [&](int first, int last) {
    for (int y = first; y < last; ++y) convertRowWith(t->h, bitmap.row(y), bitmap.row(y), bitmap.width());
  });
  return true;
}

bool convertCmykToSrgb(Bitmap& bitmap, const Profile& cmyk) {
  const Profile& source = cmyk.empty() ? standardCmykProfile() : cmyk;
  // Also catches the case of no standard profile: its empty bytes report RGB.
  if (profileColourSpace(source) != cmsSigCmykData) return false;
  // C,M,Y,K in, X,R,G,B out (the filler byte is then set opaque).
  const auto t = transformFor(source, {}, TYPE_CMYK_8, TYPE_ARGB_8);
  if (!t) return false;
  parallelRows(bitmap.height(), int64_t{bitmap.width()} * 16, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      uint8_t* row = bitmap.row(y);
      // Both layouts take four bytes a pixel, so the row can be converted in place.
      cmsDoTransform(t->h, row, row, static_cast<cmsUInt32Number>(bitmap.width()));
      // Byte 0 held the cyan amount and the transform does not write it, so it would otherwise be
      // taken for alpha.
      for (int x = 0; x < bitmap.width(); ++x) row[4 * x] = 255;
    }
  });
  return true;
}

}  // namespace vt::color
