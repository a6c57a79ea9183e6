// Whole-image geometry and resampling: exact pixel mappings of turns and
// flips, crop and canvas resize, and the resampler's behaviour on flat,
// fine-patterned and transparent pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "selection/ImageGeometry.h"
#include "selection/Resample.h"

namespace vt {
namespace {

// Every pixel a different word, so any misplaced pixel shows.
std::unique_ptr<Bitmap> numbered(int w, int h) {
  auto b = Bitmap::create(w, h);
  // The column fills the top byte and the row the next, so (0, 0) holds 0x010100FF and (2, 1)
  // holds 0x030200FF. Words stay distinct up to 255 pixels a side. The low byte is alpha in memory
  // order, so each pixel is opaque and none equals the 0 of an empty pixel.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->view().setWord(x, y, 0x01000000u * uint32_t(x + 1) + 0x10000u * uint32_t(y + 1) + 0xFFu);
  return b;
}

std::unique_ptr<Bitmap> filled(int w, int h, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  auto bm = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Bytes go in as alpha, red, green, blue and are stored as given, so a caller that wants
      // valid premultiplied pixels must pass colours no larger than the alpha.
      uint8_t* p = bm->pixel(x, y);
      p[0] = a, p[1] = r, p[2] = g, p[3] = b;
    }
  return bm;
}

bool samePixels(const Bitmap& a, const Bitmap& b) {
  // Unequal sizes must return here, or the loop would read outside the smaller picture. Comparing
  // word by word also keeps the padding bytes at the row ends out of the result.
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.view().word(x, y) != b.view().word(x, y)) return false;
  return true;
}

using Op = std::function<std::unique_ptr<Bitmap>(const BitmapView&)>;

std::unique_ptr<Bitmap> chain(const Bitmap& start, std::initializer_list<Op> ops) {
  auto current = start.clone();
  // The old bitmap is released only when the finished result replaces it, so the view stays valid
  // while op reads it. Each op must return a bitmap, since the next step dereferences it.
  for (const Op& op : ops) current = op(current->view());
  return current;
}

TEST(ImageGeometry, TurnsAndFlipsFollowTheMappingTable) {
  struct Case {
    const char* name;
    Op op;
    bool swapsSides;
    // old (column, row) that new pixel (x, y) takes, for an old W x H image
    std::function<std::pair<int, int>(int x, int y, int W, int H)> source;
  };
  // The mappings run from new pixel to old. For a 7 x 4 image, rotateCW fills new (0, 0) from
  // column 0, row 4 - 1 - 0 = 3, the bottom left corner; rotateCCW fills it from column 7 - 1 - 0
  // = 6, row 0, the top right.
  const Case cases[] = {
      {"rotateCW", rotateCW, true,
       [](int x, int y, int, int H) {
         return std::pair{y, H - 1 - x};
       }},
      {"rotateCCW", rotateCCW, true,
       [](int x, int y, int W, int) {
         return std::pair{W - 1 - y, x};
       }},
      {"flipVertical", flipVertical, false,
       [](int x, int y, int, int H) {
         return std::pair{x, H - 1 - y};
       }},
      {"flipHorizontal", flipHorizontal, false,
       [](int x, int y, int W, int) {
         return std::pair{W - 1 - x, y};
       }},
  };
  // Widths 15 and 16 straddle a row-padding step (64 and 128 bytes per row);
  // 70 x 45 spans several rotation tiles with ragged ones at the edges.
  const std::pair<int, int> sizes[] = {{7, 4}, {15, 16}, {16, 15}, {70, 45}};
  for (const Case& c : cases)
    for (auto [W, H] : sizes) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(W) + "x" + std::to_string(H));
      auto src = numbered(W, H);
      auto dst = c.op(src->view());
      ASSERT_TRUE(dst);
      ASSERT_EQ(dst->width(), c.swapsSides ? H : W);
      ASSERT_EQ(dst->height(), c.swapsSides ? W : H);
      if (dst->width() == 15) {
        EXPECT_EQ(dst->rowBytes(), 64);
      }
      // Sixteen pixels need exactly 64 bytes, yet the row takes 128, so row addresses must come
      // from rowBytes and not from the width.
      if (dst->width() == 16) {
        EXPECT_EQ(dst->rowBytes(), 128);
      }
      // Walking the new image checks each of its pixels, so one that the operation left unwritten
      // shows up too.
      for (int y = 0; y < dst->height(); ++y)
        for (int x = 0; x < dst->width(); ++x) {
          const auto [sc, sr] = c.source(x, y, W, H);
          ASSERT_EQ(dst->view().word(x, y), src->view().word(sc, sr)) << "at " << x << "," << y;
        }
    }
}

