// A canvas in a 1920 x 1080 scroll view holding a generated photo, without
// undo snapshots: the editor as the canvas benchmarks measure it.
#pragma once
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>

#include "canvas/VTCanvas.h"
#include "support/BenchSupport.h"

namespace vt::bench {

struct BenchCanvas {
  QScrollArea area;
  QComboBox zoom;
  VTCanvas* canvas = new VTCanvas;  // owned by the scroll view

  BenchCanvas(int width, int height) {
    area.setFrameShape(QFrame::NoFrame);
    area.resize(1920, 1080);
    area.setWidget(canvas);
    zoom.addItems({"25 %", "33 %", "50 %", "66 %", "100 %", "150 %", "200 %", "400 %", "800 %"});
    zoom.setCurrentIndex(4);
    CanvasControls controls;
    controls.zoomPopUp = &zoom;
    canvas->awakeFromNib(controls);
    canvas->dontTakeSnapshot();
    canvas->replaceBitmap(makePhotoLike(width, height));
  }

  void show() {
    area.show();
    QApplication::processEvents();
  }
};

}  // namespace vt::bench
