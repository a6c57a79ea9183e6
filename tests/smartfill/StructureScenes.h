// Pictures with a known truth for judging the smart fill: a scene (bricks, a
// fence, a wall with a skirting board, a horizon, grass, leaves), an object
// pasted over its middle, and the mask of the object grown by 4 pixels, as a
// user would select it. The straight edges of the scene are listed, so that
// their positions across the hole can be measured. Deterministic; shared by
// the smart fill's tests and its benchmark.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace vt::scenes {

struct StructureScene {
  std::string name;
  std::unique_ptr<Bitmap> truth;    // the scene without the object
  std::unique_ptr<Bitmap> picture;  // with the object pasted
  std::vector<uint8_t> mask;        // 255 = to fill (the object grown by 4 px)
  std::vector<int> horizontalEdges; // rows where an edge starts (the row above differs)
  std::vector<int> verticalEdges;   // columns where an edge starts
};

inline constexpr int kSceneWidth = 240;
inline constexpr int kSceneHeight = 180;

namespace detail {

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

inline void put(Bitmap& b, int x, int y, int r, int g, int bl) {
  uint8_t* p = b.pixel(x, y);
  p[0] = 255, p[1] = clampByte(r), p[2] = clampByte(g), p[3] = clampByte(bl);
}

// Colour of each scene at (x, y); `grain` gives a reproducible noise value.
struct Painter {
  std::mt19937 rng;
  explicit Painter(unsigned seed) : rng(seed) {}
  int noise(int amplitude) { return static_cast<int>(rng() % static_cast<unsigned>(2 * amplitude + 1)) - amplitude; }
};

inline std::unique_ptr<Bitmap> bricks(std::vector<int>& rows) {
  auto b = Bitmap::create(kSceneWidth, kSceneHeight);
  Painter paint(11);
  constexpr int kBrickW = 32, kBrickH = 16, kJoint = 3;
  std::vector<int> shade(static_cast<size_t>((kSceneWidth / kBrickW + 2) * (kSceneHeight / kBrickH + 1)));
  for (int& s : shade) s = paint.noise(22);
  for (int y = 0; y < kSceneHeight; ++y) {
    const int row = y / kBrickH, shift = (row % 2) * kBrickW / 2;
    for (int x = 0; x < kSceneWidth; ++x) {
      const int column = (x + shift) / kBrickW;
      const bool joint = y % kBrickH < kJoint || (x + shift) % kBrickW < kJoint;
      const int s = joint ? -75 : shade[static_cast<size_t>(row * (kSceneWidth / kBrickW + 2) + column)];
      const int g = paint.noise(8);
      put(*b, x, y, 168 + s + g, 88 + s + g, 62 + s + g);
    }
  }
  for (int y = kBrickH; y < kSceneHeight; y += kBrickH) rows.push_back(y);             // mortar starts
  for (int y = kJoint; y < kSceneHeight; y += kBrickH) rows.push_back(y);              // brick starts
  std::sort(rows.begin(), rows.end());
  return b;
}

inline std::unique_ptr<Bitmap> fence(std::vector<int>& rows, std::vector<int>& columns) {
  auto b = Bitmap::create(kSceneWidth, kSceneHeight);
  Painter paint(12);
  constexpr int kPitch = 18, kPicket = 11;
  constexpr int kRails[2][2] = {{44, 54}, {122, 132}};
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      const bool rail = (y >= kRails[0][0] && y < kRails[0][1]) || (y >= kRails[1][0] && y < kRails[1][1]);
      const bool picket = x % kPitch < kPicket;
      const int g = paint.noise(6);
      if (rail) put(*b, x, y, 150 + g, 120 + g, 85 + g);
      else if (picket) put(*b, x, y, 205 + g, 190 + g, 160 + g);
      else put(*b, x, y, 40 + g, 75 + g, 38 + g);  // the hedge behind
    }
  for (const auto& r : kRails) rows.push_back(r[0]), rows.push_back(r[1]);
  for (int x = 0; x < kSceneWidth; x += kPitch) columns.push_back(x), columns.push_back(x + kPicket);
  return b;
}