TEST(ImageGeometry, RotatingThreeByTwoClockwise) {
  // a b c        d a
  // d e f   ->   e b
  //              f c
  auto src = numbered(3, 2);
  auto dst = rotateCW(src->view());
  ASSERT_EQ(dst->width(), 2);
  ASSERT_EQ(dst->height(), 3);
  const BitmapView s = src->view(), d = dst->view();
  EXPECT_EQ(d.word(0, 0), s.word(0, 1));  // top row: the old left column, bottom to top
  EXPECT_EQ(d.word(1, 0), s.word(0, 0));
  // The bottom row is the old right column, again from bottom to top: f, then c.
  EXPECT_EQ(d.word(0, 2), s.word(2, 1));
  EXPECT_EQ(d.word(1, 2), s.word(2, 0));
}

TEST(ImageGeometry, InverseSequencesGiveBackThePixels) {
  auto src = numbered(9, 5);
  EXPECT_TRUE(samePixels(*src, *chain(*src, {rotateCW, rotateCCW})));
  EXPECT_TRUE(samePixels(*src, *chain(*src, {rotateCCW, rotateCW})));
  EXPECT_TRUE(samePixels(*src, *chain(*src, {flipVertical, flipVertical})));
  EXPECT_TRUE(samePixels(*src, *chain(*src, {flipHorizontal, flipHorizontal})));
  EXPECT_TRUE(samePixels(*src, *chain(*src, {rotateCW, rotateCW, rotateCW, rotateCW})));
  EXPECT_TRUE(samePixels(*src, *chain(*src, {rotateCCW, rotateCCW, rotateCCW, rotateCCW})));
  // Both sides are a half turn, taking (x, y) from (8 - x, 4 - y). This ties the flips to the
  // turns, which the round trips above test only within each family.
  EXPECT_TRUE(samePixels(*chain(*src, {flipVertical, flipHorizontal}), *chain(*src, {rotateCW, rotateCW})));
}

TEST(ImageGeometry, ResizingTheCanvasKeepsTheTopLeftPixels) {
  auto src = numbered(100, 100);
  // The size truncates to 150 x 80. One side grows and the other shrinks, so a single call covers
  // both the 50 empty columns on the right and the 20 rows lost at the bottom.
  auto dst = resizeImage(src->view(), SizeF{150.7, 80.2}, false);
  ASSERT_TRUE(dst);
  ASSERT_EQ(dst->width(), 150);
  ASSERT_EQ(dst->height(), 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 150; ++x)
      ASSERT_EQ(dst->view().word(x, y), x < 100 ? src->view().word(x, y) : 0u) << x << "," << y;
}

TEST(ImageGeometry, ResizeRefusesSizesBelowOnePixel) {
  auto src = numbered(10, 10);
  // 0.9 would truncate to no columns at all. The NaN below needs care because it compares false
  // with everything, so a bare "less than 1" test would let it pass.
  EXPECT_FALSE(resizeImage(src->view(), SizeF{0.9, 10}, true));
  EXPECT_FALSE(resizeImage(src->view(), SizeF{10, NAN}, false));
  EXPECT_FALSE(resizeImage(src->view(), SizeF{-5, 10}, false));
}

