// A canvas holding an opaque white image, driven by real mouse and key events;
// the modifier keys are set through the keyboard override, as the tools read
// them from the keyboard state rather than from the event.
#pragma once
#include <QTest>

#include "canvas/CanvasFixture.h"
#include "platform/Keyboard.h"

namespace vt::test {

class ToolsTest : public CanvasTest {
 protected:
  static constexpr int kWidth = 160, kHeight = 100;

  void SetUp() override {
    CanvasTest::SetUp();
    overrideModifiers(0);
    ASSERT_TRUE(canvas->newImageWithSize({kWidth, kHeight}));
    fill(255, 255, 255, 255);
    waitIdle();
  }
  void TearDown() override {
    if (canvas) canvas->finishBrushStroke();
    overrideModifiers(std::nullopt);
    CanvasTest::TearDown();
  }

  // Until no snapshot is being written and no brush stroke renders.
  void waitIdle() {
    ASSERT_TRUE(waitFor([&] { return !canvas->undoThreadRunning() && !canvas->brushStrokeRendering(); }, 5000));
  }

  void press(int x, int y, int modifiers = 0) {
    overrideModifiers(modifiers);
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(x, y));
  }
  void dragTo(int x, int y, int modifiers = 0) {
    overrideModifiers(modifiers);
    QTest::mouseMove(canvas, QPoint(x, y));
  }
  void release(int x, int y, int modifiers = 0) {
    overrideModifiers(modifiers);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(x, y));
  }
  // Press, drag through the points, release at the last one.
  void stroke(std::initializer_list<QPoint> points, int modifiers = 0) {
    const QPoint* p = points.begin();
    press(p->x(), p->y(), modifiers);
    for (++p; p != points.end(); ++p) dragTo(p->x(), p->y(), modifiers);
    release((points.end() - 1)->x(), (points.end() - 1)->y(), modifiers);
  }
  void key(int qtKey, int modifiers = 0) {
    overrideModifiers(modifiers);
    QTest::keyClick(canvas, Qt::Key(qtKey));
  }
  void typeChar(char c, int modifiers = 0) {
    overrideModifiers(modifiers);
    QTest::keyClick(canvas, c);
  }

  // The four bytes A, R, G, B of a pixel.
  std::array<int, 4> argb(int x, int y) const {
    const uint8_t* p = canvas->bitmap()->pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  void setPixel(int x, int y, std::array<uint8_t, 4> v) {
    uint8_t* p = canvas->bitmap()->pixel(x, y);
    for (int i = 0; i < 4; ++i) p[i] = v[i];
  }
  void fillRect(int x0, int y0, int x1, int y1, std::array<uint8_t, 4> v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) setPixel(x, y, v);
  }
  // No mask: nothing selected.
  bool selected(int x, int y) const {
    const uint8_t* mask = canvas->mSelectionMaskData.get();
    return mask && mask[size_t(y) * kWidth + x] == 0;
  }
  void select(const RectF& r) {
    canvas->mSelectionPath = Path::rect(r);
    canvas->rebuildSelectionMask(&*canvas->mSelectionPath);
  }
};

}  // namespace vt::test
