/*
 * Lets the user scale and rotate the floating selection with a live preview on the canvas. Each
 * quantity has a slider and a field that report changes under neighbouring tags to transform_set,
 * which brings the pair into line and sends both values to the canvas. The fields are what is read
 * for the canvas; the sliders only feed them. Opening must go through prepareToOpen, which floats
 * the selection, and the session ends with the canvas applying or dropping the transform.
 */
#include "app/VTTransformDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <climits>
#include <cmath>

#include "canvas/VTCanvas.h"
#include "platform/Log.h"
#include "platform/Ui.h"

namespace vt {

namespace dialogs {

// The field reports fieldTag and the slider fieldTag + 1, so a caller's slider tag must be one
// above its field tag. The range limits the slider alone; the field's validator is much wider.
TaggedPair addPair(QDialog* dialog, QGridLayout* grid, int row, const QString& label, int minimum, int maximum,
                   int fieldTag, const std::function<void(int)>& onChange) {
  TaggedPair pair;
  pair.slider = new QSlider(Qt::Horizontal, dialog);
  pair.slider->setRange(minimum, maximum);
  pair.slider->setMinimumWidth(220);
  pair.field = new QLineEdit(dialog);
  pair.field->setAlignment(Qt::AlignRight);
  pair.field->setMaximumWidth(70);
  pair.field->setValidator(new QIntValidator(-1'000'000, 1'000'000, pair.field));
  QObject::connect(pair.field, &QLineEdit::editingFinished, dialog, [onChange, fieldTag] { onChange(fieldTag); });
  QObject::connect(pair.slider, &QSlider::valueChanged, dialog, [onChange, fieldTag] { onChange(fieldTag + 1); });
  grid->addWidget(new QLabel(label, dialog), row, 0);
  grid->addWidget(pair.slider, row, 1);
  grid->addWidget(pair.field, row, 2);
  return pair;
}

// Text that is no finite number reads as 0, and fractions are cut towards zero: -7.8 gives -7. The
// clamp comes before the cast because converting a double outside the int range is undefined.
int fieldValue(const QLineEdit* field) {
  bool ok = false;
  const double v = field->text().trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return 0;
  return int(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

// Sets both controls without reporting a change: the slider's signals are blocked, and setText
// does not emit editingFinished. Callers that want the canvas to follow must call transform_set
// themselves.
void setPair(const TaggedPair& pair, int value) {
  const QSignalBlocker blockSlider(pair.slider);
  pair.slider->setValue(value);
  pair.field->setText(QString::number(value));
}

// The slider is blocked while it follows the field; otherwise its valueChanged would come back
// under the slider's tag and overwrite the typed number with the held one. A typed 700 for the
// scale thus stays 700 while the slider stops at 500.
void syncPair(const TaggedPair& pair, bool copyFromField) {
  if (copyFromField) {
    const QSignalBlocker block(pair.slider);
    pair.slider->setValue(fieldValue(pair.field));  // held to the slider's range
  } else {
    pair.field->setText(QString::number(pair.slider->value()));
  }
}

void placeBesideCanvas(QDialog* dialog) {
  dialog->adjustSize();
  QRect frame = dialog->frameGeometry();
  if (QScreen* screen = QGuiApplication::primaryScreen()) frame.moveCenter(screen->availableGeometry().center());
  dialog->move(frame.topLeft() + QPoint(350, 0));
  dialog->raise();
}

bool isReturnKey(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

}  // namespace dialogs

VTTransformDialog::VTTransformDialog(VTCanvas& canvas, QWidget* parent) : QDialog(parent), mCanvas(canvas) {
  setWindowTitle("Transform Selection");
  auto* grid = new QGridLayout(this);
  auto onChange = [this](int tag) { transform_set(tag); };
  mTransform_Scale = dialogs::addPair(this, grid, 0, "Scale (%):", 1, 500, ScaleFieldTag, onChange);
  mTransform_Rotate = dialogs::addPair(this, grid, 1, "Rotation (°):", -180, 180, RotateFieldTag, onChange);

  // No default button: Return in a field only ends its editing.
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* reset = buttons->addButton("Reset", QDialogButtonBox::ResetRole);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  QPushButton* apply = buttons->addButton("Apply", QDialogButtonBox::AcceptRole);
  for (QPushButton* b : {reset, cancel, apply}) b->setAutoDefault(false);
  connect(reset, &QPushButton::clicked, this, &VTTransformDialog::transform_reset);
  connect(cancel, &QPushButton::clicked, this, &VTTransformDialog::transform_cancel);
  connect(apply, &QPushButton::clicked, this, &VTTransformDialog::transform_apply);
  grid->addWidget(buttons, 2, 0, 1, 3);
  dialogs::setPair(mTransform_Scale, 100);
  dialogs::setPair(mTransform_Rotate, 0);
}

// The pairs are first set to neutral values, then to the transform the canvas reports, if it
// differs. False means the dialog must not be run.
bool VTTransformDialog::prepareToOpen() {
  if (mCanvas.selectionNil()) {
    Ui::current().beep();
    return false;
  }
  dialogs::placeBesideCanvas(this);
  dialogs::setPair(mTransform_Scale, 100);
  dialogs::setPair(mTransform_Rotate, 0);
  const PointF current = mCanvas.transform();  // floats the selection when needed
  if (!mCanvas.mSelectionImage) return false;  // the float was refused, with its beep
  if (current.x != 1.0 || current.y != 0.0) {
    // The canvas holds the scale as a factor in x and the rotation in y, while the controls show
    // whole numbers: a factor of 1.5 becomes 150.
    dialogs::setPair(mTransform_Scale, int(std::round(double(current.x) * 100.0)));
    dialogs::setPair(mTransform_Rotate, int(std::roundf(float(current.y))));
  }
  transform_set(0);  // the menu command's tag: nothing to copy, the values go to the canvas
  return true;
}

void VTTransformDialog::keyPressEvent(QKeyEvent* event) {
  // QLineEdit ends its editing on Return and then lets the key travel on to the dialog. Accepting
  // it here stops it before QDialog looks for a button to press.
  if (dialogs::isReturnKey(event)) return event->accept();
  QDialog::keyPressEvent(event);
}

void VTTransformDialog::transform() {
  if (prepareToOpen()) exec();
}

// An unknown tag copies nothing but still sends the values, which is what the calls with 0 rely
// on.
void VTTransformDialog::transform_set(int tag) {
  switch (tag) {
    case ScaleFieldTag: dialogs::syncPair(mTransform_Scale, true); break;
    case ScaleSliderTag: dialogs::syncPair(mTransform_Scale, false); break;
    case RotateFieldTag: dialogs::syncPair(mTransform_Rotate, true); break;
    case RotateSliderTag: dialogs::syncPair(mTransform_Rotate, false); break;
    default: break;
  }
  // A field of 150 is sent as 1.5; the rotation goes out unchanged.
  const float scale = float(dialogs::fieldValue(mTransform_Scale.field)) / 100.0f;
  const float rotation = float(dialogs::fieldValue(mTransform_Rotate.field));
  VT_LOG("rotate = %f", rotation);
  mCanvas.transform_set({scale, rotation});
}

void VTTransformDialog::transform_reset() {
  dialogs::setPair(mTransform_Scale, 100);
  dialogs::setPair(mTransform_Rotate, 0);
  // Needed because setPair is silent: without this call the canvas would keep showing the previous
  // transform.
  transform_set(0);
}

// The dialog is hidden first, but exec() returns only after this slot ends, so transform() resumes
// once applyTransform has returned.
void VTTransformDialog::transform_apply() {
  done(Accepted);
  mCanvas.applyTransform();
}

void VTTransformDialog::transform_cancel() {
  done(Rejected);
  mCanvas.dontApplyTransform();
}

}  // namespace vt