inline std::unique_ptr<Bitmap> skirting(std::vector<int>& rows) {
  auto b = Bitmap::create(kSceneWidth, kSceneHeight);
  Painter paint(13);
  constexpr int kBoardTop = 112, kBoardBottom = 138;
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      const int g = paint.noise(4);
      if (y < kBoardTop) {
        const int light = 20 - y / 8 + x / 24;  // the wall is lit from the right
        put(*b, x, y, 200 + light + g, 188 + light + g, 160 + light + g);
      } else if (y < kBoardBottom) {
        const int bevel = y < kBoardTop + 3 ? -80 : 0;
        put(*b, x, y, 238 + bevel + g, 236 + bevel + g, 230 + bevel + g);
      } else {
        const int plank = ((y - kBoardBottom) / 9) % 2 ? -12 : 8;
        put(*b, x, y, 120 + plank + 2 * g, 80 + plank + 2 * g, 50 + plank + g);
      }
    }
  rows = {kBoardTop, kBoardTop + 3, kBoardBottom};
  return b;
}

inline std::unique_ptr<Bitmap> horizon(std::vector<int>& rows) {
  auto b = Bitmap::create(kSceneWidth, kSceneHeight);
  Painter paint(14);
  constexpr int kHorizon = 84;
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      if (y < kHorizon) {
        const int g = paint.noise(2);
        put(*b, x, y, 110 + y + g, 150 + y * 3 / 4 + g, 225 + g);
      } else {
        const int g = paint.noise(14);
        put(*b, x, y, 50 + g, 78 + g + (y - kHorizon) / 4, 44 + g);
      }
    }
  rows = {kHorizon};
  return b;
}

inline std::unique_ptr<Bitmap> grass() {
  auto b = Bitmap::create(kSceneWidth, kSceneHeight);
  Painter paint(15);
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) put(*b, x, y, 40, 90, 30);
  // Blades: short, nearly vertical strokes of varied green.
  for (int k = 0; k < 2400; ++k) {
    const int x0 = static_cast<int>(paint.rng() % kSceneWidth), y0 = static_cast<int>(paint.rng() % kSceneHeight);
    const int length = 6 + static_cast<int>(paint.rng() % 10), lean = paint.noise(3);
    const int g = paint.noise(40);
    for (int t = 0; t < length; ++t) {
      const int x = x0 + lean * t / length, y = y0 - t;
      if (x < 0 || y < 0 || x >= kSceneWidth) continue;
      put(*b, x, y, 60 + g / 2, 130 + g, 40 + g / 3);
    }
  }
  return b;
}

inline std::unique_ptr<Bitmap> leaves() {
  auto b = Bitmap::create(kSceneWidth, kSceneHeight);
  Painter paint(16);
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) put(*b, x, y, 60, 45, 30);
  for (int k = 0; k < 700; ++k) {
    const double cx = paint.rng() % kSceneWidth, cy = paint.rng() % kSceneHeight;
    const double rx = 4 + paint.rng() % 7, ry = 2 + paint.rng() % 4, angle = (paint.rng() % 360) * M_PI / 180;
    const int r = 150 + paint.noise(60), g = 110 + paint.noise(60), bl = 30 + paint.noise(20);
    for (int y = static_cast<int>(cy - rx); y <= cy + rx; ++y)
      for (int x = static_cast<int>(cx - rx); x <= cx + rx; ++x) {
        if (x < 0 || y < 0 || x >= kSceneWidth || y >= kSceneHeight) continue;
        const double u = ((x - cx) * std::cos(angle) + (y - cy) * std::sin(angle)) / rx;
        const double v = (-(x - cx) * std::sin(angle) + (y - cy) * std::cos(angle)) / ry;
        if (u * u + v * v <= 1) put(*b, x, y, r, g, bl);
      }
  }
  return b;
}

}  // namespace detail

