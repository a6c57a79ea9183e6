// Pixel words, colour packing, the tolerance rule and the fill stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "pixels_support.h"
#include "selection/FillStack.h"
#include "selection/PixelAccess.h"

namespace vt {
namespace {

using test::wordOf;

TEST(PixelTolerance, SliderValuesGiveTheTableTolerances) {
  const struct {
    double slider;
    int tolerance;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {10, 13}, {20, 26}, {25, 32}, {50, 64}, {100, 128}};
  for (const auto& c : cases) {
    EXPECT_EQ(toleranceFromSlider(c.slider), c.tolerance) << "slider " << c.slider;
    EXPECT_EQ(tol2(true, c.slider), c.tolerance) << "slider " << c.slider;
  }
}

TEST(PixelTolerance, StoredValueHoldsUntilTheNextRefresh) {
  tol2(true, 50);
  EXPECT_EQ(tol2(false, 0), 64);
  EXPECT_EQ(tol2(false, 100), 64);
  EXPECT_TRUE(compareColor(wordOf(255, 0, 0, 0), wordOf(255, 63, 0, 0)));
  EXPECT_FALSE(compareColor(wordOf(255, 0, 0, 0), wordOf(255, 64, 0, 0)));
  EXPECT_EQ(tol2(true, 0), 0);
  EXPECT_FALSE(compareColor(wordOf(255, 0, 0, 0), wordOf(255, 0, 0, 0)));
}

TEST(PixelTolerance, EachByteMustLieWithinToleranceMinusOne) {
  // Every byte lane, alpha included, with differences t - 1 (similar) and t (not).
  for (int t : {1, 2, 13, 128}) {
    for (int lane = 0; lane < 4; ++lane) {
      uint8_t a[4] = {100, 100, 100, 100}, near[4] = {100, 100, 100, 100}, far[4] = {100, 100, 100, 100};
      near[lane] = static_cast<uint8_t>(100 + t - 1);
      far[lane] = static_cast<uint8_t>(100 - t);
      const uint32_t ref = wordOf(a[0], a[1], a[2], a[3]);
      const uint32_t similar = wordOf(near[0], near[1], near[2], near[3]);
      const uint32_t different = wordOf(far[0], far[1], far[2], far[3]);
      EXPECT_TRUE(similarWords(similar, ref, t)) << "t " << t << " lane " << lane;
      EXPECT_TRUE(similarWords(ref, similar, t)) << "t " << t << " lane " << lane;
      EXPECT_FALSE(similarWords(different, ref, t)) << "t " << t << " lane " << lane;
      EXPECT_FALSE(similarWords(ref, different, t)) << "t " << t << " lane " << lane;
    }
  }
  const uint32_t black = wordOf(255, 0, 0, 0), white = wordOf(255, 255, 255, 255);
  EXPECT_FALSE(similarWords(black, black, 0));
  EXPECT_TRUE(similarWords(black, black, 1));
  EXPECT_FALSE(similarWords(black, white, 128));
  EXPECT_TRUE(similarWords(wordOf(255, 0, 10, 200), wordOf(128, 127, 137, 73), 128));
}

// The precomputed window of the inner loops must give the same answers as the
// plain rule, at the clamped ends of the byte range too, one word or a block at a time.
TEST(PixelTolerance, WindowAgreesWithThePlainRule) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255), extreme(0, 3);
  auto randomWord = [&] {
    uint8_t b[4];
    for (auto& v : b) {
      const int e = extreme(rng);
      v = static_cast<uint8_t>(e == 0 ? 0 : e == 1 ? 255 : byte(rng));
    }
    return wordOf(b[0], b[1], b[2], b[3]);
  };
  for (int t : {-5, 0, 1, 2, 5, 64, 127, 128, 200, 255, 256}) {
    for (int r = 0; r < 200; ++r) {
      const uint32_t ref = randomWord();
      const ColorWindow window(ref, t);
      for (int i = 0; i < 50; ++i) {
        // Every other word is a near miss: each byte moved by up to t + 1.
        uint32_t word = randomWord();
        if (i % 2) {
          std::uniform_int_distribution<int> delta(-std::abs(t) - 1, std::abs(t) + 1);
          uint8_t b[4];
          std::memcpy(b, &ref, 4);
          for (auto& v : b) v = static_cast<uint8_t>(std::clamp(v + delta(rng), 0, 255));
          word = wordOf(b[0], b[1], b[2], b[3]);
        }
        ASSERT_EQ(window.contains(word), similarWords(word, ref, t)) << std::hex << ref << " " << word << " t " << t;
      }
      // A block of words, one of them the reference, tested at once.
      uint32_t block[ColorWindow::kBlockPixels];
      for (auto& w : block) w = randomWord();
      block[r % ColorWindow::kBlockPixels] = ref;
      const unsigned bits = window.containsBlock(reinterpret_cast<const uint8_t*>(block));
      for (unsigned lane = 0; lane < ColorWindow::kBlockPixels; ++lane)
        ASSERT_EQ((bits >> lane) & 1, similarWords(block[lane], ref, t) ? 1u : 0u) << "lane " << lane << " t " << t;
    }
  }
}

