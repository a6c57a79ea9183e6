// Smart fill speed and quality: our patch synthesis on square holes in a
// generated brick texture, against OpenCV's Telea inpainting as the peer, and
// on a photo-like picture with all cores against one thread.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "selection/Resample.h"
#include "smartfill/PatchSynthesizer.h"
#include "support/BenchSupport.h"
#include "../tests/smartfill/StructureScenes.h"

#ifdef VT_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>
#endif

namespace {

using namespace vt;

// The engine's seed in every fillOnce call, so that repetitions, thread counts and byte hashes are
// compared on the same random choices. The speed benchmarks share one pattern: cut a hole in a
// known picture, restore the working copy before each run, fill it through fillOnce, then where
// quality is reported measure the result against the untouched original. Changing the seed changes
// what the printed hashes can be compared with.
constexpr unsigned kSeed = 12345;

// Offset rows of bricks with mortar joints, per-brick colour and pixel noise:
// texture with edges and grain that smearing visibly loses.
std::unique_ptr<Bitmap> makeBrickTexture(int width, int height, unsigned seed) {
  auto bitmap = Bitmap::create(width, height);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> shade(-30, 30), grain(-12, 12);
  constexpr int kBrickW = 36, kBrickH = 16, kJoint = 3;
  // The spare column is needed by the shifted rows. At width 1000 there are 1000 / 36 + 2 = 29
  // columns, and the last pixel of an odd row falls in column (999 + 18) / 36 = 28, the last valid
  // index.
  const int columns = width / kBrickW + 2, rows = height / kBrickH + 1;
  std::vector<int> brickShade(static_cast<size_t>(columns * rows));
  for (int& s : brickShade) s = shade(rng);
  for (int y = 0; y < height; ++y) {
    const int row = y / kBrickH;
    // Odd rows move by half a brick, 1 * 36 / 2 = 18 pixels, and even rows by 0.
    const int shift = (row % 2) * kBrickW / 2;
    for (int x = 0; x < width; ++x) {
      const int column = (x + shift) / kBrickW;
      const bool joint = y % kBrickH < kJoint || (x + shift) % kBrickW < kJoint;
      const int s = joint ? -70 : brickShade[static_cast<size_t>(row * columns + column)];
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = 255;
      const int base[3] = {170, 90, 60};
      // The clamp matters in the joints: blue starts at 60 - 70 = -10 before the grain, and would
      // wrap to a bright value in a byte. Grain is drawn for each channel separately, so the noise
      // is coloured.
      for (int c = 0; c < 3; ++c) p[1 + c] = static_cast<uint8_t>(std::clamp(base[c] + s + grain(rng), 0, 255));
    }
  }
  return bitmap;
}

// Gives one byte per pixel, row by row without padding: 255 inside the hole and 0 elsewhere. The
// right and bottom edges are exclusive, and the hole must lie within the picture because the rows
// are written without clipping.
std::vector<uint8_t> holeMask(const Bitmap& picture, const RectI& hole) {
  const int width = picture.width();
  std::vector<uint8_t> mask(static_cast<size_t>(width) * picture.height(), 0);
  for (int y = hole.top; y < hole.bottom; ++y)
    std::memset(&mask[static_cast<size_t>(y) * width + hole.left], 255, static_cast<size_t>(hole.width()));
  return mask;
}

// Plain R, G, B planes interleaved, so ours and the peer are measured alike.
struct Rgb {
  // Pixels per row, which at() needs to find a row; the height is only implied by the size of
  // bytes.
  int width = 0;
  std::vector<uint8_t> bytes;
  const uint8_t* at(int x, int y) const { return &bytes[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Skips byte 0 of each bitmap pixel, the one makeBrickTexture sets to 255, and keeps the three
// colour bytes after it.
Rgb toRgb(const Bitmap& b) {
  Rgb rgb{b.width(), std::vector<uint8_t>(static_cast<size_t>(b.width()) * b.height() * 3)};
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      for (int c = 0; c < 3; ++c) rgb.bytes[(static_cast<size_t>(y) * b.width() + x) * 3 + c] = b.pixel(x, y)[1 + c];
  return rgb;
}

// Averages over the three channels as well as the pixels, so the result is in colour steps from 0
// to 255. The hole must not be empty, since its area is the divisor.
double meanAbsError(const Rgb& result, const Rgb& original, const RectI& hole) {
  double sum = 0;
  for (int y = hole.top; y < hole.bottom; ++y)
    for (int x = hole.left; x < hole.right; ++x)
      for (int c = 0; c < 3; ++c) sum += std::abs(int(result.at(x, y)[c]) - int(original.at(x, y)[c]));
  return sum / (3.0 * hole.width() * hole.height());
}

// Mean squared Laplacian of the luminance inside the hole: the high-frequency
// energy that texture keeps and smoothing removes.
double laplacianEnergy(const Rgb& rgb, const RectI& hole) {
  auto lum = [&](int x, int y) {
    const uint8_t* p = rgb.at(x, y);
    return (p[0] + p[1] + p[2]) / 3.0;
  };
  double sum = 0;
  for (int y = hole.top; y < hole.bottom; ++y)
    for (int x = hole.left; x < hole.right; ++x) {
      // Flat areas and even gradients give 0, while a pixel 10 brighter than its four neighbours
      // gives 40 and adds 1600 to the sum. The neighbours of the hole's outer pixels are read too,
      // so the hole has to stay at least one pixel away from the picture's border.
      const double l = 4 * lum(x, y) - lum(x - 1, y) - lum(x + 1, y) - lum(x, y - 1) - lum(x, y + 1);
      sum += l * l;
    }
  return sum / (double(hole.width()) * hole.height());
}

// FNV-1a of the filled picture's bytes: a change of the engine that should
// keep the output can be checked against an earlier build's line.
uint64_t bytesHash(const Rgb& rgb) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : rgb.bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// An hf_ratio near 1 means the fill has as much fine detail as the original had there, and a value
// well below 1 means it is smoother. The error and the ratio look only inside the hole, but the
// hash covers the whole picture, so a changed pixel outside the hole alters it as well.
void reportQuality(const std::string& name, const Rgb& result, const Rgb& original, const RectI& hole) {
  char text[160];
  std::snprintf(text, sizeof text, "mae=%.2f hf_ratio=%.3f bytes=%016llx", meanAbsError(result, original, hole),
                laplacianEnergy(result, hole) / laplacianEnergy(original, hole),
                static_cast<unsigned long long>(bytesHash(result)));
  bench::info(name, text);
}

// For the 1000 x 750 texture and a side of 100 this gives left 450, top 325, right 550 and bottom
// 425.
RectI centredHole(const Bitmap& picture, int side) {
  const int left = (picture.width() - side) / 2, top = (picture.height() - side) / 2;
  return {left, top, left + side, top + side};
}

// Overwritten by each fillOnce, so reportWalk has to be called before another fill runs.
WalkStatistics lastStatistics;

// Batches of the last run and how much of its walk was worked again.
void reportWalk(const std::string& name) {
  const WalkStatistics& w = lastStatistics;
  // The counts become doubles for the ratios below, where a divisor of at least 1 keeps a run
  // without steps or batches from dividing by zero.
  const double steps = double(w.steps);
  char text[300];
  std::snprintf(text, sizeof text,
                "batches=%lld steps=%.0f steps_per_batch=%.1f neighbours_stale=%.2f%% held_back=%.2f%% matched_by_neighbours=%.2f%% matched_by_draws=%.2f%%",
                w.batches, steps, steps / std::max<double>(1, double(w.batches)),
                100.0 * double(w.staleNeighbours) / std::max(1.0, steps), 100.0 * double(w.heldBack) / std::max(1.0, steps),
                100.0 * double(w.matchedByNeighbours) / std::max(1.0, steps),
                100.0 * double(w.matchedByDraws) / std::max(1.0, steps));
  bench::info(name, text);
}

// One smart fill as the worker runs it: radius 100 %, fixed seed; threads 0
// means every core.
void fillOnce(Bitmap& bitmap, const std::vector<uint8_t>& mask, const RectI& hole, bool faster,
              int threads = 0, int seeds = 1) {
  // RectI holds edges but RectF takes a position and a size: the hole 1420, 360, 1820, 760 becomes
  // 1420, 360, 400, 400.
  const RectF bounds{double(hole.left), double(hole.top), double(hole.width()), double(hole.height())};
  const SmartFillArea area = workingRect(bounds, 100, faster, bitmap.width(), bitmap.height());
  // These two are globals rather than engine settings, and they keep their values after the fill.
  // Each fill therefore writes its own before starting the engine, and two fills with different
  // areas cannot overlap in time.
  gSmartFillFaster = faster;
  gSmartFillWriteRect.store(area.write);
  PatchSynthesizer engine;
  engine.setSeed(kSeed);
  // VT_BENCH_THREADS stands in for "every core" (to see how the count scales).
  static const int allCores = std::getenv("VT_BENCH_THREADS") ? std::atoi(std::getenv("VT_BENCH_THREADS")) : 0;
  engine.setThreadCount(threads == 0 ? allCores : threads);
  engine.setSeedsToTry(seeds);
  const auto f = area.fetch;
  if (engine.synthesizeRect(bitmap.view(), mask.data(), f.left, f.top, f.right, f.bottom) !=
      SynthesisResult::Filled) {
    std::fprintf(stderr, "smart fill did not complete\n");
  }
  // Copied out here because the engine ends with this function.
  lastStatistics = engine.walkStatistics();
}

void benchOursOnly(const std::string& name, const Bitmap& original, int side, bool faster, int reps) {
  const RectI hole = centredHole(original, side);
  const auto mask = holeMask(original, hole);
  auto work = original.clone();
  const double ms = bench::timeMs(reps, [&] {
    // The fill writes into the picture, so every run starts again from the original pixels. The
    // copy is part of the measured time, and after the last run work holds the result whose
    // quality is reported.
    std::memcpy(work->data(), original.data(), original.byteCount());
    fillOnce(*work, mask, hole, faster);
  });
  bench::report(name, ms);
  reportWalk(name);
  reportQuality(name, toRgb(*work), toRgb(original), hole);
}

// Every core against one thread on the same picture and seed; both must give
// the same bytes.
void benchAgainstOneThread(const std::string& name, const Bitmap& original, const RectI& hole, int reps);

// Only turns a side length into a centred hole; the overload that does the work is defined below,
// hence the declaration above.
void benchAgainstOneThread(const std::string& name, const Bitmap& original, int side, int reps) {
  benchAgainstOneThread(name, original, centredHole(original, side), reps);
}

void benchAgainstOneThread(const std::string& name, const Bitmap& original, const RectI& hole, int reps) {
  const int side = hole.width();
  const auto mask = holeMask(original, hole);
  // Two working copies, so that both results are still there for the byte comparison after the
  // timing.
  auto all = original.clone(), one = original.clone();
  const bench::Pair t = bench::timeAlternating(
      reps,
      [&] {
        std::memcpy(all->data(), original.data(), original.byteCount());
        fillOnce(*all, mask, hole, false, 0);
      },
      [&] {
        std::memcpy(one->data(), original.data(), original.byteCount());
        fillOnce(*one, mask, hole, false, 1);
      });
  bench::report(name, t.oursMs, "one_thread", t.peerMs);
  if (std::memcmp(all->data(), one->data(), original.byteCount()) != 0)
    std::fprintf(stderr, "%s: all cores and one thread disagree\n", name.c_str());
  char text[160];
  std::snprintf(text, sizeof text, "cores=%u s_per_million_hole_pixels=%.2f", std::thread::hardware_concurrency(),
                t.oursMs / 1000.0 / (double(side) * hole.height() / 1e6));
  bench::info(name, text);
  // The last timed run may have been the one-thread fill, so an untimed fill on every core puts
  // its own numbers into lastStatistics for reportWalk.
  fillOnce(*all, mask, hole, false, 0);
  reportWalk(name);
  reportQuality(name, toRgb(*all), toRgb(original), hole);
}

void benchAgainstTelea(const Bitmap& original, int reps) {
  const std::string name = "smartfill_300";
  const RectI hole = centredHole(original, 300);
  const auto mask = holeMask(original, hole);
  auto work = original.clone();
  // Shared by both builds: timed against the peer when OpenCV is there, and alone otherwise.
  auto ours = [&] {
    std::memcpy(work->data(), original.data(), original.byteCount());
    fillOnce(*work, mask, hole, false);
  };
#ifdef VT_HAVE_OPENCV
  const int width = original.width(), height = original.height();
  const Rgb originalRgb = toRgb(original);
  cv::Mat source(height, width, CV_8UC3), result;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = original.pixel(x, y);
      source.at<cv::Vec3b>(y, x) = cv::Vec3b(p[3], p[2], p[1]);  // B, G, R
    }
  // Wraps the mask's memory without copying it, so mask must outlive cvMask. The constructor wants
  // a non-const pointer, but inpaint only reads the mask and treats nonzero bytes as the area to
  // fill.
  const cv::Mat cvMask(height, width, CV_8UC1, const_cast<uint8_t*>(mask.data()));
  // The result goes to a separate matrix, so source stays intact and needs no restoring between
  // runs, unlike our side.
  auto peer = [&] { cv::inpaint(source, cvMask, result, 3, cv::INPAINT_TELEA); };
  const bench::Pair t = bench::timeAlternating(reps, ours, peer);
  bench::report(name, t.oursMs, "opencv_telea", t.peerMs);
  reportQuality(name + "_ours", toRgb(*work), originalRgb, hole);
  Rgb peerRgb{width, std::vector<uint8_t>(originalRgb.bytes.size())};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const cv::Vec3b v = result.at<cv::Vec3b>(y, x);
      uint8_t* out = &peerRgb.bytes[(static_cast<size_t>(y) * width + x) * 3];
      // Turns OpenCV's B, G, R order back into R, G, B, so that both sides go through the same
      // measurements.
      out[0] = v[2], out[1] = v[1], out[2] = v[0];
    }
  reportQuality(name + "_opencv_telea", peerRgb, originalRgb, hole);
#else
  bench::report(name, bench::timeMs(reps, ours));
  reportQuality(name + "_ours", toRgb(*work), toRgb(original), hole);
#endif
}

// The photographs folder beside the checkout (or its worktree), if any.
std::string photosDir() {
  // The variable wins over the search and is returned as given; a folder without the photo shows
  // up later, when loadFoxPhoto fails to decode it.
  if (const char* dir = std::getenv("VT_PHOTOS_DIR")) return dir;
  std::string root = __FILE__;  // .../bench/smartfill/bench_smartfill.cpp
  // Each round drops one path component: the file name, then smartfill, then bench, which leaves
  // the root of the checkout.
  for (int i = 0; i < 3; ++i) root = root.substr(0, root.find_last_of('/'));
  for (const std::string up : {"/..", "/../.."}) {
    const std::string dir = root + up + "/shared/photos";
    // Opening the photo itself is the test, so a folder that exists without fox.jpg is passed over
    // and the next level up is tried.
    if (std::FILE* f = std::fopen((dir + "/fox.jpg").c_str(), "rb")) {
      std::fclose(f);
      return dir;
    }
  }
  return {};
}

// The fox photo scaled to 2400 x 1600; the hole covers the orange statue on
// the right, half in front of the lawn and half before trees and a roof.
constexpr RectI kStatueHole{1420, 360, 1820, 760};

std::unique_ptr<Bitmap> loadFoxPhoto(const std::string& dir) {
  const codecs::DecodeResult decoded = codecs::decodeFile(dir + "/fox.jpg");
  if (!decoded.ok()) return nullptr;
  const Bitmap& b = *decoded.bitmap;
  // The size is fixed whatever the file's own dimensions are, because kStatueHole is given in
  // pixels of the 2400 x 1600 picture.
  return resample(b.view(), RectF{0, 0, double(b.width()), double(b.height())}, 2400, 1600);
}

// The whole command on the same photo as files (JPEG in and out, so that the
// PNG encoder's time does not hide the fill's), every core against one thread.
void benchCommand(const std::string& name, const Bitmap& photo, const RectI& hole, int reps) {
  const std::string dir = bench::scratchDir();
  const std::string input = dir + "/smartfill_photo.jpg", maskFile = dir + "/smartfill_photo_mask.png";
  auto mask = Bitmap::create(photo.width(), photo.height());
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) {
      const bool inside = x >= hole.left && x < hole.right && y >= hole.top && y < hole.bottom;
      // The mask file marks the hole in black on white, the reverse of holeMask, where the hole is
      // 255.
      const uint8_t v = inside ? 0 : 255;
      uint8_t* p = mask->pixel(x, y);
      p[0] = 255, p[1] = v, p[2] = v, p[3] = v;
    }
  if (!codecs::writeJpeg(photo, input, 92).ok || !codecs::writePng(*mask, maskFile).ok) {
    bench::info(name, "skipped: cannot write the inputs");
    return;
  }
  // The thread count is part of the output name, so the two sides write to _0.jpg and _1.jpg and
  // do not overwrite each other. A count of 0 leaves --threads out, so the command uses its own
  // default. The seed is spelled out here and has to be kept equal to kSeed by hand.
  auto command = [&](int threads) {
    return std::string("QT_QPA_PLATFORM=offscreen ") + VT_BENCH_BINARY + " smartfill '" + input + "' '" + maskFile +
           "' '" + dir + "/smartfill_photo_out_" + std::to_string(threads) + ".jpg' --seed 12345" +
           (threads ? " --threads " + std::to_string(threads) : std::string()) + " >/dev/null 2>&1";
  };
  const bench::Pair t = bench::timeAlternating(reps, [&] { bench::runCommand(command(0)); },
                                               [&] { bench::runCommand(command(1)); });
  bench::report(name, t.oursMs, "one_thread", t.peerMs);
  char text[160];
  std::snprintf(text, sizeof text, "s_per_million_hole_pixels=%.2f (whole command, JPEG in and out)",
                t.oursMs / 1000.0 / (double(hole.width()) * hole.height() / 1e6));
  bench::info(name, text);
}

// Three seeds at once, the best border kept, against one seed, both on
// every core: what choosing costs.
void benchSeeds(const std::string& name, const Bitmap& original, const RectI& hole, int reps) {
  const auto mask = holeMask(original, hole);
  // One working copy serves both sides, since only the times are reported and each run restores it
  // first.
  auto work = original.clone();
  const bench::Pair t = bench::timeAlternating(
      reps,
      [&] {
        std::memcpy(work->data(), original.data(), original.byteCount());
        fillOnce(*work, mask, hole, false, 0, 3);
      },
      [&] {
        std::memcpy(work->data(), original.data(), original.byteCount());
        fillOnce(*work, mask, hole, false, 0, 1);
      });
  bench::report(name, t.oursMs, "one_seed", t.peerMs);
}

// ---- ground-truth scenes ----

struct Method {
  // Goes into the report lines and the names of dumped files. benchStructure fills these fields by
  // position, so a new field belongs at the end, or its table has to change as well.
  const char* name;
  bool faster = false;
  bool matchLight = true;
  bool coarseGuide = true;
  int seeds = 1;  // tried at once, the best border kept
};

// Our fill of a scene's mask as the worker runs it (radius 100 %).
std::unique_ptr<Bitmap> fillScene(const scenes::StructureScene& scene, const Method& method, unsigned seed) {
  auto work = scene.picture->clone();
  // Starts as an inside-out box that the first masked pixel turns into a real one; the + 1 makes
  // the right and bottom edges exclusive. Masked columns 10 to 19 give left 10 and right 20, a
  // width of 10. A mask with no pixel set would leave the box inside out, so each scene needs a
  // hole.
  int left = scenes::kSceneWidth, top = scenes::kSceneHeight, right = 0, bottom = 0;
  for (int y = 0; y < scenes::kSceneHeight; ++y)
    for (int x = 0; x < scenes::kSceneWidth; ++x)
      if (scene.mask[size_t(y) * scenes::kSceneWidth + x])
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
  const RectF bounds{double(left), double(top), double(right - left), double(bottom - top)};
  const SmartFillArea area = workingRect(bounds, 100, method.faster, scenes::kSceneWidth, scenes::kSceneHeight);
  gSmartFillFaster = method.faster;
  gSmartFillWriteRect.store(area.write);
  PatchSynthesizer engine;
  engine.setSeed(seed);
  engine.setLightMatching(method.matchLight);
  engine.setCoarseGuide(method.coarseGuide);
  engine.setSeedsToTry(method.seeds);
  const auto f = area.fetch;
  engine.synthesizeRect(work->view(), scene.mask.data(), f.left, f.top, f.right, f.bottom);
  // Puts the global back so that a method with faster set does not affect a later fill that relies
  // on the default.
  gSmartFillFaster = false;
  return work;
}

#ifdef VT_HAVE_OPENCV
// The `how` argument is OpenCV's own inpainting flag, passed straight through, so one function
// serves both peers.
std::unique_ptr<Bitmap> inpaintScene(const scenes::StructureScene& scene, int how) {
  const int w = scenes::kSceneWidth, h = scenes::kSceneHeight;
  cv::Mat source(h, w, CV_8UC3), result;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = scene.picture->pixel(x, y);
      source.at<cv::Vec3b>(y, x) = cv::Vec3b(p[3], p[2], p[1]);
    }
  const cv::Mat mask(h, w, CV_8UC1, const_cast<uint8_t*>(scene.mask.data()));
  cv::inpaint(source, mask, result, 3, how);
  // Starting from a copy of the picture keeps byte 0 of each pixel, which the three-channel result
  // does not carry.
  auto out = scene.picture->clone();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Vec3b v = result.at<cv::Vec3b>(y, x);
      uint8_t* p = out->pixel(x, y);
      p[1] = v[2], p[2] = v[1], p[3] = v[0];
    }
  return out;
}
#endif

