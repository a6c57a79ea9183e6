// A press lands while the snapshot of a 6000 x 4000 picture is being
// written; the pointer then moves three pixels a millisecond, as a quick
// stroke does. Measured: the time from the press to the first pixel of the
// stroke in the buffer. The snapshot runs on in the background meanwhile.
#include "undo/StrokeDuringSnapshot.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchCanvas.h"
#include "support/BenchSupport.h"

namespace vt::bench {

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kReps = 7;
constexpr double kGiveUpMs = 5000;

void sendMouse(VTCanvas& canvas, QEvent::Type type, QPointF at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, canvas.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(&canvas, &event);
}

uint32_t wordAt(VTCanvas& canvas, int x, int y) {
  auto lock = canvas.lockBuffer();  // the draw thread may be stamping
  return canvas.bitmap()->view().word(x, y);
}

void waitUntilIdle(VTCanvas& canvas) {
  while (canvas.brushStrokeRendering() || canvas.undoThreadRunning())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Run {
  double ms = -1;             // press to first painted pixel; -1 when nothing was painted
  bool duringWrite = false;   // the write was still running when the pixel appeared
};

Run pressDuringWrite(VTCanvas& canvas, int row) {
  const QPointF start(500, row);
  const uint32_t before = wordAt(canvas, int(start.x()), row);
  canvas.takeSnapshot();  // the write the press lands in
  Run run;
  const double t0 = nowMs();
  sendMouse(canvas, QEvent::MouseButtonPress, start);
  QPointF pointer = start;
  while (nowMs() - t0 < kGiveUpMs) {
    if (wordAt(canvas, int(start.x()), row) != before) {
      run.ms = nowMs() - t0;
      run.duringWrite = canvas.undoThreadRunning();
      break;
    }
    pointer += QPointF(3, 0);
    sendMouse(canvas, QEvent::MouseMove, pointer);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sendMouse(canvas, QEvent::MouseButtonRelease, pointer);
  waitUntilIdle(canvas);
  return run;
}

}  // namespace

void reportStrokeDuringSnapshot() {
  BenchCanvas view(kWidth, kHeight);
  VTCanvas& canvas = *view.canvas;
  QTemporaryDir folder(QString::fromStdString(scratchDir() + "/undo-XXXXXX"));
  canvas.setUndoFolder(folder.path());
  canvas.takeSnapshotAgain();
  canvas.mTool = Brush;
  canvas.mSize = 20;
  canvas.mColor = {1, 0, 0, 1};
  view.show();
  canvas.takeSnapshot();
  waitUntilIdle(canvas);

  std::vector<double> times;
  int duringWrite = 0;
  for (int i = 0; i < kReps; ++i) {
    const Run run = pressDuringWrite(canvas, 300 + 50 * i);
    if (run.ms < 0) {
      info("stroke_during_snapshot", "a stroke painted nothing within " + std::to_string(int(kGiveUpMs)) + " ms");
      return;
    }
    times.push_back(run.ms);
    duringWrite += run.duringWrite;
  }
  report("stroke_during_snapshot", median(times));
  info("stroke_during_snapshot", std::to_string(duringWrite) + " of " + std::to_string(kReps) +
                                     " first pixels appeared while the snapshot was still being written");
}

}  // namespace vt::bench
