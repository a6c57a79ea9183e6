// The view controls: the zoom pop-up, the tool pop-up's option controls, the
// tolerance slider and the 2x display mode.
#include <QAction>
#include <QComboBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <cmath>

#include "canvas/VTCanvas.h"
#include "platform/Log.h"
#include "platform/Ui.h"

namespace vt {

double VTCanvas::zoomFactorFromTitle(const QString& title) {
  static const QRegularExpression leadingNumber(R"(^\s*([0-9]+(?:\.[0-9]*)?))");
  const auto match = leadingNumber.match(title);
  return match.hasMatch() ? match.captured(1).toDouble() / 100.0 : 0.0;
}

QScrollArea* VTCanvas::scrollArea() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
  return nullptr;
}

// The canvas widget is the image shown at the screen scale; the scroll view
// around it shows as much of it as fits.
void VTCanvas::updateCanvasSize() {
  const SizeF s = imageSize();
  const double z = screenScale();
  setFixedSize(int(std::lround(s.width * z)), int(std::lround(s.height * z)));
}

SizeF VTCanvas::clipBoundsSize() const {
  const QScrollArea* area = scrollArea();
  const QSize frame = area ? area->viewport()->size() : size();
  const double z = screenScale();
  return {frame.width() / z, frame.height() / z};
}

void VTCanvas::zoom() {
  if (mControls.zoomPopUp) {
    const double factor = zoomFactorFromTitle(mControls.zoomPopUp->currentText());
    if (factor > 0) mZoom = float(factor);  // only positive steps are offered
  }
  VT_LOG("zoom = %f", double(mZoom));
  // Keep the image point at the centre of the view where it was.
  QScrollArea* area = scrollArea();
  QPointF centre;
  if (area && width() > 0 && height() > 0) {
    const QPoint c = mapFrom(area->viewport(), area->viewport()->rect().center());
    centre = QPointF(double(c.x()) / width(), double(c.y()) / height());
  }
  updateCanvasSize();
  if (area && !centre.isNull()) area->ensureVisible(int(centre.x() * width()), int(centre.y() * height()),
                                                    area->viewport()->width() / 2, area->viewport()->height() / 2);
  VT_LOG("tool = %i", mTool);
  VT_LOG("size = %f", double(mSize));
  update();
}

void VTCanvas::tool() {
  const int index = mControls.toolPopUp ? mControls.toolPopUp->currentIndex() : mTool;
  if (mControls.brushPopUp) mControls.brushPopUp->setVisible(index == Brush);
  const bool tolerance = index == MagicWand || index == FloodFill;
  if (mControls.toleranceSlider) mControls.toleranceSlider->setVisible(tolerance);
  if (mControls.toleranceField) mControls.toleranceField->setVisible(tolerance);
  updateOverlay();  // the clone stamp's source marker comes and goes with its tool
}

void VTCanvas::toleranceSlider() {
  if (mControls.toleranceSlider && mControls.toleranceField)
    mControls.toleranceField->setValue(mControls.toleranceSlider->value());
}

void VTCanvas::retina() {
  QAction* item = mControls.retinaMenuItem;
  const bool on = item ? item->isChecked() : !m2xRetina;
  m2xRetina = on;
  Ui::current().alert(on ? "You have enabled 2x retina display mode." : "You have disabled 2x retina display mode.",
                      QString());
  zoom();
  update();
}

}  // namespace vt

