// The PNG writer's own promises: a well-formed file (every chunk's CRC right,
// the bands of image data one zlib stream with the right checksum), RGB for
// opaque pictures and RGBA otherwise with the pixels coming back unchanged,
// the same bytes for every thread count, and extra chunks where asked.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/WorkerPool.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/PngWriter.h"

namespace vt::codecs {
namespace {

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

uint32_t be32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The file's chunks in order; fails the test on a bad signature, length or CRC.
std::vector<Chunk> chunksOf(const std::vector<uint8_t>& file) {
  std::vector<Chunk> chunks;
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(file.size() >= 8 && std::equal(signature, signature + 8, file.begin()));
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = be32At(file, at);
    EXPECT_LE(at + 12 + length, file.size()) << "a chunk runs past the end";
    if (at + 12 + length > file.size()) break;
    Chunk c{std::string(file.begin() + at + 4, file.begin() + at + 8),
            std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + length)};
    const uLong crc = crc32(0, file.data() + at + 4, uInt(4 + length));
    EXPECT_EQ(be32At(file, at + 8 + length), uint32_t(crc)) << "CRC of " << c.type;
    chunks.push_back(std::move(c));
    at += 12 + length;
  }
  return chunks;
}

// The inflated image data of all IDAT chunks; zlib checks the stream's own checksum.
std::vector<uint8_t> inflatedImageData(const std::vector<Chunk>& chunks, size_t expected) {
  std::vector<uint8_t> stream;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
  std::vector<uint8_t> out(expected + 1);
  uLongf length = uLongf(out.size());
  EXPECT_EQ(uncompress(out.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
  out.resize(length);
  return out;
}

// Premultiplied noise; `alphaAt` gives each pixel's alpha.
template <class Alpha>
std::unique_ptr<Bitmap> noise(int width, int height, Alpha alphaAt) {
  auto b = Bitmap::create(width, height);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = b->pixel(x, y);
      const int a = alphaAt(x, y);
      p[0] = uint8_t(a);
      // Smooth colour with some grain, so every filter gets chosen somewhere.
      for (int i = 1; i < 4; ++i) p[i] = uint8_t(((x * i + y) / 3 % 256 + int(random() % 9)) % 256 * a / 255);
    }
  return b;
}

bool samePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), 4 * size_t(a.width())) != 0) return false;
  return true;
}

// Tall enough for several bands of image data.
constexpr int kWidth = 300, kHeight = 2500;

TEST(PngWriter, OpaquePicturesAreRgbOthersRgbaAndAllComeBackUnchanged) {
  struct Case {
    const char* name;
    std::unique_ptr<Bitmap> picture;
    int colourType;
  };
  Case cases[] = {
      {"opaque", noise(kWidth, kHeight, [](int, int) { return 255; }), 2},
      {"one translucent pixel, the last", noise(kWidth, kHeight, [](int x, int y) {
         return x == kWidth - 1 && y == kHeight - 1 ? 254 : 255;
       }), 6},
      {"every alpha", noise(kWidth, kHeight, [](int x, int y) { return (x + 7 * y) % 256; }), 6},
      {"one pixel", noise(1, 1, [](int, int) { return 255; }), 2},
      // Compresses to more than the writer first makes room for.
      {"incompressible", [] {
         auto b = Bitmap::create(kWidth, kHeight);
         std::mt19937 random(11);
         for (size_t i = 0; i < b->byteCount(); ++i) b->data()[i] = uint8_t(random());
         for (int y = 0; y < kHeight; ++y)
           for (int x = 0; x < kWidth; ++x) b->pixel(x, y)[0] = 255;
         return b;
       }(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = encodePng(*c.picture);
    const std::vector<Chunk> chunks = chunksOf(file);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    ASSERT_EQ(chunks.front().data.size(), 13u);
    EXPECT_EQ(chunks.front().data[8], 8) << "bit depth";
    EXPECT_EQ(chunks.front().data[9], c.colourType);
    const size_t bpp = c.colourType == 2 ? 3 : 4;
    const size_t rows = size_t(c.picture->height()), rowBytes = bpp * size_t(c.picture->width());
    const std::vector<uint8_t> data = inflatedImageData(chunks, rows * (rowBytes + 1));
    ASSERT_EQ(data.size(), rows * (rowBytes + 1));
    for (size_t y = 0; y < rows; ++y) ASSERT_LE(data[y * (rowBytes + 1)], 4) << "filter type of row " << y;

    const DecodeResult back = decodeMemory(file.data(), file.size());
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_TRUE(samePixels(*back.bitmap, *c.picture));
  }
  // Several bands, so that the joins were tested above.
  const std::vector<Chunk> chunks = chunksOf(encodePng(*cases[2].picture));
  EXPECT_GT(std::count_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IDAT"; }), 2);
}

TEST(PngWriter, EveryThreadCountWritesTheSameBytes) {
  const auto picture = noise(kWidth, kHeight, [](int x, int y) { return (x * y) % 256; });
  const std::vector<uint8_t> many = encodePng(*picture);
  WorkerPool::shared().setConcurrencyLimit(1);
  const std::vector<uint8_t> one = encodePng(*picture);
  WorkerPool::shared().setConcurrencyLimit(3);
  const std::vector<uint8_t> three = encodePng(*picture);
  WorkerPool::shared().setConcurrencyLimit(0);
  EXPECT_FALSE(many.empty());
  EXPECT_EQ(one, many);
  EXPECT_EQ(three, many);
}

TEST(PngWriter, ExtraChunksGoBeforeAndAfterTheImageData) {
  const auto picture = noise(20, 10, [](int, int) { return 255; });
  detail::PngExtraChunks extras;
  extras.beforeImage = {{"iCCP", {'p', 0, 0, 1, 2}}, {"eXIf", {'M', 'M', 0, 42}}};
  extras.afterImage = {{"tEXt", {'k', 0, 'v'}}};
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(detail::encodePngTo(*picture, extras, &file, &error)) << error;
  std::vector<std::string> order;
  for (const Chunk& c : chunksOf(file))
    if (order.empty() || order.back() != c.type) order.push_back(c.type);
  EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "iCCP", "eXIf", "IDAT", "tEXt", "IEND"}));
  EXPECT_EQ(chunksOf(file)[2].data, (std::vector<uint8_t>{'M', 'M', 0, 42}));
}

}  // namespace
}  // namespace vt::codecs
