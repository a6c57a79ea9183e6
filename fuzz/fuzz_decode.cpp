// Fuzzes one picture format through decodeMemory, the canvas's one way in.
// Built once per format (VT_FUZZ_KIND); inputs of another kind are turned
// away so that each target stays on its own reader. VT_FUZZ_ALLOW_DAMAGED
// builds the lenient reading of damaged pictures the editor's open uses.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/codecs/Codecs.h"

namespace {

using vt::codecs::FileKind;

constexpr FileKind kKind = FileKind::VT_FUZZ_KIND;
// HEIF and AVIF share one reader, and one target.
#ifdef VT_FUZZ_ALSO_KIND
constexpr FileKind kAlsoKind = FileKind::VT_FUZZ_ALSO_KIND;
#else
constexpr FileKind kAlsoKind = kKind;
#endif
#ifdef VT_FUZZ_ALLOW_DAMAGED
constexpr bool kAllowDamaged = true;
#else
constexpr bool kAllowDamaged = false;
#endif

// Pictures at most this large are also written back as TIFF and read again.
constexpr int64_t kRoundTripPixels = 1 << 16;

[[noreturn]] void fail(const char* what) { vt::fuzz::fail("fuzz_decode", what); }

// Our TIFF keeps premultiplied samples exactly, so a small picture must come
// back from it unchanged.
void checkTiffRoundTrip(const vt::Bitmap& b) {
  if (int64_t(b.width()) * b.height() > kRoundTripPixels) return;
  const std::vector<uint8_t> tiff = vt::codecs::encodeTiff(b);
  if (tiff.empty()) fail("the TIFF writer refused a decoded picture");
  const vt::codecs::DecodeResult again = vt::codecs::decodeMemory(tiff.data(), tiff.size());
  if (!again.ok()) fail("our own TIFF cannot be read back");
  if (again.bitmap->width() != b.width() || again.bitmap->height() != b.height()) fail("the TIFF changed the size");
  for (int y = 0; y < b.height(); ++y)
    if (std::memcmp(again.bitmap->row(y), b.row(y), size_t(4) * b.width()) != 0) fail("the TIFF changed pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FileKind sniffed = vt::codecs::sniffKind(data, size);
  if (sniffed != kKind && sniffed != kAlsoKind) return -1;  // not for this target
  const vt::codecs::DecodeResult result = vt::codecs::decodeMemory(data, size, {kAllowDamaged});
  if (result.kind != sniffed) fail("decodeMemory took the input for another kind");
  if (!result.ok()) {
    if (result.error.empty()) fail("a failed decode gave no reason");
    return 0;
  }
  if (result.damaged && (!kAllowDamaged || result.damage.empty())) fail("a damaged picture came back unasked or unexplained");
  vt::fuzz::checkPicture("fuzz_decode", *result.bitmap);
  checkTiffRoundTrip(*result.bitmap);
  return 0;
}
