// The TIFF writer's strips, LZW-coded on several threads: whatever the
// content (noise fills the string table again and again, flat areas make
// long strings) and shape, libtiff decodes them to exactly our pixels, its
// tools find nothing wrong, ImageMagick reads the same colours, and the bytes
// do not depend on the number of threads. Opaque pictures carry no alpha.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "platform/WorkerPool.h"
#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt::codecs {
namespace {

using Fill = std::function<void(int x, int y, uint8_t* argb)>;

std::unique_ptr<Bitmap> picture(int width, int height, const Fill& fill) {
  auto bitmap = Bitmap::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) fill(x, y, bitmap->pixel(x, y));
  return bitmap;
}

// Premultiplied noise: every colour at most its alpha.
Fill noise(unsigned seed, bool opaque) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, opaque](int, int, uint8_t* p) {
    p[0] = opaque ? 255 : static_cast<uint8_t>((*rng)() % 256);
    for (int c = 1; c < 4; ++c) p[c] = static_cast<uint8_t>((*rng)() % (p[0] + 1));
  };
}

bool samePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), 4 * static_cast<size_t>(a.width())) != 0) return false;
  return true;
}

struct Output {
  int status = -1;
  std::string text;  // stdout and stderr together
};

Output run(const std::string& command) {
  Output out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.text.append(buffer, n);
  out.status = pclose(pipe);
  return out;
}

bool have(const char* program) { return run(std::string("command -v ") + program + " >/dev/null").status == 0; }

class TiffStrips : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return mDir.path().toStdString() + "/" + name; }
  QTemporaryDir mDir;
};

TEST_F(TiffStrips, LibtiffDecodesEveryStripToOurPixels) {
  if (!have("tiffcp") || !have("tiffinfo")) GTEST_SKIP() << "libtiff-tools are not installed";
  const struct {
    const char* name;
    int width, height;
    Fill fill;
    int samples;  // opaque pictures are stored without alpha
  } cases[] = {
      {"noise", 700, 240, noise(1, false), 4},  // strips of 46 rows, the last one short
      {"flat", 513, 300, [](int, int, uint8_t* p) { p[0] = 255, p[1] = 10, p[2] = 200, p[3] = 30; }, 3},
      {"gradient", 1024, 64, [](int x, int y, uint8_t* p) { p[0] = 255, p[1] = x & 255, p[2] = y * 4, p[3] = x / 4; }, 3},
      {"one pixel", 1, 1, noise(2, false), 4},
      {"one column", 1, 5000, noise(3, true), 3},  // a single strip of 5000 rows
      {"transparent", 90, 70, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 0; }, 4},
      {"opaque but the last pixel", 300, 200, [](int x, int y, uint8_t* p) {
         p[0] = x == 299 && y == 199 ? 128 : 255, p[1] = p[2] = p[3] = 100;
       }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto original = picture(c.width, c.height, c.fill);
    ASSERT_TRUE(writeTiff(*original, path("ours.tiff")).ok);

    const DecodeResult ours = decodeFile(path("ours.tiff"));
    ASSERT_TRUE(ours.ok()) << ours.error;
    EXPECT_TRUE(samePixels(*ours.bitmap, *original));

    // libtiff's own tools decode every strip, and complain of nothing.
    const Output info = run("tiffinfo -D '" + path("ours.tiff") + "' >/dev/null");
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.text, "");
    EXPECT_NE(run("tiffinfo '" + path("ours.tiff") + "'").text.find("Samples/Pixel: " + std::to_string(c.samples)),
              std::string::npos);
    const Output copy = run("tiffcp -c none '" + path("ours.tiff") + "' '" + path("plain.tif") + "'");
    ASSERT_EQ(copy.status, 0) << copy.text;
    EXPECT_EQ(copy.text, "");
    const DecodeResult plain = decodeFile(path("plain.tif"));
    ASSERT_TRUE(plain.ok()) << plain.error;
    EXPECT_TRUE(samePixels(*plain.bitmap, *original));
    EXPECT_EQ(run("tiffcmp '" + path("ours.tiff") + "' '" + path("plain.tif") + "'").status, 0);
  }
}

TEST_F(TiffStrips, ImageMagickReadsTheSameColours) {
  if (!have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // Opaque, so ImageMagick's un-premultiplying leaves the colours exact.
  const auto original = picture(640, 480, noise(4, true));
  ASSERT_TRUE(writeTiff(*original, path("ours.tiff")).ok);
  const Output rgba = run("convert '" + path("ours.tiff") + "' -depth 8 rgba:- 2>/dev/null");
  ASSERT_EQ(rgba.status, 0);
  ASSERT_EQ(rgba.text.size(), 640u * 480u * 4u);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const auto* e = reinterpret_cast<const uint8_t*>(rgba.text.data()) + 4 * (size_t(y) * 640 + x);
      const uint8_t* p = original->pixel(x, y);
      ASSERT_TRUE(e[0] == p[1] && e[1] == p[2] && e[2] == p[3] && e[3] == 255) << x << "," << y;
    }
}

TEST_F(TiffStrips, TheBytesDoNotDependOnTheThreads) {
  const auto original = picture(1500, 900, noise(5, false));
  WorkerPool::shared().setConcurrencyLimit(1);
  const std::vector<uint8_t> alone = encodeTiff(*original);
  WorkerPool::shared().setConcurrencyLimit(0);
  const std::vector<uint8_t> shared = encodeTiff(*original);
  ASSERT_FALSE(alone.empty());
  EXPECT_TRUE(alone == shared);
}

}  // namespace
}  // namespace vt::codecs
