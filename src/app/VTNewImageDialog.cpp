/*
 * Works out the pixel size of a clipboard picture and lets the user choose the size of a new
 * image. The constructor starts at 800 x 600; the clipboard is read when proposeClipboardSize is
 * called, which comes after construction. Edits in either field reach new_set through
 * valueChanged, so the estimate follows them.
 */
#include "app/VTNewImageDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>

#include "app/SizeEstimate.h"
#include "platform/Bitmap.h"
#include "platform/codecs/Codecs.h"

namespace vt {

std::optional<QSize> clipboardPictureSize(const QMimeData* data) {
  if (!data) return std::nullopt;
  // The first format that decodes wins. One that is offered but fails to decode is passed over for
  // the next, and Qt's own conversion is the last resort.
  for (const char* format : {"image/tiff", "image/png", "image/webp", "image/avif", "image/heic", "image/jxl"}) {
    if (!data->hasFormat(format)) continue;
    const QByteArray bytes = data->data(format);
    const auto decoded = codecs::decodeMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    if (decoded.ok()) return QSize(decoded.bitmap->width(), decoded.bitmap->height());
  }
  if (!data->hasImage()) return std::nullopt;
  const QImage image = qvariant_cast<QImage>(data->imageData());
  if (image.isNull()) return std::nullopt;
  return image.size();
}

VTNewImageDialog::VTNewImageDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("New Image");
  auto* form = new QFormLayout(this);
  auto makeField = [this](int value) {
    auto* field = new QSpinBox(this);
    // The range must precede the value: a QSpinBox starts with a maximum of 99, which would cut
    // 800 down to 99.
    field->setRange(1, kMaxImageSide);
    field->setValue(value);
    field->setSuffix(" px");
    // Connected after setValue, because new_set reads both fields and the label, which are still
    // null while the first field is being made.
    connect(field, &QSpinBox::valueChanged, this, &VTNewImageDialog::new_set);
    return field;
  };
  mNew_Width = makeField(800);
  mNew_Height = makeField(600);
  mNew_FileSize = new QLabel(this);
  form->addRow("Width:", mNew_Width);
  form->addRow("Height:", mNew_Height);
  form->addRow("Resolution:", new QLabel("72 pixels/inch", this));
  form->addRow("Image size:", mNew_FileSize);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Create", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
  new_set();
}

void VTNewImageDialog::proposeClipboardSize() {
  const auto size = clipboardPictureSize(QApplication::clipboard()->mimeData());
  if (!size) return;
  // The field clamps to its range, so a side longer than kMaxImageSide is proposed as
  // kMaxImageSide.
  mNew_Width->setValue(size->width());
  mNew_Height->setValue(size->height());
  new_set();
}

void VTNewImageDialog::new_set() { mNew_FileSize->setText(sizeEstimateText(imageWidth(), imageHeight())); }

int VTNewImageDialog::imageWidth() const { return mNew_Width->value(); }
int VTNewImageDialog::imageHeight() const { return mNew_Height->value(); }

}  // namespace vt