TEST(ImageGeometry, CropBounds) {
  EXPECT_FALSE(cropRectAllowed(RectF{2, 2, 3.9, 10}));
  EXPECT_FALSE(cropRectAllowed(RectF{2, 2, 10, 3.9}));
  EXPECT_TRUE(cropRectAllowed(RectF{2, 2, 4, 4}));

  auto src = numbered(20, 10);
  // The origin lies on whole pixels, so the crop must be an exact copy; the height of 4.8 merely
  // truncates to 4 rows.
  auto dst = cropToRect(src->view(), RectF{3, 2, 4, 4.8});
  ASSERT_TRUE(dst);
  ASSERT_EQ(dst->width(), 4);
  ASSERT_EQ(dst->height(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(dst->view().word(x, y), src->view().word(3 + x, 2 + y));
}

TEST(ImageGeometry, CropOffTheGridMovesByTheFraction) {
  // Column x holds 8 x; a crop from x = 10.5 samples half-way between columns.
  auto src = Bitmap::create(30, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 30; ++x) {
      uint8_t* p = src->pixel(x, y);
      p[0] = 255, p[1] = p[2] = p[3] = uint8_t(8 * x);
    }
  auto dst = cropToRect(src->view(), RectF{10.5, 1, 8.7, 4});
  ASSERT_TRUE(dst);
  ASSERT_EQ(dst->width(), 8);
  // New column 0 has its centre at 10.5 + 0.5 = 11, the border between old columns 10 and 11.
  // Their mean is (80 + 88) / 2 = 84, which is 8 * 11 - 4; the margin of 1 allows for rounding.
  for (int x = 0; x < 8; ++x) EXPECT_NEAR(dst->pixel(x, 2)[1], 8 * (11 + x) - 4, 1.0) << x;
}

TEST(ImageGeometry, CropBeyondTheImageLeavesTransparentPixels) {
  auto src = numbered(10, 10);
  // Aligned: columns -2 and -1 and rows 10 and 11 are off the image.
  auto aligned = cropToRect(src->view(), RectF{-2, 6, 6, 6});
  ASSERT_TRUE(aligned);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 2 && 6 + y < 10;
      ASSERT_EQ(aligned->view().word(x, y), inside ? src->view().word(x - 2, 6 + y) : 0u) << x << "," << y;
    }
  // Off the grid: a pixel counts as on the image when its centre is.
  auto opaque = filled(10, 10, 255, 40, 80, 120);
  auto shifted = cropToRect(opaque->view(), RectF{-2.3, 0.5, 6, 5});
  ASSERT_TRUE(shifted);
  // The centre of column x lies at x + 0.5 - 2.3: column 1 falls at -0.8, off the image, and
  // column 2 at 0.2, on it. Alpha must jump from 0 to 255 there, without a blended edge. Row 2 is
  // well inside, so only the columns decide.
  for (int x = 0; x < 6; ++x) EXPECT_EQ(shifted->pixel(x, 2)[0], x >= 2 ? 255 : 0) << x;
}

TEST(Resample, ConstantImageStaysExactlyConstant) {
  // The colours stay below the alpha of 200, so this is a valid premultiplied pixel that no clamp
  // to alpha needs to alter.
  auto src = filled(37, 23, 200, 150, 100, 50);
  struct Case {
    RectF rect;
    int w, h;
  } cases[] = {
      {{0, 0, 37, 23}, 9, 5},      // shrink
      {{0, 0, 37, 23}, 100, 71},   // enlarge
      {{0, 0, 37, 23}, 30, 23},    // uneven scale, one axis unchanged
      {{2.3, 1.7, 12, 9}, 12, 9},  // off-grid crop at scale 1
      {{0, 0, 37, 23}, 1, 1},
  };
  // Equality is exact, so the weights behind each sample must add up to one after rounding, even
  // beside the borders where the kernel reaches past the picture.
  for (const Case& c : cases) {
    auto dst = resample(src->view(), c.rect, c.w, c.h);
    ASSERT_TRUE(dst);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        ASSERT_EQ(dst->view().word(x, y), src->view().word(0, 0))
            << c.w << "x" << c.h << " at " << x << "," << y;
  }
}

TEST(Resample, SameSizeIsAnExactCopy) {
  auto src = numbered(31, 17);
  // Neighbouring pixels all differ, so any blending at scale 1 would change words.
  auto dst = resample(src->view(), RectF{0, 0, 31, 17}, 31, 17);
  ASSERT_TRUE(dst);
  EXPECT_TRUE(samePixels(*src, *dst));
}

TEST(Resample, HalfPixelShiftLandsBetweenNeighbours) {
  // A ramp 10 x: a sample half-way between columns 2 and 3 reads 25.
  auto src = Bitmap::create(40, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = src->pixel(x, y);
      p[0] = 255, p[1] = p[2] = p[3] = uint8_t(5 * x);
    }
  auto dst = resample(src->view(), RectF{10.5, 0, 10, 4}, 10, 4);
  ASSERT_TRUE(dst);
  // New column 0 is centred at 11, between old columns 10 and 11, which hold 50 and 55; the mean
  // 52.5 is 5 * 11 - 2.5.
  for (int x = 0; x < 10; ++x) EXPECT_NEAR(dst->pixel(x, 1)[1], 5 * (11 + x) - 2.5, 1.0) << x;
}

TEST(Resample, ShrinkingAFineCheckerboardGivesFlatGrey) {
  auto src = Bitmap::create(240, 160);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) {
      const uint8_t v = (x + y) % 2 ? 255 : 0;
      uint8_t* p = src->pixel(x, y);
      p[0] = 255, p[1] = p[2] = p[3] = v;
    }
  // The first size shrinks by exactly 4 on both axes; the second has uneven ratios, so its samples
  // fall on the pattern at changing offsets. Picking single pixels would give 0 or 255, far from
  // the mean of 127.5.
  for (const auto& [w, h] : {std::pair{60, 40}, std::pair{73, 51}}) {
    auto dst = resample(src->view(), RectF{0, 0, 240, 160}, w, h);
    ASSERT_TRUE(dst);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_NEAR(dst->pixel(x, y)[2], 127.5, 3.0) << w << ": " << x << "," << y;
  }
}

