// Flood fill, magic wand plus outline tracing, and outline rasterising on
// 6000 x 4000 generated pictures, against OpenCV's floodFill/findContours.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "selection/FloodFill.h"
#include "selection/MagicWand.h"
#include "selection/PixelAccess.h"
#include "selection/SelectionMask.h"
#include "support/BenchSupport.h"

#ifdef VT_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace vt;

// All pictures and masks here have this size, and percent divides by its 24 million pixels.
constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kReps = 7;

// A freehand-like closed outline of 10,000 vertices around the middle.
Path makeLasso() {
  // The generator's seed is fixed, so every run rasterises the same outline.
  Path lasso;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> jitter(-4, 4);
  constexpr int kVertices = 10000;
  for (int i = 0; i < kVertices; ++i) {
    const double t = 2 * M_PI * i / kVertices;
    // Two sine waves bend the circle and the jitter roughens it. At i = 7500 both sines are 1, so
    // r is about 2261 and y about -261: the outline leaves the picture there, and the rasteriser
    // has to clip. Sideways it reaches at most about 2945 from the centre and stays inside.
    const double r = 1700 * (1 + 0.25 * std::sin(3 * t) + 0.08 * std::sin(23 * t)) + jitter(rng);
    const PointF p{kWidth / 2.0 + 1.3 * r * std::cos(t), kHeight / 2.0 + r * std::sin(t)};
    if (i == 0)
      lasso.moveTo(p);
    else
      lasso.lineTo(p);
  }
  // The loop stops one step short of a full turn, so this adds the last edge back to the first
  // vertex.
  lasso.close();
  return lasso;
}

// In our mask a zero byte means selected, the reverse of the OpenCV mask used below.
size_t countSelected(const SelectionMask& mask) {
  size_t n = 0;
  for (size_t i = 0; i < size_t(mask.width()) * mask.height(); ++i) n += mask.data()[i] == 0;
  return n;
}

// Share of the whole picture: 12,000,000 pixels print as 50.0%.
std::string percent(size_t part) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * double(part) / (double(kWidth) * kHeight));
  return text;
}

#ifdef VT_HAVE_OPENCV
// Runs each side's setup untimed before each timed run, alternating.
bench::Pair alternate(const std::function<void()>& oursSetup, const std::function<void()>& ours,
                      const std::function<void()>& peerSetup, const std::function<void()>& peer) {
  std::vector<double> a, b;
  for (int i = 0; i < kReps; ++i) {
    // Fills paint over their input, so it has to be restored before each run; doing it before the
    // clock is read keeps the copying out of the figures.
    oursSetup();
    double t0 = bench::nowMs();
    ours();
    a.push_back(bench::nowMs() - t0);
    peerSetup();
    t0 = bench::nowMs();
    peer();
    b.push_back(bench::nowMs() - t0);
  }
  return {bench::median(a), bench::median(b)};
}

// Writes an opaque pixel in alpha, red, green, blue order. The channels must lie in 0..255, since
// the casts would wrap. The noisy pictures keep to that: their values run from 20 to 220.
void setPixel(Bitmap& bitmap, int x, int y, int r, int g, int b) {
  uint8_t* p = bitmap.pixel(x, y);
  p[0] = 255, p[1] = static_cast<uint8_t>(r), p[2] = static_cast<uint8_t>(g), p[3] = static_cast<uint8_t>(b);
}

std::unique_ptr<Bitmap> makeUniform() {
  auto bitmap = Bitmap::create(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) setPixel(*bitmap, x, y, 90, 140, 200);
  return bitmap;
}

// Two noisy colour fields split by a wavy border near the middle. The noise
// (-20..20 per channel, peaked at 0) sometimes reaches the edge of a +-19
// window, so the region grown from an exactly base-coloured pixel of the left
// field covers about half the picture, with scattered one-pixel holes.
constexpr PointF kNoiseSeed{kWidth / 4.0, kHeight / 2.0};
constexpr double kNoiseSlider = 16;  // tolerance 20: channels within 19 match