TEST(PixelAccess, ColourPacksToMemoryOrderAlphaRedGreenBlue) {
  const Color red{1, 0, 0, 1};
  EXPECT_EQ(pixelWordOfColor(red, true), 0x0000FFFFu);
  EXPECT_EQ(pixelWordOfColor(red, false), 0xFFFF0000u);
  // Native order: the bytes in memory read alpha, red, green, blue.
  const uint32_t native = pixelWordOfColor({0.5, 0.2, 1.0, 1.0});
  uint8_t bytes[4];
  std::memcpy(bytes, &native, 4);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 128);  // 127.5 rounds away from zero
  EXPECT_EQ(bytes[2], 51);
  EXPECT_EQ(bytes[3], 255);
}

TEST(PixelAccess, ColorAtPointTruncatesTheCoordinates) {
  auto bitmap = test::filledBitmap(16, 8, 0);
  bitmap->view().setWord(10, 3, 0xA1B2C3D4u);
  EXPECT_EQ(colorAtPoint(bitmap->view(), {10.9, 3.99}), 0xA1B2C3D4u);
  EXPECT_EQ(colorAtPoint(bitmap->view(), {11.0, 3.99}), 0u);
}

TEST(FillStackTest, HoldsExactlyItsCapacityAndRefusesTheNextPush) {
  constexpr int kHeight = 4096;
  FillStack::clear();
  for (int32_t i = 0; i < FillStack::kCapacity; ++i) {
    if (!FillStack::push(i / kHeight, i % kHeight, kHeight)) FAIL() << "push " << i << " failed";
  }
  EXPECT_EQ(FillStack::count(), 16'777'215);
  EXPECT_FALSE(FillStack::push(1, 2, kHeight));
  EXPECT_EQ(FillStack::count(), 16'777'215);

  // The newest entry comes back first, unpacked with the same height.
  int x = -1, y = -1;
  ASSERT_TRUE(FillStack::pop(x, y, kHeight));
  EXPECT_EQ(x, (FillStack::kCapacity - 1) / kHeight);
  EXPECT_EQ(y, (FillStack::kCapacity - 1) % kHeight);
  EXPECT_EQ(FillStack::count(), FillStack::kCapacity - 1);
  FillStack::clear();
  EXPECT_EQ(FillStack::count(), 0);
}

TEST(FillStackTest, PopOnEmptyFailsAndPackingRoundTrips) {
  FillStack::clear();
  int x = 7, y = 7;
  EXPECT_FALSE(FillStack::pop(x, y, 10));
  EXPECT_EQ(FillStack::count(), 0);

  // The largest accepted image still packs its last pixel without overflow.
  ASSERT_TRUE(FillStack::push(65534, 65534, 65535));
  ASSERT_TRUE(FillStack::push(3, 9, 10));
  ASSERT_TRUE(FillStack::pop(x, y, 10));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 9);
  ASSERT_TRUE(FillStack::pop(x, y, 65535));
  EXPECT_EQ(x, 65534);
  EXPECT_EQ(y, 65534);
  EXPECT_FALSE(FillStack::pop(x, y, 10));
}

}  // namespace
}  // namespace vt
