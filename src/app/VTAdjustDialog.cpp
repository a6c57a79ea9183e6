/*
 * Runs a modal dialog whose five slider and field pairs feed one set of filter values to the
 * canvas. Opening first makes sure there is a floating selection, then resets the pairs to
 * neutral. Each later edit arrives with its control's tag, brings the other half of that pair in
 * step and sends all five values again. The buttons close the dialog and leave it to the canvas to
 * finish or drop the adjustment.
 */
#include "app/VTAdjustDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "canvas/VTCanvas.h"
#include "platform/Ui.h"
#include "platform/filters/Adjustments.h"

namespace vt {
namespace {

// Row order is shared: row i gets field tag (i + 1) * 100, and filters() reads the rows by index,
// so reordering means changing the tags and filters() too.
struct PairLayout {
  const char* label;
  int minimum, maximum, neutral;
};
// Hue turns by value / 100 radians, so ±314 is half a turn either way.
constexpr PairLayout kPairs[5] = {
    {"Hue:", -314, 314, 0},          {"Saturation:", 0, 300, 100}, {"Brightness:", -100, 100, 0},
    {"Contrast:", 0, 300, 100},      {"Sharpness:", -100, 100, 0},
};

}  // namespace

VTAdjustDialog::VTAdjustDialog(VTCanvas& canvas, QWidget* parent) : QDialog(parent), mCanvas(canvas) {
  setWindowTitle("Adjust Selection");
  auto* grid = new QGridLayout(this);
  auto onChange = [this](int tag) { adjust_set(tag); };
  for (int i = 0; i < 5; ++i) {
    const PairLayout& p = kPairs[i];
    mAdjust[size_t(i)] = dialogs::addPair(this, grid, i, p.label, p.minimum, p.maximum, (i + 1) * 100, onChange);
    dialogs::setPair(mAdjust[size_t(i)], p.neutral);
  }
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* reset = buttons->addButton("Reset", QDialogButtonBox::ResetRole);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  QPushButton* apply = buttons->addButton("Apply", QDialogButtonBox::AcceptRole);
  // An auto-default button in a QDialog would be pressed by Return while a field is being edited.
  for (QPushButton* b : {reset, cancel, apply}) b->setAutoDefault(false);
  connect(reset, &QPushButton::clicked, this, &VTAdjustDialog::adjust_reset);
  connect(cancel, &QPushButton::clicked, this, &VTAdjustDialog::adjust_cancel);
  connect(apply, &QPushButton::clicked, this, &VTAdjustDialog::adjust_apply);
  grid->addWidget(buttons, 5, 0, 1, 3);
}

bool VTAdjustDialog::prepareToOpen() {
  if (mCanvas.selectionNil()) {
    Ui::current().beep();
    return false;
  }
  dialogs::placeBesideCanvas(this);
  mCanvas.adjust();  // floats the selection when needed
  if (!mCanvas.mSelectionImage) return false;  // the float was refused, with its beep
  // Must follow the float, since it sends the neutral values to the canvas.
  adjust_reset();
  return true;
}

void VTAdjustDialog::keyPressEvent(QKeyEvent* event) {
  // Swallowed here because QDialog would click its default button.
  if (dialogs::isReturnKey(event)) return event->accept();
  QDialog::keyPressEvent(event);
}

void VTAdjustDialog::adjust() {
  if (prepareToOpen()) exec();
}

void VTAdjustDialog::adjust_set(int tag) {
  // For example, 301 passes and gives pair 301 / 100 - 1 = 2, brightness, with remainder 1 for its
  // slider; 302 syncs nothing, yet the values are still sent.
  const bool known = tag >= HueTag && tag <= SharpnessTag + 1 && (tag % 100 == 0 || tag % 100 == 1);
  if (known) dialogs::syncPair(pairOfTag(tag), tag % 100 == 0);
  mCanvas.adjust_set(filters());
}

void VTAdjustDialog::adjust_reset() {
  for (int i = 0; i < 5; ++i) dialogs::setPair(mAdjust[size_t(i)], kPairs[i].neutral);
  mCanvas.adjust_set(filters());
}

VTFilters VTAdjustDialog::filters() const {
  VTFilters f;
  f.hue = dialogs::fieldValue(mAdjust[0].field);
  f.saturation = dialogs::fieldValue(mAdjust[1].field);
  f.brightness = dialogs::fieldValue(mAdjust[2].field);
  f.contrast = dialogs::fieldValue(mAdjust[3].field);
  f.sharpness = dialogs::fieldValue(mAdjust[4].field);
  return f;
}

void VTAdjustDialog::adjust_apply() {
  done(Accepted);
  mCanvas.applyAdjustments();
}

void VTAdjustDialog::adjust_cancel() {
  done(Rejected);
  mCanvas.dontApplyAdjustments();
}

}  // namespace vt