// Mean error inside the hole (over three seeds for ours) and how many
// samples of the scenes' straight edges lie within 2 px of the truth, for
// each method and scene; the time of all our fills against all of Telea's.
void benchStructure() {
  const std::string name = "smartfill_structure_mae";
  const auto all = scenes::structureScenes();
  // The values after the name are faster, matchLight, coarseGuide and seeds, in that order, and
  // those left out keep their defaults. The first entry has to stay the default method, since
  // index 0 is the one that is timed.
  const Method methods[] = {{"ours"}, {"ours_no_light", false, false}, {"ours_no_guide", false, true, false},
                            {"ours_plain", false, false, false}, {"ours_faster", true, true},
                            {"ours_best_of_3", false, true, true, 3}};
  constexpr unsigned kSeeds[] = {1, 2, 3};
  double oursMs = 0, teleaMs = 0;
  // The six methods take slots 0 to 5, and the two extra slots, 6 and 7, belong to the OpenCV
  // peers.
  std::vector<double> totalMae(std::size(methods) + 2, 0.0);
  for (const auto& scene : all) {
    std::string text = "scene=" + scene.name;
    char part[120];
    for (size_t m = 0; m < std::size(methods); ++m) {
      double mae = 0;
      scenes::EdgeFit lines;
      for (unsigned seed : kSeeds) {
        const double t0 = bench::nowMs();
        const auto result = fillScene(scene, methods[m], seed);
        if (m == 0) oursMs += bench::nowMs() - t0;
        // Only seed 1 is written, which gives one picture per scene and method. The PNG is encoded
        // after the time above was taken, so dumping does not count against the fill.
        if (const char* dump = std::getenv("VT_BENCH_DUMP"); dump && seed == 1) {
          codecs::writePng(*result, std::string(dump) + "/" + scene.name + "_" + methods[m].name + ".png");
          codecs::writePng(*scene.picture, std::string(dump) + "/" + scene.name + "_picture.png");
        }
        // Each seed adds its share of the mean: errors of 6, 9 and 12 add 2, 3 and 4 and give 9.
        mae += scenes::meanErrorInHole(*result, scene) / std::size(kSeeds);
        const scenes::EdgeFit fit = scenes::edgeFit(*result, scene);
        // The counts are summed rather than the percentages averaged, so a seed with more samples
        // weighs more.
        lines.samples += fit.samples, lines.within2 += fit.within2;
      }
      // Every scene counts equally in the final mean, however large its hole is.
      totalMae[m] += mae / all.size();
      std::snprintf(part, sizeof part, " %s=%.2f", methods[m].name, mae);
      text += part;
      // Without edge samples there is no percentage to give, and the division would be by zero.
      if (lines.samples) {
        std::snprintf(part, sizeof part, "(lines %.0f%%)", 100.0 * lines.within2 / lines.samples);
        text += part;
      }
    }
#ifdef VT_HAVE_OPENCV
    const std::pair<const char*, int> peers[] = {{"opencv_telea", cv::INPAINT_TELEA}, {"opencv_ns", cv::INPAINT_NS}};
    for (size_t k = 0; k < 2; ++k) {
      const double t0 = bench::nowMs();
      const auto result = inpaintScene(scene, peers[k].second);
      // The peer has no seed to vary, so one run is timed and counted three times to match our
      // three seeds.
      if (k == 0) teleaMs += 3 * (bench::nowMs() - t0);  // as often as ours
      const double mae = scenes::meanErrorInHole(*result, scene);
      totalMae[std::size(methods) + k] += mae / all.size();
      std::snprintf(part, sizeof part, " %s=%.2f", peers[k].first, mae);
      text += part;
      const scenes::EdgeFit fit = scenes::edgeFit(*result, scene);
      if (fit.samples) {
        std::snprintf(part, sizeof part, "(lines %.0f%%)", 100.0 * fit.within2 / fit.samples);
        text += part;
      }
    }
#endif
    bench::info(name, text);
  }
  std::string text = "mean";
  const char* peerNames[] = {"opencv_telea", "opencv_ns"};
  for (size_t m = 0; m < totalMae.size(); ++m) {
    char part[80];
    // Indices past the methods belong to the peers: with six methods, 6 is opencv_telea and 7 is
    // opencv_ns.
    std::snprintf(part, sizeof part, " %s=%.2f", m < std::size(methods) ? methods[m].name : peerNames[m - std::size(methods)],
                  totalMae[m]);
    text += part;
  }
  bench::info(name, text);
#ifdef VT_HAVE_OPENCV
  // Both times are totals over all the scenes and three fills of each, not the time of one fill.
  bench::report(name, oursMs, "opencv_telea", teleaMs);
#else
  bench::report(name, oursMs);
#endif
}

}  // namespace