std::unique_ptr<Bitmap> makeNoisyHalves() {
  auto bitmap = Bitmap::create(kWidth, kHeight);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> u(-10, 10);
  auto noisy = [&](int base) { return base + u(rng) + u(rng); };
  for (int y = 0; y < kHeight; ++y) {
    // The border swings between x = 2700 and 3300, repeating every 700 rows, so the seed at x =
    // 1500 is always well inside the left field. Red is at least 180 on the left and at most 60 on
    // the right, so a window of 19 around 200 cannot cross over.
    const double border = kWidth / 2.0 + 300 * std::sin(2 * M_PI * y / 700.0);
    for (int x = 0; x < kWidth; ++x) {
      if (x < border)
        setPixel(*bitmap, x, y, noisy(200), noisy(120), noisy(60));
      else
        setPixel(*bitmap, x, y, noisy(40), noisy(90), noisy(160));
    }
  }
  // Must come after the loops, which would overwrite it with noise. A seed that was off its base
  // colour would move the whole window and change the filled area.
  setPixel(*bitmap, int(kNoiseSeed.x), int(kNoiseSeed.y), 200, 120, 60);
  return bitmap;
}

// Compares all four channels at once as one word.
size_t countWord(const Bitmap& bitmap, uint32_t word) {
  size_t n = 0;
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) n += bitmap.view().word(x, y) == word;
  return n;
}

// Each subpath begins with one MoveTo, so counting those counts the subpaths.
int subpathCount(const Path& path) {
  int n = 0;
  for (const auto& e : path.elements()) n += e.op == PathOp::MoveTo;
  return n;
}

// The same pixels in the layout cv::floodFill takes. It accepts one or three
// channels of 8 bits, not four, so alpha (255 everywhere here) is dropped.
cv::Mat toOpenCV(const Bitmap& bitmap) {
  cv::Mat mat(bitmap.height(), bitmap.width(), CV_8UC3);
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* src = bitmap.row(y);
    uint8_t* dst = mat.ptr<uint8_t>(y);
    for (int x = 0; x < bitmap.width(); ++x) {
      // Reverses the channels to blue, green, red, the usual OpenCV order.
      dst[3 * x] = src[4 * x + 3], dst[3 * x + 1] = src[4 * x + 2], dst[3 * x + 2] = src[4 * x + 1];
    }
  }
  return mat;
}

// Tries a four-channel fill on a tiny picture and reports the outcome. Catching the exception lets
// the benchmarks go on where it is refused.
void checkFourChannels() {
  cv::Mat four(8, 8, CV_8UC4, cv::Scalar::all(1));
  try {
    cv::floodFill(four, cv::Point(1, 1), cv::Scalar::all(9), nullptr, cv::Scalar::all(2), cv::Scalar::all(2),
                  4 | cv::FLOODFILL_FIXED_RANGE);
    bench::info("opencv_floodfill_8uc4", "supported");
  } catch (const cv::Exception&) {
    bench::info("opencv_floodfill_8uc4", "unsupported, the peer runs on CV_8UC3 (alpha is 255 throughout)");
  }
}

// Both sides fill from the same seed, and both areas are printed next to the times, so a mismatch
// in the matching rules shows up as different pixel counts.
void benchFill(const std::string& name, const Bitmap& pristine, PointF seed, double slider) {
  const int t = toleranceFromSlider(slider);
  const Color paint{1, 0, 1, 1};
  auto ours = pristine.clone();
  const cv::Mat peerPristine = toOpenCV(pristine);
  cv::Mat peer;
  // OpenCV's bounds are inclusive while our tolerance is not: tolerance 20 accepts differences up
  // to 19, hence t - 1. The paint has equal red and blue, so it reads the same in either channel
  // order.
  const cv::Scalar newVal(255, 0, 255), window = cv::Scalar::all(t - 1);
  // Four neighbours, each compared with the seed pixel. Without the fixed range OpenCV compares
  // adjacent pixels, and the fill could creep along gradual changes.
  const int flags = 4 | cv::FLOODFILL_FIXED_RANGE;
  FillResult result{};
  int peerArea = 0;
  const auto times = alternate(
      [&] { std::memcpy(ours->data(), pristine.data(), pristine.byteCount()); },
      [&] { result = floodFillScanlineStackFast(ours->view(), nullptr, seed, paint, slider); },
      [&] { peerPristine.copyTo(peer); },
      [&] {
        peerArea = cv::floodFill(peer, cv::Point(int(seed.x), int(seed.y)), newVal, nullptr, window, window, flags);
      });
  // Counts the paint left by the last run. This works because neither test picture contains that
  // colour beforehand.
  const size_t area = countWord(*ours, fillWordOfColor(paint));
  bench::info(name, "tolerance " + std::to_string(t) + ", filled " + percent(area) + " (" + std::to_string(area) +
                        " px; opencv " + std::to_string(peerArea) + " px)" +
                        (result == FillResult::Filled ? "" : ", not completed"));
  bench::report(name, times.oursMs, "opencv", times.peerMs);
}

