// Image geometry and colour adjustment benchmarks: shrinking a 6000 x 4000
// photo against ImageMagick and libvips (whole commands, PPM / .v files in and
// out), the quality of our shrink against ImageMagick's Lanczos, a quarter turn,
// and the full adjustment chain.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/filters/Adjustments.h"
#include "selection/ImageGeometry.h"
#include "selection/Resample.h"
#include "support/BenchSupport.h"

namespace vt::bench {
namespace {

// Opaque pictures only: premultiplied colour is then the colour itself.
bool writePpm(const Bitmap& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  // The header must end in exactly one whitespace byte; the samples start right after it.
  out << "P6\n" << image.width() << " " << image.height() << "\n255\n";
  std::vector<char> row(3 * static_cast<size_t>(image.width()));
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* p = image.row(y);
    // A pixel is stored as alpha, red, green, blue, so the + 1 skips alpha and three packed bytes
    // remain.
    for (int x = 0; x < image.width(); ++x)
      for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<char>(p[4 * x + 1 + c]);
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  // Stream errors stick, so this one test also covers the header and every earlier row.
  return static_cast<bool>(out);
}

// Packed R, G, B samples, row by row without padding. The default size of 0 x 0 marks a failed
// read and matches no real picture.
struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> samples;
};

// Reads an 8-bit binary PPM; empty on any surprise.
Rgb readPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the next word of the header. A word starting with # drops the rest of its line, and the
  // search goes on.
  auto token = [&]() {
    std::string t;
    while (in >> t && t[0] == '#') std::getline(in, t);
    return t;
  };
  Rgb image;
  if (token() != "P6") return {};
  image.width = std::stoi(token());
  image.height = std::stoi(token());
  if (token() != "255" || image.width <= 0 || image.height <= 0) return {};
  // Extraction stopped in front of this byte. Just one may be skipped, since the first sample can
  // itself have the value of a space or newline.
  in.get();  // the single whitespace after the header
  image.samples.resize(3 * static_cast<size_t>(image.width) * image.height);
  in.read(reinterpret_cast<char*>(image.samples.data()), static_cast<std::streamsize>(image.samples.size()));
  // A file shorter than its header promises sets the stream's fail state here.
  if (!in) return {};
  return image;
}

// PSNR over R, G and B; negative when the sizes differ.
double psnr(const Bitmap& ours, const Rgb& theirs) {
  // Also catches the empty picture that readPpm returns when the peer's file could not be read.
  if (theirs.width != ours.width() || theirs.height != ours.height()) return -1;
  double squared = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const double d =
            double(ours.pixel(x, y)[1 + c]) - theirs.samples[(size_t(y) * ours.width() + x) * 3 + c];
        squared += d * d;
      }
  // Averages over all samples, 4.5 million for 1500 x 1000. A mean squared error of 1 gives about
  // 48.1 dB; the goal of 35 dB allows about 20.6, a typical difference of 4.5 levels. Identical
  // pictures would give infinity, so 99 stands for them.
  const double mse = squared / (3.0 * ours.width() * ours.height());
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// A path as one shell word, whatever the scratch folder is called.
std::string quoted(const std::string& path) {
  // A quote inside the path closes the word, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  std::string out = "'";
  for (const char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The format must hold exactly one conversion for a double. Text beyond 63 characters is cut off.
std::string format(const char* fmt, double v) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, v);
  return text;
}

// The PPM is written first because both peers read it. The timed runs leave our last result in
// ours, which the quality figures then use, so each comparison has to follow its timing.
void benchResize(const Bitmap& photo, const std::string& dir) {
  const std::string in = quoted(dir + "/photo.ppm");
  // Returns a shell word, for use in commands only; readPpm needs the plain path.
  auto file = [&](const char* name) { return quoted(dir + "/" + name); };
  writePpm(photo, dir + "/photo.ppm");
  const RectF whole{0, 0, double(photo.width()), double(photo.height())};
  std::unique_ptr<Bitmap> ours;
  auto shrink = [&] { ours = resample(photo.view(), whole, 1500, 1000); };

  if (haveProgram("convert")) {
    // The ! forces the exact size. Without it convert keeps the aspect ratio and may round
    // differently, and psnr rejects unequal sizes.
    const std::string peer = "convert " + in + " -resize 1500x1000! " + file("im.ppm");
    const auto t = timeAlternating(5, shrink, [&] { runCommand(peer); });
    report("resize_down", t.oursMs, "imagemagick", t.peerMs);
    // The timed command uses convert's default filter. This untimed one names Lanczos, so speed
    // and quality are measured against different settings.
    runCommand("convert " + in + " -filter Lanczos -resize 1500x1000! " + file("im_lanczos.ppm"));
    info("resize_down", format("psnr_vs_imagemagick_lanczos=%.2fdB (goal >= 35)",
                               psnr(*ours, readPpm(dir + "/im_lanczos.ppm"))));
    // A camera picture fitted for the screen: 6000 x 4000 to 800 x 533.
    auto fitted = resample(photo.view(), whole, 800, 533);
    runCommand("convert " + in + " -filter Lanczos -resize 800x533! " + file("im_800.ppm"));
    info("resize_fit_800",
         format("psnr_vs_imagemagick_lanczos=%.2fdB", psnr(*fitted, readPpm(dir + "/im_800.ppm"))));
  }
  if (haveProgram("vips")) {
    // Converting to the library's own format happens outside the timing, so the measured command
    // has no PPM to parse.
    runCommand("vips copy " + in + " " + file("photo.v"));
    // The peer takes a factor, not a size: 0.25 of 6000 x 4000 is the same 1500 x 1000.
    const std::string peer = "vips resize " + file("photo.v") + " " + file("vips.v") + " 0.25";
    const auto t = timeAlternating(5, shrink, [&] { runCommand(peer); });
    report("resize_down", t.oursMs, "vips", t.peerMs);
    runCommand("vips copy " + file("vips.v") + " " + file("vips.ppm"));
    info("resize_down", format("psnr_vs_vips_lanczos3=%.2fdB", psnr(*ours, readPpm(dir + "/vips.ppm"))));
  }
  info("resize_down", "peer_ms is each peer's whole command, including reading and writing its file");
}

void benchRotate(const Bitmap& photo) {
  // The result dies inside the lambda, so freeing it is part of the time.
  const double ms = timeMs(7, [&] { auto turned = rotateCW(photo.view()); });
  report("rotate_cw", ms);
}

void benchAdjust() {
  auto image = makePhotoLike(2000, 2000, 3);
  const VTFilters all{50, 140, 5, 115, 50};
  report("adjust_all", timeMs(9, [&] { auto adjusted = applyAdjustments(*image, all); }));
  // Differs from the first set in its last value only, so the gap between the two figures comes
  // from that setting.
  const VTFilters blurMost{50, 140, 5, 115, -100};
  const double blurMs = timeMs(9, [&] { auto adjusted = applyAdjustments(*image, blurMost); });
  info("adjust_all", format("with_blur_radius_5_ms=%.2f", blurMs));
}

}  // namespace
}  // namespace vt::bench

int main() {
  using namespace vt::bench;
  auto photo = makePhotoLike(6000, 4000);
  benchResize(*photo, scratchDir());
  benchRotate(*photo);
  benchAdjust();
  return 0;
}
