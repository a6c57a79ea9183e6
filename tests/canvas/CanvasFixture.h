// A canvas inside a scroll view of a known size, with the Ui recorded and
// HOME pointed at a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <memory>

#include "canvas/VTCanvas.h"
#include "platform/Ui.h"
#include "support/TestSupport.h"

namespace vt::test {

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area = std::make_unique<QScrollArea>();
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->resize(800, 600);
    area->show();  // lays out the viewport
    canvas = new VTCanvas;
    area->setWidget(canvas);
    zoomPopUp = new QComboBox(area.get());
    zoomPopUp->addItems({"25 %", "33 %", "50 %", "66 %", "100 %", "150 %", "200 %", "400 %", "800 %"});
    zoomPopUp->setCurrentIndex(4);
    retinaItem = new QAction(area.get());
    retinaItem->setCheckable(true);
    CanvasControls controls;
    controls.zoomPopUp = zoomPopUp;
    controls.retinaMenuItem = retinaItem;
    canvas->awakeFromNib(controls);
  }
  void TearDown() override { area.reset(); }

  void setZoomIndex(int index) {
    zoomPopUp->setCurrentIndex(index);
    canvas->zoom();
  }

  // Runs the event loop until pred holds or ms pass.
  template <class Pred>
  bool waitFor(Pred pred, int ms = 3000) {
    return waitUntil(pred, ms);
  }

  // Fills the whole canvas with one premultiplied A,R,G,B colour.
  void fill(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    Bitmap* bm = canvas->bitmap();
    for (int y = 0; y < bm->height(); ++y)
      for (int x = 0; x < bm->width(); ++x) {
        uint8_t* p = bm->pixel(x, y);
        p[0] = a, p[1] = r, p[2] = g, p[3] = b;
      }
  }

  ScopedHome home;
  RecordingUi ui;
  std::unique_ptr<QScrollArea> area;
  VTCanvas* canvas = nullptr;
  QComboBox* zoomPopUp = nullptr;
  QAction* retinaItem = nullptr;
};

}  // namespace vt::test