void benchWandTrace(const Bitmap& image) {
  SelectionMask mask;
  mask.create(kWidth, kHeight);
  bool maskClear = true;
  Path outline;
  const cv::Mat peerImage = toOpenCV(image);
  // OpenCV requires a mask one pixel larger on every side, so picture pixel (x, y) lies at (x + 1,
  // y + 1) in it.
  cv::Mat peerMask(kHeight + 2, kWidth + 2, CV_8UC1);
  std::vector<std::vector<cv::Point>> contours;
  const int t = toleranceFromSlider(kNoiseSlider);
  const cv::Scalar window = cv::Scalar::all(t - 1);
  // Mask-only mode leaves the picture unchanged, so no restoring is needed between runs. Bits 8 to
  // 15 carry the value written to the mask, here 255.
  const int flags = 4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8);
  // Both sides start from a cleared mask, as a press without Shift does.
  const auto times = alternate(
      [] {}, [&] { outline = selectByColor(image.view(), mask.view(), maskClear, kNoiseSeed, kNoiseSlider, false); },
      [] {},
      [&] {
        // The fill does not enter nonzero mask pixels, so the previous selection would block the
        // next run.
        peerMask.setTo(0);
        cv::floodFill(peerImage, peerMask, cv::Point(int(kNoiseSeed.x), int(kNoiseSeed.y)), cv::Scalar(), nullptr,
                      window, window, flags);
        contours.clear();
        // The inner rectangle cuts off the extra border, which puts the contours in picture
        // coordinates.
        cv::findContours(peerMask(cv::Rect(1, 1, kWidth, kHeight)), contours, cv::RETR_LIST,
                         cv::CHAIN_APPROX_SIMPLE);
      });
  bench::info("wand_trace_noise", "selected " + percent(countSelected(mask)) + ", " +
                                      std::to_string(subpathCount(outline)) + " subpaths, " +
                                      std::to_string(outline.elementCount()) + " elements; opencv " +
                                      std::to_string(contours.size()) + " contours");
  bench::report("wand_trace_noise", times.oursMs, "opencv", times.peerMs);
}
#endif

void benchRasterize() {
  SelectionMask mask;
  mask.create(kWidth, kHeight);
  Path lasso = makeLasso();
  std::vector<double> times;
  for (int i = 0; i < kReps; ++i) {
    const double t0 = bench::nowMs();
    // Clearing is timed too, as the printed description says.
    mask.clear();
    selectionPathToMask(mask.view(), &lasso);
    times.push_back(bench::nowMs() - t0);
  }
  bench::info("rasterize_lasso", "10000 vertices, clear plus rasterise, selected " + percent(countSelected(mask)));
  bench::report("rasterize_lasso", bench::median(times));
}

}  // namespace

int main() {
  // Needs no peer, so it runs with or without OpenCV.
  benchRasterize();
#ifdef VT_HAVE_OPENCV
  checkFourChannels();
  // Every pixel matches, so the fill covers the whole picture. The temporary bitmap lives until
  // the call returns and is freed before the noisy one is built.
  benchFill("floodfill_uniform", *makeUniform(), {kWidth / 2.0, kHeight / 2.0}, 10);
  const auto noisy = makeNoisyHalves();
  // Fills a clone, so the wand test below still gets the unpainted picture.
  benchFill("floodfill_noise", *noisy, kNoiseSeed, kNoiseSlider);
  benchWandTrace(*noisy);
#else
  bench::info("pixels", "OpenCV not found: only the rasterising figure");
#endif
  return 0;
}
