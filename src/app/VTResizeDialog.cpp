#include "app/VTResizeDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/SizeEstimate.h"
#include "canvas/VTCanvas.h"

namespace vt {

VTResizeDialog::VTResizeDialog(VTCanvas& canvas, QWidget* parent) : QDialog(parent), mCanvas(canvas) {
  setWindowTitle("Resize Image");
  auto* grid = new QGridLayout(this);
  mResize_Width = makeField(WidthTag, false);
  mResize_Height = makeField(HeightTag, false);
  mResize_Width_P = makeField(WidthPercentTag, true);
  mResize_Height_P = makeField(HeightPercentTag, true);
  grid->addWidget(new QLabel("Width:", this), 0, 0);
  grid->addWidget(mResize_Width, 0, 1);
  grid->addWidget(new QLabel("pixels", this), 0, 2);
  grid->addWidget(mResize_Width_P, 0, 3);
  grid->addWidget(new QLabel("%", this), 0, 4);
  grid->addWidget(new QLabel("Height:", this), 1, 0);
  grid->addWidget(mResize_Height, 1, 1);
  grid->addWidget(new QLabel("pixels", this), 1, 2);
  grid->addWidget(mResize_Height_P, 1, 3);
  grid->addWidget(new QLabel("%", this), 1, 4);

  mResize_KeepAspectRatio = new QCheckBox("Keep aspect ratio", this);
  mResize_KeepAspectRatio->setChecked(true);
  mResize_ScaleImage = new QCheckBox("Scale image", this);
  mResize_ScaleImage->setChecked(true);
  grid->addWidget(mResize_KeepAspectRatio, 2, 1, 1, 4);
  grid->addWidget(mResize_ScaleImage, 3, 1, 1, 4);

  mResize_FileSize = new QLabel(this);
  grid->addWidget(new QLabel("Image size:", this), 4, 0);
  grid->addWidget(mResize_FileSize, 4, 1, 1, 4);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QDialogButtonBox::Ok)->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &VTResizeDialog::resize_ok);
  connect(buttons, &QDialogButtonBox::rejected, this, &VTResizeDialog::resize_cancel);
  grid->addWidget(buttons, 5, 0, 1, 5);
  updateEstimate();
}

// A field's action runs when its editing ends (Return or leaving the field),
// not on every keystroke, and not when the dialog itself writes the field.
QLineEdit* VTResizeDialog::makeField(int tag, bool percent) {
  auto* field = new QLineEdit(this);
  field->setAlignment(Qt::AlignRight);
  field->setMaximumWidth(90);
  if (percent) {
    auto* validator = new QDoubleValidator(0.0, 1e7, 4, field);
    validator->setNotation(QDoubleValidator::StandardNotation);
    field->setValidator(validator);
  } else {
    field->setValidator(new QIntValidator(0, INT_MAX, field));
  }
  connect(field, &QLineEdit::editingFinished, this, [this, tag] { resize_set(tag); });
  return field;
}

void VTResizeDialog::loadCurrentSize() {
  const SizeF size = mCanvas.imageSize();
  setPixels(mResize_Width, std::trunc(size.width));
  setPixels(mResize_Height, std::trunc(size.height));
  setPercent(mResize_Width_P, 100.0f);
  setPercent(mResize_Height_P, 100.0f);
  updateEstimate();
}

// Percentages are worked out in single precision; a pixel value that follows
// from another field is the one just written, read back from its field.
void VTResizeDialog::resize_set(int tag) {
  const SizeF size = mCanvas.imageSize();
  const float w = float(size.width), h = float(size.height);
  const int W = pixels(mResize_Width), H = pixels(mResize_Height);
  const bool keepAspect = mResize_KeepAspectRatio->isChecked();
  if (w <= 0 || h <= 0) tag = 0;  // no image to take percentages of
  switch (tag) {
    case WidthTag:
      setPercent(mResize_Width_P, float(W) / w * 100.0f);
      if (keepAspect) {
        setPixels(mResize_Height, std::roundf(float(W) * (h / w)));
        setPercent(mResize_Height_P, float(pixels(mResize_Height)) / h * 100.0f);
      }
      break;
    case HeightTag:
      setPercent(mResize_Height_P, float(H) / h * 100.0f);
      if (keepAspect) {
        setPixels(mResize_Width, std::roundf(float(H) * (w / h)));
        setPercent(mResize_Width_P, float(pixels(mResize_Width)) / w * 100.0f);
      }
      break;
    case WidthPercentTag:
      setPixels(mResize_Width, std::round(double(w) * (double(percent(mResize_Width_P)) / 100.0)));
      if (keepAspect) {
        setPixels(mResize_Height, std::roundf(h / w * float(pixels(mResize_Width))));
        setPercent(mResize_Height_P, float(pixels(mResize_Height)) / h * 100.0f);
      }
      break;
    case HeightPercentTag:
      setPixels(mResize_Height, std::round(double(h) * (double(percent(mResize_Height_P)) / 100.0)));
      if (keepAspect) {
        setPixels(mResize_Width, std::roundf(w / h * float(pixels(mResize_Height))));
        setPercent(mResize_Width_P, float(pixels(mResize_Width)) / w * 100.0f);
      }
      break;
    default:
      break;
  }
  updateEstimate();
}

void VTResizeDialog::resize_ok() {
  const SizeF size{double(pixels(mResize_Width)), double(pixels(mResize_Height))};
  const bool scale = mResize_ScaleImage->isChecked();
  accept();
  // The canvas refuses, with an alert, a size it cannot make.
  mCanvas.setImageSize(size, scale);
}

void VTResizeDialog::resize_cancel() { reject(); }

// A field that holds no number reads as 0, which the canvas refuses.
int VTResizeDialog::pixels(const QLineEdit* field) const {
  bool ok = false;
  const int value = field->locale().toInt(field->text(), &ok);
  return ok ? value : 0;
}

float VTResizeDialog::percent(const QLineEdit* field) const {
  bool ok = false;
  const float value = field->locale().toFloat(field->text(), &ok);
  return ok ? value : 0.0f;
}

// Pixel values that follow from a huge percentage are held to what an int
// can show; the canvas refuses them anyway.
void VTResizeDialog::setPixels(QLineEdit* field, double value) {
  const double held = std::isnan(value) ? 0.0 : std::clamp(value, double(INT_MIN), double(INT_MAX));
  field->setText(QString::number(static_cast<int>(held)));
}

// Shown in the field's own locale, without group separators, so that what
// the dialog writes reads back, and edits, as the same number.
void VTResizeDialog::setPercent(QLineEdit* field, float value) {
  QLocale locale = field->locale();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  field->setText(locale.toString(value, 'g', 6));
}

void VTResizeDialog::updateEstimate() {
  mResize_FileSize->setText(sizeEstimateText(pixels(mResize_Width), pixels(mResize_Height)));
}

}  // namespace vt