// With a name argument only the benchmarks whose name starts with it run
// (handy under a profiler).
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  // The argument has to be a prefix of the name, and an empty one matches everything. So
  // smartfill_400 also runs smartfill_400_photo, while smartfill_400_photo leaves out the shorter
  // smartfill_400.
  auto wanted = [&](const std::string& name) { return name.rfind(only, 0) == 0; };
  const auto texture = makeBrickTexture(1000, 750, 1);
  if (wanted("smartfill_100")) benchOursOnly("smartfill_100", *texture, 100, false, 7);
  if (wanted("smartfill_100_faster")) benchOursOnly("smartfill_100_faster", *texture, 100, true, 7);
  if (wanted("smartfill_300")) benchAgainstTelea(*texture, 3);
  if (wanted("smartfill_400")) {
    const auto photo = bench::makePhotoLike(2400, 1600, 7);
    benchAgainstOneThread("smartfill_400", *photo, 400, 3);
  }
  if (wanted("smartfill_structure_mae")) benchStructure();
  if (wanted("smartfill_400_photo")) {
    const std::string dir = photosDir();
    // A missing folder and an unreadable photo both end as null, so either one skips the group
    // with the same message.
    const auto photo = dir.empty() ? nullptr : loadFoxPhoto(dir);
    if (!photo) {
      bench::info("smartfill_400_photo", "skipped: no ../shared/photos");
    } else {
      // These three share the single wanted() check above, so they are chosen by the group's name
      // and not by their own longer ones.
      benchAgainstOneThread("smartfill_400_photo", *photo, kStatueHole, 3);
      benchSeeds("smartfill_400_photo_3_seeds", *photo, kStatueHole, 3);
      benchCommand("smartfill_400_photo_command", *photo, kStatueHole, 3);
    }
  }
  return 0;
}
