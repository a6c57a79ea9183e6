// The JPEG encoder's bands: a picture encoded in bands joined by restart
// markers decodes to exactly the pixels of the same picture encoded whole,
// whatever the band height (a last band cut short, MCUs cut by the right
// edge), keeps its EXIF block first, and is the same for every thread count.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/WorkerPool.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/CodecsInternal.h"

namespace vt::codecs {
namespace {

std::unique_ptr<Bitmap> picture(int width, int height) {
  auto b = Bitmap::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = b->pixel(x, y);
      p[0] = 255, p[1] = uint8_t(x * 3 + y), p[2] = uint8_t((x ^ y) * 5), p[3] = uint8_t(y * 2 + (x * y) % 7);
    }
  return b;
}

bool samePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), 4 * size_t(a.width())) != 0) return false;
  return true;
}

bool contains(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> marker) {
  return std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()) != bytes.end();
}

TEST(JpegBands, BandsDecodeToThePixelsOfTheWholeEncode) {
  const auto original = picture(999, 500);  // small enough to be encoded whole
  const std::vector<uint8_t> whole = encodeJpeg(*original, 90, "");
  ASSERT_FALSE(whole.empty());
  EXPECT_FALSE(contains(whole, {0xff, 0xdd})) << "encoded whole, without restarts";
  const DecodeResult reference = decodeMemory(whole.data(), whole.size());
  ASSERT_TRUE(reference.ok()) << reference.error;

  for (const int bandRows : {16, 48, 160, 496, 512}) {
    SCOPED_TRACE(bandRows);
    std::vector<uint8_t> banded;
    std::string error;
    ASSERT_TRUE(detail::encodeJpegInBands(*original, 90, {}, bandRows, &banded, &error)) << error;
    EXPECT_TRUE(contains(banded, {0xff, 0xdd})) << "a restart interval";
    if (bandRows < 500) EXPECT_TRUE(contains(banded, {0xff, 0xd0})) << "restart markers between the bands";
    const DecodeResult back = decodeMemory(banded.data(), banded.size());
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_FALSE(back.damaged);
    EXPECT_TRUE(samePixels(*back.bitmap, *reference.bitmap));
  }
}

TEST(JpegBands, ABigPictureIsBandedKeepsItsExifFirstAndIsTheSameForEveryThreadCount) {
  const auto original = picture(1200, 2000);  // several bands of the default height
  const std::vector<uint8_t> many = encodeJpeg(*original, 80);
  WorkerPool::shared().setConcurrencyLimit(1);
  const std::vector<uint8_t> one = encodeJpeg(*original, 80);
  WorkerPool::shared().setConcurrencyLimit(0);
  ASSERT_FALSE(many.empty());
  EXPECT_EQ(one, many);
  EXPECT_TRUE(contains(many, {0xff, 0xd0}));
  ASSERT_GT(many.size(), 10u);
  EXPECT_EQ(many[2], 0xff);
  EXPECT_EQ(many[3], 0xe1) << "the EXIF block right after the start of the file";
  const DecodeResult back = decodeMemory(many.data(), many.size());
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.bitmap->width(), 1200);
  EXPECT_EQ(back.bitmap->height(), 2000);
}

}  // namespace
}  // namespace vt::codecs
