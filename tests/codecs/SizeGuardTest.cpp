// The readers' size check counts what a decode really holds: the picture at
// the size it is decoded to, the file it is read from, and the upright copy
// of a picture stored on its side; against the memory the process may use.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt::codecs {
namespace {

std::vector<uint8_t> fixture(const char* name) {
  const std::string text = test::readFile(test::fixturePath(name));
  return std::vector<uint8_t>(text.begin(), text.end());
}

uint64_t bufferBytes(int width, int height) { return uint64_t(rowBytesForWidth(width)) * uint64_t(height); }

// Noise, so the file is about as large as the picture's samples.
std::vector<uint8_t> noisyPng(int width, int height) {
  auto bitmap = Bitmap::create(width, height);
  uint32_t noise = 7;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = 255, p[1] = uint8_t(noise >> 24), p[2] = uint8_t(noise >> 16), p[3] = uint8_t(noise >> 8);
    }
  return encodePng(*bitmap);
}

class SizeGuard : public ::testing::Test {
 protected:
  void TearDown() override { setBitmapMemoryLimitForTesting(0); }
};

TEST_F(SizeGuard, ThePictureAndItsFileMustFitTogether) {
  const std::vector<uint8_t> png = noisyPng(600, 600);
  const uint64_t buffer = bufferBytes(600, 600);
  ASSERT_GT(png.size(), buffer / 2);
  setBitmapMemoryLimitForTesting(buffer + png.size() / 2);  // room for the buffer alone, not for both
  const DecodeResult refused = decodeMemory(png.data(), png.size());
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.error.find("600 x 600 pixels and would need"), std::string::npos) << refused.error;
  setBitmapMemoryLimitForTesting(buffer + png.size() + 4096);
  EXPECT_TRUE(decodeMemory(png.data(), png.size()).ok());
}

TEST_F(SizeGuard, APictureStoredOnItsSideCountsItsUprightCopy) {
  // Both 24 x 16 upright; the second is stored 16 x 24 and turned on reading.
  const std::vector<uint8_t> upright = fixture("codecs/orient-1.jpg"), turned = fixture("codecs/orient-6.jpg");
  const uint64_t limit = bufferBytes(16, 24) + turned.size() + bufferBytes(24, 16) / 2;
  ASSERT_LT(bufferBytes(24, 16) + upright.size(), limit);
  setBitmapMemoryLimitForTesting(limit);
  EXPECT_TRUE(decodeMemory(upright.data(), upright.size()).ok());
  const DecodeResult refused = decodeMemory(turned.data(), turned.size());
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.error.find("would need"), std::string::npos) << refused.error;
}

TEST_F(SizeGuard, AJpegDecodedSmallerIsCheckedAtTheSizeItIsDecodedTo) {
  auto bitmap = Bitmap::create(1600, 1200);
  std::memset(bitmap->data(), 0xff, bitmap->byteCount());
  const std::vector<uint8_t> jpeg = encodeJpeg(*bitmap, 90, std::string());
  setBitmapMemoryLimitForTesting(uint64_t(2) << 20);  // a quarter of the full picture
  EXPECT_FALSE(decodeMemory(jpeg.data(), jpeg.size()).ok());
  DecodeOptions fitting;
  fitting.minWidth = 200, fitting.minHeight = 150;
  const DecodeResult reduced = decodeMemory(jpeg.data(), jpeg.size(), fitting);
  ASSERT_TRUE(reduced.ok()) << reduced.error;
  EXPECT_EQ(reduced.bitmap->width(), 200);
}

}  // namespace
}  // namespace vt::codecs
