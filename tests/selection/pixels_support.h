// Small fixtures for the pixel algorithm tests: bitmaps of chosen words, masks,
// random pictures of a few colours, and a plain breadth-first region oracle.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "platform/Bitmap.h"
#include "selection/SelectionMask.h"

namespace vt::test {

// A pixel word from its bytes in memory order A, R, G, B.
inline uint32_t wordOf(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t bytes[4] = {a, r, g, b};
  uint32_t w;
  std::memcpy(&w, bytes, 4);
  return w;
}

inline std::unique_ptr<Bitmap> filledBitmap(int width, int height, uint32_t word) {
  auto bitmap = Bitmap::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap->view().setWord(x, y, word);
  return bitmap;
}

// A picture of `colours` opaque colours in blobs a few pixels across, so that
// regions have holes, bays and corner contacts.
inline std::unique_ptr<Bitmap> blobPicture(int width, int height, unsigned seed, int colours = 3) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, colours - 1), choice(0, 3);
  std::vector<int> index(size_t(width) * height);
  auto bitmap = Bitmap::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Mostly the colour of the left or upper neighbour, sometimes a new one.
      int c = pick(rng);
      const int how = choice(rng);
      if (how == 0 && x > 0) c = index[size_t(y) * width + x - 1];
      if (how == 1 && y > 0) c = index[size_t(y - 1) * width + x];
      index[size_t(y) * width + x] = c;
      const uint8_t shade = static_cast<uint8_t>(c * 40);
      bitmap->view().setWord(x, y, wordOf(255, shade, shade, shade));
    }
  return bitmap;
}

// A picture of `colours` opaque colours as overlapping rectangles with
// scattered one-pixel specks: long runs with holes, bays and corner contacts,
// so that region growth meets whole blocks of similar pixels as well as ends.
inline std::unique_ptr<Bitmap> patchPicture(int width, int height, unsigned seed, int colours = 3) {
  std::mt19937 rng(seed);
  auto bitmap = Bitmap::create(width, height);
  auto shade = [](int c) { const uint8_t v = static_cast<uint8_t>(c * 40); return wordOf(255, v, v, v); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap->view().setWord(x, y, shade(0));
  std::uniform_int_distribution<int> pick(0, colours - 1);
  for (int i = 0; i < 12; ++i) {
    const int x0 = int(rng() % width), y0 = int(rng() % height);
    const int x1 = std::min(width, x0 + 1 + int(rng() % (width / 2 + 1)));
    const int y1 = std::min(height, y0 + 1 + int(rng() % (height / 2 + 1)));
    const uint32_t word = shade(pick(rng));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) bitmap->view().setWord(x, y, word);
  }
  for (int i = 0; i < width * height / 40; ++i) bitmap->view().setWord(int(rng() % width), int(rng() % height), shade(pick(rng)));
  return bitmap;
}

// A comb of `open` pixels with a `wall` pixel at every odd x and odd y: one
// 4-connected region with a tooth every other column, whose growth keeps a
// great many runs pending at once.
inline bool isCombWall(int x, int y) { return x % 2 == 1 && y % 2 == 1; }
inline std::unique_ptr<Bitmap> combPicture(int side, uint32_t open, uint32_t wall) {
  auto bitmap = Bitmap::create(side, side);
  if (!bitmap) return bitmap;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) bitmap->view().setWord(x, y, isCombWall(x, y) ? wall : open);
  return bitmap;
}

struct TestMask {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
  TestMask(int w, int h, uint8_t value = 255) : bytes(size_t(w) * h, value), width(w), height(h) {}
  MaskView view() { return {bytes.data(), width, height}; }
  uint8_t& at(int x, int y) { return bytes[size_t(y) * width + x]; }
};

// Selections the region growth must respect: `Pixels` draws every byte from
// `values`; `Rectangles` selects (0) a few rectangles on unselected ground
// (255) and scatters specks of `values` over it.
enum class MaskKind { Pixels, Rectangles };

inline TestMask randomMask(int width, int height, unsigned seed, MaskKind kind, const std::vector<uint8_t>& values) {
  std::mt19937 rng(seed);
  TestMask mask(width, height);
  if (kind == MaskKind::Pixels) {
    for (auto& b : mask.bytes) b = values[rng() % values.size()];
    return mask;
  }
  for (int i = 0; i < 4; ++i) {
    const int x0 = int(rng() % width), y0 = int(rng() % height);
    const int x1 = std::min(width, x0 + 1 + int(rng() % width)), y1 = std::min(height, y0 + 1 + int(rng() % height));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) mask.at(x, y) = 0;
  }
  for (int i = 0; i < width * height / 30; ++i) mask.at(int(rng() % width), int(rng() % height)) = values[rng() % values.size()];
  return mask;
}

// The pixels a column-scan growth from (x, y) reaches: the 4-connected
// region of `inside` pixels around the seed, or, when the seed itself is not
// inside, around the pixel above it (the climb starts there); else nothing.
inline std::vector<bool> reachable(int width, int height, int x, int y, const std::function<bool(int, int)>& inside) {
  std::vector<bool> seen(size_t(width) * height, false);
  if (!inside(x, y)) {
    if (y == 0 || !inside(x, y - 1)) return seen;
    --y;
  }
  std::deque<std::pair<int, int>> queue{{x, y}};
  seen[size_t(y) * width + x] = true;
  while (!queue.empty()) {
    const auto [px, py] = queue.front();
    queue.pop_front();
    const int nx[4] = {px - 1, px + 1, px, px}, ny[4] = {py, py, py - 1, py + 1};
    for (int i = 0; i < 4; ++i) {
      if (nx[i] < 0 || ny[i] < 0 || nx[i] >= width || ny[i] >= height) continue;
      const size_t k = size_t(ny[i]) * width + nx[i];
      if (!seen[k] && inside(nx[i], ny[i])) {
        seen[k] = true;
        queue.push_back({nx[i], ny[i]});
      }
    }
  }
  return seen;
}

}  // namespace vt::test
