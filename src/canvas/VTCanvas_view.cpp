// The view controls: the zoom pop-up, the tool pop-up's option controls, the
// tolerance slider and the 2x display mode.
#include <QAction>
#include <QComboBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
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

namespace {

// The item that stands for a scale that is not one of the steps carries
// its exact factor here; the steps are read from their titles.
constexpr int kFactorRole = Qt::UserRole + 1;

bool isFitItem(const QComboBox& popUp, int index) {
  return index >= 0 && popUp.itemText(index) == VTCanvas::kFitTitle;
}

double factorOfItem(const QComboBox& popUp, int index) {
  if (index < 0) return 0;
  const QVariant exact = popUp.itemData(index, kFactorRole);
  return exact.isValid() ? exact.toDouble() : VTCanvas::zoomFactorFromTitle(popUp.itemText(index));
}

int ownScaleItem(const QComboBox& popUp) {
  for (int i = 0; i < popUp.count(); ++i)
    if (popUp.itemData(i, kFactorRole).isValid()) return i;
  return -1;
}

// The index of the step with this factor, or -1.
int stepItem(const QComboBox& popUp, double factor) {
  for (int i = 0; i < popUp.count(); ++i)
    if (!popUp.itemData(i, kFactorRole).isValid() && std::fabs(VTCanvas::zoomFactorFromTitle(popUp.itemText(i)) - factor) < 1e-6)
      return i;
  return -1;
}

}  // namespace

QString VTCanvas::zoomTitle(double factor) {
  return QString("%1 %").arg(std::round(factor * 1000.0) / 10.0);
}

// The canvas widget is the image shown at the screen scale; the scroll view
// around it shows as much of it as fits.
void VTCanvas::updateCanvasSize() {
  const SizeF s = imageSize();
  const double z = screenScale();
  setFixedSize(std::max(1, int(std::lround(s.width * z))), std::max(1, int(std::lround(s.height * z))));
}

SizeF VTCanvas::clipBoundsSize() const {
  const QScrollArea* area = scrollArea();
  const QSize frame = area ? area->viewport()->size() : size();
  const double z = screenScale();
  return {frame.width() / z, frame.height() / z};
}

void VTCanvas::zoom() {
  if (QComboBox* popUp = mControls.zoomPopUp) {
    if (isFitItem(*popUp, popUp->currentIndex())) return fitInWindow();
    const double factor = factorOfItem(*popUp, popUp->currentIndex());
    if (factor > 0) mZoom = float(factor);  // only positive steps are offered
  }
  applyZoom();
}

void VTCanvas::setZoomFactor(double factor) {
  if (!(factor > 0)) return;
  mZoom = float(std::clamp(factor, kMinZoom, kMaxZoom));
  applyZoom();
}

// The pop-up shows mZoom: its step, or an item of its own for any other
// scale, which goes again once a step is shown. It changes silently: the
// canvas is already at that scale.
void VTCanvas::showZoomInPopUp() {
  QComboBox* popUp = mControls.zoomPopUp;
  if (!popUp) return;
  const QSignalBlocker quiet(popUp);
  const int step = stepItem(*popUp, mZoom);
  int own = ownScaleItem(*popUp);
  if (step >= 0) {
    popUp->setCurrentIndex(step);
    if (own >= 0) popUp->removeItem(own);
    return;
  }
  if (own < 0) {
    // After the steps, before the separator and "Fit".
    own = 0;
    while (own < popUp->count() && zoomFactorFromTitle(popUp->itemText(own)) > 0) ++own;
    popUp->insertItem(own, QString());
  }
  popUp->setItemText(own, zoomTitle(mZoom));
  popUp->setItemData(own, double(mZoom), kFactorRole);
  popUp->setCurrentIndex(own);
}

std::optional<double> VTCanvas::nextZoomStep(int direction) const {
  const QComboBox* popUp = mControls.zoomPopUp;
  if (!popUp) return std::nullopt;
  std::optional<double> next;
  for (int i = 0; i < popUp->count(); ++i) {
    if (popUp->itemData(i, kFactorRole).isValid()) continue;
    const double f = zoomFactorFromTitle(popUp->itemText(i));
    if (f <= 0) continue;
    const bool beyond = direction > 0 ? f > mZoom * (1 + 1e-6) : f < mZoom * (1 - 1e-6);
    if (beyond && (!next || (direction > 0 ? f < *next : f > *next))) next = f;
  }
  return next;
}

void VTCanvas::applyZoom() {
  VT_LOG("zoom = %f", double(mZoom));
  showZoomInPopUp();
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
  emit zoomChanged();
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

