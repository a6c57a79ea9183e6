// Canvas benchmarks: one full repaint of a 1920 x 1080 view over a
// 6000 x 4000 picture at 100 % and 33 %, and the time to the first shown
// window of the real program.
#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdlib>

#include <QFile>

#include "canvas/VTCanvas.h"
#include "platform/QtImage.h"
#include "support/BenchCanvas.h"
#include "support/BenchSupport.h"

using namespace vt;

namespace {

double repaintMs(VTCanvas& canvas, QScrollArea& area, QComboBox& zoom, int zoomIndex) {
  zoom.setCurrentIndex(zoomIndex);
  canvas.zoom();
  area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum() / 3);
  area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 3);
  const QRect visible = canvas.visibleRegion().boundingRect();
  QPixmap target(visible.size());
  return bench::timeMs(15, [&] { canvas.render(&target, QPoint(), QRegion(visible)); });
}

void startupTime() {
  const std::string binary = std::string(VT_BENCH_BINARY);
  const std::string picture = bench::scratchDir() + "/startup.jpg";
  if (!QFile::exists(QString::fromStdString(picture))) {
    auto photo = bench::makePhotoLike(1600, 1200, 3);
    toQImage(photo->view()).save(QString::fromStdString(picture), "JPEG", 85);
  }
  const std::string run = "QT_QPA_PLATFORM=offscreen " + binary + " " + picture + " --screenshot /tmp/vantelo-startup.bmp >/dev/null 2>&1";
  bench::runCommand(run);  // warm the caches
  const double ms = bench::timeMs(7, [&] { bench::runCommand(run); });
  bench::report("startup_first_window", ms);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  bench::BenchCanvas view(6000, 4000);
  view.show();
  bench::report("repaint_100", repaintMs(*view.canvas, view.area, view.zoom, 4));
  bench::report("repaint_33", repaintMs(*view.canvas, view.area, view.zoom, 1));
  startupTime();
  return 0;
}
