// Opening a 100 MP JPEG in the editor's canvas: the time from the request to
// the picture painted on screen, and the longest the window went without
// painting meanwhile (a 10 ms timer asks for a repaint all along, as the
// marching ants or a resize would).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "support/BenchCanvas.h"
#include "support/BenchSupport.h"

using namespace vt;

namespace {

class PaintClock : public QObject {
 public:
  explicit PaintClock(QElapsedTimer& clock) : mClock(clock) {}
  std::vector<qint64> paints;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) paints.push_back(mClock.elapsed());
    return QObject::eventFilter(object, event);
  }

 private:
  QElapsedTimer& mClock;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string path = bench::scratchDir() + "/export-100mp.jpg";  // shared with bench_export
  if (!bench::fileExists(path)) {
    std::printf("# generating the 12000 x 8400 input once\n");
    const std::vector<uint8_t> bytes = codecs::encodeJpeg(*bench::makePhotoLike(12000, 8400, 2), 90, "");
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return 1;
    std::fclose(out);
  }
  const char* repsEnv = std::getenv("VT_BENCH_REPS");
  const int reps = repsEnv ? std::max(1, std::atoi(repsEnv)) : 3;
  std::vector<double> shown, gaps;
  for (int rep = 0; rep < reps; ++rep) {
    bench::BenchCanvas view(320, 200);
    view.show();
    QElapsedTimer clock;
    clock.start();
    PaintClock paints(clock);
    view.canvas->installEventFilter(&paints);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, view.canvas, [&] { view.canvas->update(); });
    ticker.start(10);
    QApplication::processEvents();
    const qint64 start = clock.elapsed();
    if (!view.canvas->setImagePath(QString::fromStdString(path))) return 1;
    const qint64 opened = clock.elapsed();
    // The picture is on screen at the first paint after it was installed.
    while (std::none_of(paints.paints.begin(), paints.paints.end(), [&](qint64 t) { return t >= opened; }))
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const qint64 onScreen = *std::find_if(paints.paints.begin(), paints.paints.end(), [&](qint64 t) { return t >= opened; });
    qint64 last = start, longest = 0;
    for (qint64 t : paints.paints)
      if (t >= start && t <= onScreen) longest = std::max(longest, t - last), last = t;
    shown.push_back(double(onScreen - start));
    gaps.push_back(double(longest));
    view.canvas->removeEventFilter(&paints);
  }
  bench::report("open_100mp", bench::median(shown));
  char line[128];
  std::snprintf(line, sizeof line, "longest_gap_without_painting_ms=%.0f goal<=100 (12000x8400 JPEG q90)",
                bench::median(gaps));
  bench::info("open_100mp", line);
  return 0;
}
