// Fuzzes the alpha run-length reader against a plain one-byte-at-a-time model
// of the format, then checks that the writer's stream of the result reads
// back to the same plane. The first two bytes choose the buffer's size (0 to
// 63 a side, so empty buffers occur); the rest is the stream.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "undo/AlphaRLE.h"

namespace {

constexpr uint8_t kColour = 0xC3;   // every colour and padding byte before decoding
constexpr uint8_t kOldAlpha = 0x5A; // every alpha sample before decoding

[[noreturn]] void fail(const char* what) { vt::fuzz::fail("fuzz_alpharle", what); }

struct Plane {
  std::vector<uint8_t> block;
  vt::BitmapView view;
  Plane(int width, int height) {
    const int rowBytes = vt::rowBytesForWidth(width);
    block.assign(size_t(rowBytes) * height + 1, kColour);  // +1: never a null data pointer
    view = {block.data(), width, height, rowBytes};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) view.row(y)[4 * x] = kOldAlpha;
  }
  std::vector<uint8_t> alphas() const {
    std::vector<uint8_t> a(size_t(view.width) * view.height);
    for (int y = 0, i = 0; y < view.height; ++y)
      for (int x = 0; x < view.width; ++x) a[i++] = view.row(y)[4 * x];
    return a;
  }
  // Every byte that is not an alpha sample still holds kColour.
  bool colourUntouched() const {
    for (int y = 0; y < view.height; ++y) {
      const uint8_t* row = view.row(y);
      for (int i = 0; i < view.rowBytes; ++i)
        if (row[i] != kColour && !(i % 4 == 0 && i / 4 < view.width)) return false;
    }
    return block.back() == kColour;
  }
};

// The format read the slow, obvious way: the alpha plane it gives.
struct ModelDecode {
  std::vector<uint8_t> alphas;
  uint64_t samples = 0;
  bool countMissing = false;
};

ModelDecode modelDecode(const uint8_t* s, size_t n, size_t pixels) {
  ModelDecode m;
  m.alphas.assign(pixels, kOldAlpha);
  auto store = [&](uint8_t v) {
    if (m.samples < pixels) m.alphas[m.samples] = v;
    ++m.samples;
  };
  int prev = -1;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = s[i];
    store(c);
    if (c != prev) {
      prev = c;
      continue;
    }
    int count = 255;
    if (i + 1 < n)
      count = s[++i];
    else
      m.countMissing = true;
    for (int k = 0; k < count; ++k) store(c);
    prev = -1;
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return -1;
  const int width = data[0] % 64, height = data[1] % 64;
  const uint8_t* stream = data + 2;
  const size_t streamSize = size - 2;

  Plane plane(width, height);
  const vt::AlphaRLEStats stats = vt::decodeAlphaRLE(stream, streamSize, plane.view);
  const ModelDecode model = modelDecode(stream, streamSize, size_t(width) * height);
  if (plane.alphas() != model.alphas) fail("the decoded alpha plane differs from the format's model");
  if (stats.samples != model.samples) fail("the sample count differs from the format's model");
  if (stats.countMissing != model.countMissing) fail("a missing final count was not reported");
  if (!plane.colourUntouched()) fail("decoding wrote a colour or padding byte");

  // The writer's stream of that plane decodes to exactly the same plane,
  // with exactly one sample per pixel.
  const std::vector<uint8_t> encoded = vt::encodeAlphaRLE(plane.view);
  Plane again(width, height);
  const vt::AlphaRLEStats reread = vt::decodeAlphaRLE(encoded.data(), encoded.size(), again.view);
  if (again.alphas() != plane.alphas()) fail("the writer's stream does not restore the plane");
  if (reread.samples != uint64_t(width) * height || reread.countMissing)
    fail("the writer's stream does not hold one sample per pixel");
  if (!plane.colourUntouched()) fail("encoding wrote into the buffer");
  return 0;
}
