/*
 * Times callables on the steady clock, reduces the samples to medians and prints one flushed line
 * per figure. Both timers build on the same clock reading and median, and the caller passes their
 * results on to the printing functions. The picture generator supplies repeatable input, and the
 * remaining helpers deal with shell commands and files. No state is kept in memory between calls.
 */
#include "support/BenchSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace vt::bench {

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Sorts its own copy, so the caller's samples keep their order. An even count averages the middle
// two: {4, 1, 3, 2} gives 2.5. No samples give 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double timeMs(int reps, const std::function<void()>& fn) {
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    const double t0 = nowMs();
    fn();
    times.push_back(nowMs() - t0);
  }
  return median(times);
}

// Taking turns within each round spreads a slow drift in machine load over both medians instead of
// charging it to one side.
Pair timeAlternating(int reps, const std::function<void()>& ours, const std::function<void()>& peer) {
  std::vector<double> a, b;
  for (int i = 0; i < reps; ++i) {
    double t0 = nowMs();
    ours();
    a.push_back(nowMs() - t0);
    t0 = nowMs();
    peer();
    b.push_back(nowMs() - t0);
  }
  return {median(a), median(b)};
}

int runCommand(const std::string& command) { return std::system(command.c_str()); }

bool haveProgram(const std::string& name) {
  return runCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

void report(const std::string& name, double oursMs, const std::string& peer, double peerMs) {
  if (peer.empty()) {
    std::printf("BENCH %s ours_ms=%.2f\n", name.c_str(), oursMs);
  } else {
    // A ratio below 1 means ours was faster: 5 ms against 10 prints 0.500. A peer time of 0 prints
    // 0 rather than dividing by it.
    std::printf("BENCH %s ours_ms=%.2f peer=%s peer_ms=%.2f ratio=%.3f\n", name.c_str(), oursMs,
                peer.c_str(), peerMs, peerMs > 0 ? oursMs / peerMs : 0.0);
  }
  std::fflush(stdout);
}

void info(const std::string& name, const std::string& text) {
  std::printf("BENCH-INFO %s %s\n", name.c_str(), text.c_str());
  std::fflush(stdout);
}

std::unique_ptr<Bitmap> makePhotoLike(int width, int height, unsigned seed) {
  auto bitmap = Bitmap::create(width, height);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  struct Blob { double x, y, r, cr, cg, cb; };
  std::vector<Blob> blobs(24);
  // Braces evaluate the draws left to right, so reordering them changes the picture a seed gives.
  for (auto& b : blobs) b = {u(rng) * width, u(rng) * height, (0.05 + 0.2 * u(rng)) * width, u(rng), u(rng), u(rng)};
  // The smooth part is computed on a coarse grid and interpolated, so a
  // 6000 x 4000 picture takes a moment, not half a minute.
  constexpr int kStep = 8;
  // Interpolation also reads the next cell: at width 6000 the last pixel lies in cell 749 and
  // reads 750, within the 752 allocated.
  const int gw = width / kStep + 2, gh = height / kStep + 2;
  std::vector<float> grid(static_cast<size_t>(gw) * gh * 3);
  for (int gy = 0; gy < gh; ++gy)
    for (int gx = 0; gx < gw; ++gx) {
      const double x = gx * kStep, y = gy * kStep;
      double r = 0.3 + 0.4 * x / width, g = 0.35 + 0.3 * y / height, b = 0.5;
      for (const auto& bl : blobs) {
        const double dx = x - bl.x, dy = y - bl.y;
        // The pull towards the blob's colour is 0.6 at its centre and about 0.22 at distance r.
        const double w = 0.6 * std::exp(-(dx * dx + dy * dy) / (bl.r * bl.r));
        r += (bl.cr - r) * w;
        g += (bl.cg - g) * w;
        b += (bl.cb - b) * w;
      }
      float* cell = &grid[(static_cast<size_t>(gy) * gw + gx) * 3];
      cell[0] = float(r * 255), cell[1] = float(g * 255), cell[2] = float(b * 255);
    }
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap->row(y);
    const int gy = y / kStep;
    const float fy = float(y % kStep) / kStep;
    for (int x = 0; x < width; ++x) {
      const int gx = x / kStep;
      const float fx = float(x % kStep) / kStep;
      // Alpha comes first in each pixel, the three colours after it.
      row[4 * x] = 255;
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int ix, int iy) { return grid[(static_cast<size_t>(iy) * gw + ix) * 3 + c]; };
        const float top = at(gx, gy) + (at(gx + 1, gy) - at(gx, gy)) * fx;
        const float bottom = at(gx, gy + 1) + (at(gx + 1, gy + 1) - at(gx, gy + 1)) * fx;
        const int v = int(top + (bottom - top) * fy) + noise(rng);
        // Noise can push a value out of range; unclamped, 258 would wrap to 2.
        row[4 * x + 1 + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return bitmap;
}

std::string scratchDir() {
  const char* env = std::getenv("VT_BENCH_SCRATCH");
  std::string dir = env ? env : "/tmp/vantelo-bench";
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

// An empty file counts as absent, because a failed stat and a zero length both give 0.
bool fileExists(const std::string& path) { return fileSize(path) > 0; }

long long fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

}  // namespace vt::bench
