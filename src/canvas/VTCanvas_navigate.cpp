// Getting around the picture: zoom steps about a point (Ctrl + wheel), the
// 100 % and fit-in-window steps, and panning with the middle button or with
// Space and the left button.
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "canvas/VTCanvas.h"

namespace vt {

namespace {

constexpr int kWheelStep = 120;  // one notch of a wheel

}  // namespace

void VTCanvas::zoomIn(std::optional<QPoint> anchor) { zoomStep(+1, anchor); }
void VTCanvas::zoomOut(std::optional<QPoint> anchor) { zoomStep(-1, anchor); }

void VTCanvas::zoomStep(int direction, std::optional<QPoint> anchor) {
  QScrollArea* area = scrollArea();
  if (!anchor || !area) return keyDown(direction > 0 ? '+' : '-');
  const PointF fixed = imagePointAt(mapFrom(area->viewport(), *anchor));
  keyDown(direction > 0 ? '+' : '-');
  // Scroll so that the same image point is under the anchor again.
  const double z = screenScale();
  const QPoint now = mapTo(area->viewport(), QPoint(int(std::lround(fixed.x * z)), int(std::lround(fixed.y * z))));
  const QPoint off = now - *anchor;
  area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() + off.x());
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + off.y());
}

void VTCanvas::actualSize() { setZoomFactor(1.0); }

void VTCanvas::fitInWindow() {
  QScrollArea* area = scrollArea();
  if (!area || !imageLoaded()) return showZoomInPopUp();  // "Fit" does not stay chosen
  const QSize view = area->maximumViewportSize();
  const SizeF image = imageSize();
  const double fit = std::min(view.width() / image.width, view.height() / image.height);
  // The widget's size is rounded to whole pixels: a hair under the exact
  // scale keeps the rounding from adding a pixel, and a scroll bar with it.
  const double screen = fit * (1 - 1e-7);
  setZoomFactor(m2xRetina ? screen * 2 : screen);
}

void VTCanvas::showWholePicture() {
  QScrollArea* area = scrollArea();
  if (!area || !imageLoaded()) return;
  const QSize view = area->maximumViewportSize();
  const SizeF image = imageSize();
  const double atActualSize = m2xRetina ? 0.5 : 1.0;
  if (image.width * atActualSize > view.width() || image.height * atActualSize > view.height()) fitInWindow();
  else actualSize();
}

void VTCanvas::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) return QWidget::wheelEvent(event);  // the scroll view scrolls
  event->accept();
  mWheelRest += event->angleDelta().y();
  QScrollArea* area = scrollArea();
  const QPoint anchor = area ? mapTo(area->viewport(), event->position().toPoint()) : QPoint();
  while (std::abs(mWheelRest) >= kWheelStep) {
    const int direction = mWheelRest > 0 ? +1 : -1;
    mWheelRest -= direction * kWheelStep;
    zoomStep(direction, area ? std::optional(anchor) : std::nullopt);
  }
}

// ---- panning ----

bool VTCanvas::startPan(QMouseEvent* event) {
  const bool wanted = event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && mSpaceHeld);
  if (!wanted || mIsMouseDown || !scrollArea()) return false;
  QScrollArea* area = scrollArea();
  mPanning = true;
  mPanFrom = event->globalPosition().toPoint();
  mPanScroll = {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
  setCursor(Qt::ClosedHandCursor);
  return true;
}

bool VTCanvas::continuePan(QMouseEvent* event) {
  if (!mPanning) return false;
  QScrollArea* area = scrollArea();
  const QPoint moved = event->globalPosition().toPoint() - mPanFrom;
  area->horizontalScrollBar()->setValue(mPanScroll.x() - moved.x());
  area->verticalScrollBar()->setValue(mPanScroll.y() - moved.y());
  return true;
}

bool VTCanvas::endPan(QMouseEvent* event) {
  if (!mPanning) return false;
  if (event->buttons() & (Qt::MiddleButton | Qt::LeftButton)) return true;  // still dragging
  mPanning = false;
  setCursor(mSpaceHeld ? Qt::OpenHandCursor : Qt::CrossCursor);
  return true;
}

bool VTCanvas::handleSpace(QKeyEvent* event, bool down) {
  if (event->key() != Qt::Key_Space) return false;
  event->accept();
  if (event->isAutoRepeat()) return true;
  mSpaceHeld = down;
  if (!mPanning) setCursor(down ? Qt::OpenHandCursor : Qt::CrossCursor);
  return true;
}

void VTCanvas::keyReleaseEvent(QKeyEvent* event) {
  if (!handleSpace(event, false)) QWidget::keyReleaseEvent(event);
}

void VTCanvas::focusOutEvent(QFocusEvent* event) {
  // A Space let go in another window never reaches us.
  if (mSpaceHeld && !mPanning) setCursor(Qt::CrossCursor);
  mSpaceHeld = false;
  QWidget::focusOutEvent(event);
}

}  // namespace vt