// The object: a dark, shaded figure (an ellipse, 56 x 76) in the middle;
// the mask is the same ellipse grown by 4 pixels.
inline StructureScene withObject(std::string name, std::unique_ptr<Bitmap> truth) {
  StructureScene s;
  s.name = std::move(name);
  s.picture = truth->clone();
  s.mask.assign(static_cast<size_t>(kSceneWidth) * kSceneHeight, 0);
  const double cx = kSceneWidth / 2.0, cy = kSceneHeight / 2.0, rx = 28, ry = 38, grow = 4;
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      const double dx = (x + 0.5 - cx), dy = (y + 0.5 - cy);
      const double inner = (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry);
      const double outer = (dx * dx) / ((rx + grow) * (rx + grow)) + (dy * dy) / ((ry + grow) * (ry + grow));
      if (inner <= 1) detail::put(*s.picture, x, y, 120 - static_cast<int>(40 * inner), 60, 150 - y / 3);
      if (outer <= 1) s.mask[static_cast<size_t>(y) * kSceneWidth + x] = 255;
    }
  s.truth = std::move(truth);
  return s;
}

inline std::vector<StructureScene> structureScenes() {
  std::vector<StructureScene> all;
  std::vector<int> rows, columns;
  auto add = [&](const char* name, std::unique_ptr<Bitmap> truth) {
    all.push_back(withObject(name, std::move(truth)));
    all.back().horizontalEdges = rows;
    all.back().verticalEdges = columns;
    rows.clear(), columns.clear();
  };
  add("bricks", detail::bricks(rows));
  add("fence", detail::fence(rows, columns));
  add("skirting", detail::skirting(rows));
  add("horizon", detail::horizon(rows));
  add("grass", detail::grass());
  add("leaves", detail::leaves());
  return all;
}

// Mean absolute error over the colour channels of the masked pixels.
inline double meanErrorInHole(const Bitmap& result, const StructureScene& s) {
  double sum = 0;
  long count = 0;
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      if (!s.mask[static_cast<size_t>(y) * kSceneWidth + x]) continue;
      for (int c = 1; c < 4; ++c) sum += std::abs(int(result.pixel(x, y)[c]) - int(s.truth->pixel(x, y)[c]));
      count += 3;
    }
  return count ? sum / double(count) : 0;
}

// How far each straight edge lies from where it should across the hole: for
// every column (row) of the hole that the edge crosses, the row (column) of
// the strongest step within 6 pixels of the truth, compared with the truth.
struct EdgeFit {
  int samples = 0;
  int within2 = 0;
  double meanOffset = 0;
};

inline EdgeFit edgeFit(const Bitmap& result, const StructureScene& s) {
  auto lum = [](const Bitmap& b, int x, int y) {
    const uint8_t* p = b.pixel(x, y);
    return p[1] + p[2] + p[3];
  };
  EdgeFit fit;
  double offsets = 0;
  auto measure = [&](int edge, bool horizontal) {
    const int span = horizontal ? kSceneWidth : kSceneHeight;
    const int across = horizontal ? kSceneHeight : kSceneWidth;
    if (edge < 1 || edge >= across) return;  // the picture's own border is no edge
    // The step across the edge at t, signed: brighter past the edge or darker.
    auto step = [&](const Bitmap& b, int t, int e) {
      return horizontal ? lum(b, t, e) - lum(b, t, e - 1) : lum(b, e, t) - lum(b, e - 1, t);
    };
    long truthStep = 0;
    for (int t = 0; t < span; ++t) truthStep += step(*s.truth, t, edge);
    const int sign = truthStep >= 0 ? 1 : -1;
    for (int t = 1; t + 1 < span; ++t) {
      const int x = horizontal ? t : edge, y = horizontal ? edge : t;
      if (!s.mask[static_cast<size_t>(y) * kSceneWidth + x]) continue;
      int best = edge, bestStep = INT32_MIN;
      for (int e = std::max(1, edge - 6); e <= std::min(across - 1, edge + 6); ++e) {
        const int here = sign * (step(result, t - 1, e) + step(result, t, e) + step(result, t + 1, e));
        if (here > bestStep) bestStep = here, best = e;
      }
      ++fit.samples;
      fit.within2 += std::abs(best - edge) <= 2;
      offsets += std::abs(best - edge);
    }
  };
  for (int y : s.horizontalEdges) measure(y, true);
  for (int x : s.verticalEdges) measure(x, false);
  fit.meanOffset = fit.samples ? offsets / fit.samples : 0;
  return fit;
}

}  // namespace vt::scenes
