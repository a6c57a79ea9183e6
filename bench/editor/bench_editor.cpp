// What the editor holds with a 100 MP picture open: the canvas in a window
// opens a 12000 x 8400 JPEG through the real open path, five brush strokes
// are made with real mouse events, the snapshot writer settles, and the
// process's resident memory (VmRSS) and its peak (VmHWM) are reported
// against the goal of 1.3 x the raw picture (w x h x 4) + 100 MB.
//
// The measuring runs in a child process of its own, so that making the input
// file (and anything else this program did before) is not in its peak.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "canvas/VTCanvas.h"
#include "platform/codecs/Codecs.h"
#include "support/BenchSupport.h"

using namespace vt;

namespace {

constexpr int kWidth = 12000, kHeight = 8400;
constexpr int kStrokes = 5;
constexpr const char* kMeasureFlag = "--measure";

// A field of /proc/self/status ("VmRSS", "VmHWM") in MB; -1 when absent.
double statusMb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, key.size(), key) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
  return -1;
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
  QApplication::processEvents();
}

// Runs the event loop until done() holds; false after ms.
template <class Done>
bool waitUntil(Done done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

int measure(int argc, char** argv, const std::string& path) {
  QApplication app(argc, argv);
  QScrollArea area;
  area.setFrameShape(QFrame::NoFrame);
  area.resize(1600, 1000);
  auto* canvas = new VTCanvas;
  area.setWidget(canvas);
  QComboBox zoom;
  zoom.addItems({"25 %", "33 %", "50 %", "66 %", "100 %", "150 %", "200 %", "400 %", "800 %"});
  zoom.setCurrentIndex(4);
  CanvasControls controls;
  controls.zoomPopUp = &zoom;
  canvas->awakeFromNib(controls);
  area.show();
  QApplication::processEvents();
  if (!canvas->setImagePath(QString::fromStdString(path))) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  QApplication::processEvents();
  const double openedMb = statusMb("VmRSS"), openPeakMb = statusMb("VmHWM");

  // Strokes across what the window shows of the picture, as a user paints.
  canvas->mTool = Brush;
  auto idle = [&] { return !canvas->undoThreadRunning() && !canvas->brushStrokeRendering(); };
  for (int i = 0; i < kStrokes; ++i) {
    const int y = 80 + 60 * i;
    sendMouse(canvas, QEvent::MouseButtonPress, {60, y});
    for (int x = 80; x <= 400; x += 20) sendMouse(canvas, QEvent::MouseMove, {x, y + (x / 20) % 3});
    sendMouse(canvas, QEvent::MouseButtonRelease, {400, y});
    if (!waitUntil(idle, 60000)) {
      std::fprintf(stderr, "stroke %d did not settle\n", i);
      return 1;
    }
  }
  canvas->finishBrushStroke();
  if (!waitUntil(idle, 60000)) return 1;
  // The writer gives the pages of the first snapshot's copy back once it has
  // been idle a second; the window keeps running meanwhile, as a user's would.
  waitUntil([] { return false; }, 1500);
  const int steps = canvas->document().undoIndex();

  const double rawMb = double(kWidth) * kHeight * 4 / (1024.0 * 1024.0);
  const double goalMb = 1.3 * rawMb + 100;
  const double rssMb = statusMb("VmRSS"), peakMb = statusMb("VmHWM");
  std::printf("BENCH editor_100mp_rss ours_mb=%.0f goal_mb=%.0f ratio=%.3f\n", rssMb, goalMb, rssMb / goalMb);
  char line[256];
  std::snprintf(line, sizeof line,
                "peak_mb=%.0f goal_mb=%.0f raw_mb=%.0f after_open_mb=%.0f open_peak_mb=%.0f undo_steps=%d (%dx%d JPEG, "
                "%d strokes)",
                peakMb, goalMb, rawMb, openedMb, openPeakMb, steps, kWidth, kHeight, kStrokes);
  bench::info("editor_100mp_rss", line);
  return steps == kStrokes ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc == 3 && std::strcmp(argv[1], kMeasureFlag) == 0) return measure(argc, argv, argv[2]);

  const std::string path = bench::scratchDir() + "/export-100mp.jpg";  // shared with bench_export and bench_open
  if (!bench::fileExists(path)) {
    std::printf("# generating the %d x %d input once\n", kWidth, kHeight);
    const std::vector<uint8_t> bytes = codecs::encodeJpeg(*bench::makePhotoLike(kWidth, kHeight, 2), 90, "");
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return 1;
    std::fclose(out);
  }
  std::fflush(stdout);
  return bench::runCommand("'" + std::string(argv[0]) + "' " + kMeasureFlag + " '" + path + "'") == 0 ? 0 : 1;
}