TEST(Resample, ResultIsValidPremultipliedNextToTransparency) {
  // Opaque white beside fully transparent: the Lanczos lobes overshoot at the
  // edge, and colour must still never exceed alpha.
  auto src = Bitmap::create(64, 8);
  // Only the left half is written; the right half relies on Bitmap::create handing out transparent
  // pixels.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) src->view().setWord(x, y, 0xFFFFFFFFu);
  // One width shrinks by 4 and the other enlarges, so both directions meet the edge at old column
  // 32. The height is unchanged.
  for (const int w : {16, 200}) {
    auto dst = resample(src->view(), RectF{0, 0, 64, 8}, w, 8);
    ASSERT_TRUE(dst);
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = dst->pixel(x, 4);
      for (int c = 1; c < 4; ++c) ASSERT_LE(p[c], p[0]) << w << ": " << x;
    }
    // The outermost columns lie far from that edge, so its overshoot must not reach them: fully
    // opaque on the left, fully transparent on the right.
    EXPECT_EQ(dst->pixel(0, 4)[0], 255);
    EXPECT_EQ(dst->pixel(w - 1, 4)[0], 0);
  }
}

TEST(Resample, RefusesUnusableRequests) {
  auto src = numbered(10, 10);
  EXPECT_FALSE(resample(src->view(), RectF{0, 0, 10, 10}, 0, 5));
  EXPECT_FALSE(resample(src->view(), RectF{0, 0, 0, 10}, 5, 5));
  // The rect would end at 13 on a 10-pixel side. cropToRect accepts such a rect and fills in
  // transparent pixels, while resample turns it down.
  EXPECT_FALSE(resample(src->view(), RectF{3, 3, 10, 10}, 5, 5));  // reaches off the image
  EXPECT_FALSE(resample(src->view(), RectF{NAN, 0, 5, 5}, 5, 5));
  EXPECT_FALSE(resample(BitmapView{}, RectF{0, 0, 1, 1}, 5, 5));
}

}  // namespace
}  // namespace vt
