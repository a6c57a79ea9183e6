// Canvas benchmarks: one full repaint of a 1920 x 1080 view over a
// 6000 x 4000 picture at 100 %, 33 % and 25 % (the last two from the
// area-averaged reduced copy), the 24 MP picture fitted whole, and the time to the first shown window of the
// real program.
#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdlib>

#include <QFile>

#include "canvas/ReducedView.h"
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

// The whole 24 MP picture fitted into the view: the repaint once the reduced
// copy is made (scrolling, ants, a window uncovered), and the first one after
// the fit, which makes it.
void fitRepaint(VTCanvas& canvas) {
  canvas.fitInWindow();
  QApplication::processEvents();
  QPixmap target(canvas.size());
  const double firstMs = bench::timeMs(1, [&] { canvas.render(&target); });
  bench::report("fit_repaint_24mp", bench::timeMs(15, [&] { canvas.render(&target); }));
  bench::info("fit_repaint_24mp", "scale=" + std::to_string(canvas.mZoom) + " first_repaint_ms=" + std::to_string(firstMs));
  std::vector<double> fresh;
  for (int i = 0; i < 7; ++i) {
    canvas.update();  // the whole picture changed: the copy is made again
    fresh.push_back(bench::timeMs(1, [&] { canvas.render(&target); }));
  }
  bench::info("fit_repaint_24mp_after_change", "ms=" + std::to_string(bench::median(fresh)));
}

// Building the whole reduced copy at 25 %, as the first repaint after a
// zoom or a change of the whole picture does.
double reduceWholeMs(const VTCanvas& canvas) {
  const BitmapView image = canvas.bitmap()->view();
  QImage out(image.width / 4, image.height / 4, QImage::Format_ARGB32_Premultiplied);
  return bench::timeMs(7, [&] { ReducedView::reduce(image, 0.25, out.rect(), out); });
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
  bench::report("repaint_25_filtered", repaintMs(*view.canvas, view.area, view.zoom, 0));
  bench::report("reduce_whole_25", reduceWholeMs(*view.canvas));
  fitRepaint(*view.canvas);
  startupTime();
  return 0;
}
