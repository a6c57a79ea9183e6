// The snapshot colour file: the stored (premultiplied) colour samples at
// quality 70 without EXIF, the buffer left as it was, and a reader that turns
// every damaged stream into an error instead of a picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "undo/SnapshotCodec.h"

namespace vt {
namespace {

using Bytes = std::vector<uint8_t>;

// Four flat quadrants: opaque orange, half-transparent red (premultiplied),
// transparent, and opaque blue-grey; flat areas keep the JPEG error small.
std::unique_ptr<Bitmap> makeQuadrants(int width, int height) {
  auto bitmap = Bitmap::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bitmap->pixel(x, y);
      const int quadrant = (y >= height / 2) * 2 + (x >= width / 2);
      static const uint8_t argb[4][4] = {{255, 240, 140, 20}, {128, 128, 0, 0}, {0, 0, 0, 0}, {255, 90, 110, 130}};
      std::copy(argb[quadrant], argb[quadrant] + 4, p);
    }
  return bitmap;
}

Bytes encode(const Bitmap& bitmap) {
  std::FILE* file = std::tmpfile();
  std::string error;
  EXPECT_TRUE(writeSnapshotJpeg(bitmap.view(), file, &error)) << error;
  Bytes bytes(static_cast<size_t>(std::ftell(file)));
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  return bytes;
}

Bytes wholeBuffer(const Bitmap& bitmap) { return Bytes(bitmap.data(), bitmap.data() + bitmap.byteCount()); }

// The markers of the header, up to the start of the scan.
std::vector<int> headerMarkers(const Bytes& jpeg) {
  std::vector<int> markers;
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const int marker = jpeg[pos + 1];
    markers.push_back(marker);
    if (marker == 0xDA) break;
    pos += 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
  }
  return markers;
}

TEST(SnapshotCodec, StoresTheColourAsItIsStoredAndLeavesTheBufferAlone) {
  auto source = makeQuadrants(64, 48);
  const Bytes before = wholeBuffer(*source);
  const Bytes jpeg = encode(*source);
  EXPECT_EQ(wholeBuffer(*source), before);

  std::string error;
  auto decoded = readSnapshotJpeg(jpeg.data(), jpeg.size(), &error);
  ASSERT_TRUE(decoded) << error;
  ASSERT_EQ(decoded->width(), 64);
  ASSERT_EQ(decoded->height(), 48);
  int worst = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      // Away from the quadrant edges, where JPEG blurs one colour into the next.
      const bool nearEdge = std::abs(x - 32) < 9 || std::abs(y - 24) < 9;
      EXPECT_EQ(decoded->pixel(x, y)[0], 255);
      for (int c = 1; c < 4 && !nearEdge; ++c)
        worst = std::max(worst, std::abs(int(decoded->pixel(x, y)[c]) - int(source->pixel(x, y)[c])));
    }
  EXPECT_LE(worst, 4) << "colour should be the stored samples, the image over black";

  auto wrongSize = Bitmap::create(63, 48);
  EXPECT_FALSE(decodeSnapshotJpeg(jpeg.data(), jpeg.size(), *wrongSize, &error));
}

TEST(SnapshotCodec, FileHasQuality70AndNoExif) {
  const Bytes jpeg = encode(*makeQuadrants(32, 32));
  const std::vector<int> markers = headerMarkers(jpeg);
  ASSERT_FALSE(markers.empty());
  EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xE1), 0) << "an APP1 (EXIF) block";
  // The first luminance quantiser is 16 in the base table; quality 70 scales
  // the table by 60 %, giving 10.
  size_t dqt = 2;
  while (dqt + 5 < jpeg.size() && !(jpeg[dqt] == 0xFF && jpeg[dqt + 1] == 0xDB)) ++dqt;
  ASSERT_LT(dqt + 5, jpeg.size());
  EXPECT_EQ(jpeg[dqt + 4] & 0x0F, 0) << "table 0";
  EXPECT_EQ(jpeg[dqt + 5], 10);
}

TEST(SnapshotCodec, DamagedStreamsGiveAnErrorNotAPicture) {
  const Bytes good = encode(*makeQuadrants(64, 64));
  Bytes flipped = good;
  for (size_t i = good.size() / 2; i < good.size() / 2 + 40; ++i) flipped[i] = 0xFF;
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"not a JPEG", Bytes(500, 0x42)},
      {"header only", Bytes(good.begin(), good.begin() + 200)},
      {"cut in the scan", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"bytes overwritten in the scan", flipped},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_EQ(readSnapshotJpeg(bytes.data(), bytes.size(), &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

TEST(SnapshotCodec, WriteFailuresAreReported) {
  auto bitmap = makeQuadrants(16, 16);
  std::string error;
  BitmapView empty = bitmap->view();
  empty.width = 0;
  std::FILE* sink = std::tmpfile();
  EXPECT_FALSE(writeSnapshotJpeg(empty, sink, &error));
  std::fclose(sink);

  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  error.clear();
  EXPECT_FALSE(writeSnapshotJpeg(bitmap->view(), full, &error));
  EXPECT_FALSE(error.empty());
  std::fclose(full);
}

}  // namespace
}  // namespace vt
