// A fit decodes a JPEG at libjpeg's reduced scale (M/8) no smaller than the
// fitted size, then resamples as the full path does: the result stays within
// 40 dB of the full-size path, and ends at the same size.
#include <gtest/gtest.h>

#include <QDir>
#include <cmath>

#include "panels/VTBatchJob.h"
#include "platform/codecs/Codecs.h"
#include "selection/ImageGeometry.h"
#include "support/TestSupport.h"
#include "test_panels_support.h"

namespace vt {
namespace {

// Something like a photograph: smooth light, textures at several scales, edges.
std::unique_ptr<Bitmap> photoLike(int w, int h) {
  auto bitmap = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double light = 0.5 + 0.4 * std::sin(x * 0.004) * std::cos(y * 0.005);
      const double texture = 0.08 * std::sin(x * 0.21 + y * 0.13) + 0.05 * std::sin(x * 0.057 - y * 0.091);
      const bool edge = (x / 300 + y / 200) % 2 == 0;
      auto level = [&](double v) { return uint8_t(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = 255;
      p[1] = level(light + texture + (edge ? 0.1 : -0.1));
      p[2] = level(light * 0.8 + texture * 0.5);
      p[3] = level(0.9 - light * 0.6 + (edge ? -0.05 : 0.05));
    }
  return bitmap;
}

double psnr(const Bitmap& a, const Bitmap& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      for (int c = 1; c < 4; ++c) {
        const double d = double(a.pixel(x, y)[c]) - double(b.pixel(x, y)[c]);
        sum += d * d;
      }
  const double mse = sum / (3.0 * a.width() * a.height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(BatchFit, AReducedJpegDecodeEndsAtTheSameSizeWithin40Db) {
  test::ScopedHome home;
  const std::string file = (home.path() + "/photo.jpg").toStdString();
  ASSERT_TRUE(codecs::writeJpeg(*photoLike(2400, 1600), file, 92).ok);
  const auto full = codecs::decodeFile(file);
  ASSERT_TRUE(full.ok());
  const struct {
    SizeF box;
    int reducedWidth;  // the scale the decoder should take
  } cases[] = {{{1600, 1200}, 1800}, {{800, 600}, 900}, {{300, 300}, 300}, {{2000, 2000}, 2100}, {{2400, 1600}, 2400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box.width);
    const SizeF fitted = fitSize({2400, 1600}, c.box);
    codecs::DecodeOptions options;
    options.minWidth = int(std::ceil(fitted.width));
    options.minHeight = int(std::ceil(fitted.height));
    const auto reduced = codecs::decodeFile(file, options);
    ASSERT_TRUE(reduced.ok());
    EXPECT_EQ(reduced.bitmap->width(), c.reducedWidth);
    EXPECT_GE(reduced.bitmap->height(), options.minHeight);
    const auto fromFull = resizeImage(full.bitmap->view(), fitted, true);
    const auto fromReduced = resizeImage(reduced.bitmap->view(), fitted, true);
    ASSERT_EQ(fromReduced->width(), fromFull->width());
    ASSERT_EQ(fromReduced->height(), fromFull->height());
    EXPECT_GE(psnr(*fromFull, *fromReduced), 40.0);
  }
}

TEST(BatchFit, TheScaleIsTheSmallestThatKeepsBothSides) {
  int w = 0, h = 0;
  codecs::reducedJpegSize(4000, 3000, 1000, 1000, &w, &h);
  EXPECT_EQ(w, 1500);  // 3/8: the short side must keep 1000
  EXPECT_EQ(h, 1125);
  codecs::reducedJpegSize(4000, 3000, 4000, 1, &w, &h);
  EXPECT_EQ(w, 4000);  // no reduction below the natural size
}

}  // namespace
}  // namespace vt
