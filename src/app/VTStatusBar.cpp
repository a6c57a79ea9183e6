/*
 * Shows the state of the canvas in a row of labels, fed along two paths. Image and zoom signals
 * run refresh(), which rewrites the size, zoom and pointer fields, while an event filter on the
 * canvas follows the mouse between those signals. The floating hint has a signal of its own and is
 * not touched by refresh().
 */
#include "app/VTStatusBar.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <cmath>

#include "canvas/VTCanvas.h"

namespace vt {

VTStatusBar::VTStatusBar(VTCanvas* canvas, QWidget* parent) : QStatusBar(parent), mCanvas(canvas) {
  setObjectName("statusBar");
  // Permanent widgets sit at the right, in the order added, and temporary messages do not cover
  // them.
  auto field = [this](const char* name, int minWidth) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setMinimumWidth(minWidth);
    addPermanentWidget(label);
    return label;
  };
  mPointer = field("pointerField", 110);
  mColor = field("colorField", 200);
  mSize = field("sizeField", 110);
  mZoom = field("zoomField", 70);
  mPointer->setToolTip("The image pixel under the pointer");
  mColor->setToolTip("Its colour: red, green, blue and opacity (0 to 255)");
  mSize->setToolTip("The picture's size in pixels");
  mZoom->setToolTip("The zoom");
  // While anything floats, the status bar says how to place it.
  mFloating = new QLabel(this);
  mFloating->setObjectName("floatingField");
  addWidget(mFloating, 1);
  connect(canvas, &VTCanvas::floatingChanged, this, [this](bool floating) {
    mFloating->setText(floating ? QString("Floating \u2014 press Return to place it") : QString());
  });
  canvas->installEventFilter(this);
  connect(canvas, &VTCanvas::imageChanged, this, &VTStatusBar::refresh);
  connect(canvas, &VTCanvas::zoomChanged, this, &VTStatusBar::refresh);
  // This comes last because refresh() writes to labels that must exist by then.
  refresh();
}

void VTStatusBar::refresh() {
  const SizeF size = mCanvas->imageSize();
  mSize->setText(mCanvas->imageLoaded() ? QString("%1 × %2 px").arg(size.width).arg(size.height) : QString());
  const double percent = mCanvas->mZoom * 100.0;
  // The first % stays as text and the second begins the place marker %2. A zoom of 1/3 gives
  // 33.33, rounded to 33.3, and reads "33.3 %", or "33.3 %, 2x" with m2xRetina set.
  mZoom->setText(QString("%1 %%2").arg(std::round(percent * 10) / 10).arg(mCanvas->m2xRetina ? ", 2x" : ""));
  // No mouse event is at hand here, and the picture may have changed under a resting pointer, so
  // the position comes from the cursor.
  const QPoint at = mCanvas->mapFromGlobal(QCursor::pos());
  if (mCanvas->rect().contains(at)) showPointer(at);
  else clearPointer();
}

bool VTStatusBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mCanvas) {
    if (event->type() == QEvent::MouseMove) showPointer(static_cast<QMouseEvent*>(event)->position());
    else if (event->type() == QEvent::Leave) clearPointer();
  }
  // The event is only observed: the base class's answer decides whether the canvas gets it.
  return QStatusBar::eventFilter(watched, event);
}

void VTStatusBar::showPointer(QPointF widgetPoint) {
  const PointF p = mCanvas->imagePointAt(widgetPoint);
  const Bitmap* bitmap = mCanvas->bitmap();
  // Rounding down matters left of and above the picture: -0.3 becomes -1 and is rejected, where a
  // plain cast would give pixel 0.
  const int x = int(std::floor(p.x)), y = int(std::floor(p.y));
  if (!bitmap || x < 0 || y < 0 || x >= bitmap->width() || y >= bitmap->height()) return clearPointer();
  mPointer->setText(QString("x %1, y %2").arg(x).arg(y));
  uint8_t px[4];
  {
    auto lock = mCanvas->lockBuffer();  // the brush's draw thread may be stamping
    std::copy_n(bitmap->pixel(x, y), 4, px);
  }
  // Shown as the colour it is, out of the premultiplication.
  auto straight = [&](uint8_t v) { return px[0] ? std::min(255, (v * 255 + px[0] / 2) / px[0]) : 0; };
  mColor->setText(QString("R %1  G %2  B %3  A %4").arg(straight(px[1])).arg(straight(px[2])).arg(straight(px[3])).arg(px[0]));
}

void VTStatusBar::clearPointer() {
  mPointer->clear();
  mColor->clear();
}

}  // namespace vt
