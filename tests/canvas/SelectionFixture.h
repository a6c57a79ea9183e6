// A canvas with a patterned opaque image, for the selection, clipboard,
// transform and adjustment tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "canvas/CanvasFixture.h"
#include "platform/Keyboard.h"

namespace vt::test {

// An opaque A,R,G,B word no two pixels of a small image share.
inline uint32_t patternWord(int x, int y) {
  const uint8_t bytes[4] = {255, uint8_t(x * 7 + 3), uint8_t(y * 5 + 11), uint8_t((x + y) * 3)};
  uint32_t w;
  std::memcpy(&w, bytes, 4);
  return w;
}

inline uint32_t argbWord(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t bytes[4] = {a, r, g, b};
  uint32_t w;
  std::memcpy(&w, bytes, 4);
  return w;
}

class SelectionTest : public CanvasTest {
 protected:
  void TearDown() override {
    overrideModifiers(std::nullopt);
    CanvasTest::TearDown();
  }

  // A new w x h image holding patternWord everywhere; its first snapshot written.
  void makeImage(int w, int h) {
    ASSERT_TRUE(canvas->newImageWithSize({double(w), double(h)}));
    const BitmapView v = canvas->bitmap()->view();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.setWord(x, y, patternWord(x, y));
    settle();
  }
  // A request while a snapshot is written is dropped: wait for the writer.
  void settle() { ASSERT_TRUE(waitFor([&] { return !canvas->undoThreadRunning(); })); }

  uint32_t word(int x, int y) const { return canvas->bitmap()->view().word(x, y); }
  const uint8_t* px(int x, int y) const { return canvas->bitmap()->pixel(x, y); }
  std::vector<uint32_t> allWords() const {
    std::vector<uint32_t> words;
    const BitmapView v = canvas->bitmap()->view();
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x) words.push_back(v.word(x, y));
    return words;
  }
  void select(const Path& outline) {
    canvas->mSelectionPath = outline;
    canvas->restartMarchingAnts();
  }
  // What a drag of the floating selection does: image and outline move together.
  void moveFloating(double dx, double dy) {
    canvas->mTransformRecord.position.x += dx;
    canvas->mTransformRecord.position.y += dy;
    canvas->mSelectionPath->transform(agg::trans_affine_translation(dx, dy));
  }
};

}  // namespace vt::test
