// Brush stroke benchmark: a 2,000-point stroke, as a 1000 Hz pointer gives in
// two seconds, rendered by the real draw thread into a 6000 x 4000 picture
// shown in a window, from the first point to the snapshot request; under
// 2,000 ms the draw thread keeps up with such a pointer. And the tips stamped
// per second at sizes 20 and 200.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QScrollArea>
#include <cmath>
#include <cstdlib>

#include "canvas/VTCanvas.h"
#include "input/BrushStamping.h"
#include "platform/DrawContext.h"
#include "platform/QtImage.h"
#include "support/BenchCanvas.h"
#include "support/BenchSupport.h"

using namespace vt;

namespace {

constexpr int kPoints = 2000;

// A wavy drag across the picture, about three pixels between samples, in
// image coordinates (y down), as the mouse events queue them.
void queueStroke(VTCanvas& canvas, int height) {
  for (int i = 1; i <= kPoints; ++i) {
    const double t = double(i) / kPoints;
    const double x = 500 + 5000 * t, y = 2000 + 800 * std::sin(t * 6 * 3.14159265);
    canvas._ptArray[i] = {float(x), float(y)};
    (void)height;
  }
  canvas._ptIndex = kPoints;
}

// The stamping alone, as the draw thread does it per segment, without the
// waits, the redraw requests or the window: the tips per second.
double stampingMs(VTCanvas& canvas, float size, long* stamps) {
  canvas.mSize = size;
  canvas.prepareBrushStroke();
  const auto tip = fromQImage(canvas.mBrushImage);
  const brush::StrokeConstants k = brush::strokeConstants(size, 1.0);
  const RectF tipRect{0, 0, double(k.size), double(k.size)};
  Bitmap& target = *canvas.bitmap();
  const int height = target.height();
  return bench::timeMs(5, [&] {
    DrawContext ctx(target);
    ctx.setInterpolation(false);
    ctx.setOpacity(k.opacity);
    brush::StampWalker walker(k.step);
    *stamps = 0;
    for (int i = 1; i < kPoints; ++i) {
      const StrokePoint a = canvas._ptArray[i], b = canvas._ptArray[i + 1];
      // The stamping counts y up from the bottom, as the draw thread turns the points.
      walker.walk(brush::stampCorner(a.x, height - a.y, k.half), brush::stampCorner(b.x, height - b.y, k.half),
                  [&](int x, int y) {
        ctx.drawImage(tip->view(), tipRect, {double(x), double(height - y - k.size), tipRect.width, tipRect.height});
        ++*stamps;
      });
    }
  });
}

double strokeMs(VTCanvas& canvas, float size) {
  canvas.mSize = size;
  return bench::timeMs(5, [&] {
    queueStroke(canvas, canvas.bitmap()->height());
    canvas.renderQueuedStroke();
    // The main thread paints the posted rectangles meanwhile, as in the editor.
    while (canvas.brushStrokeRendering()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  });
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  bench::BenchCanvas view(6000, 4000);
  VTCanvas* canvas = view.canvas;
  canvas->mTool = Brush;
  view.show();

  // The stroke ends 0.15 s after its last point (the draw thread's wait for
  // more), which is part of ours_ms as it is of every real stroke.
  for (float size : {20.0f, 200.0f}) {
    const std::string name = std::to_string(int(size));
    bench::report("brush_stroke_" + name, strokeMs(*canvas, size));
    long stamps = 0;
    const double ms = stampingMs(*canvas, size, &stamps);
    bench::info("brush_stamps_per_s_" + name, std::to_string(long(stamps / (ms / 1000.0))) + " stamps/s (" +
                                                  std::to_string(stamps) + " stamps in " + std::to_string(ms) + " ms)");
  }
  return 0;
}
