// The New dialog: the size of a blank image, proposing the size of a picture
// on the clipboard, with the estimate of its uncompressed size.
#pragma once
#include <QDialog>
#include <QSize>
#include <optional>

class QLabel;
class QMimeData;
class QSpinBox;

namespace vt {

// The pixel size of the picture the clipboard data holds: TIFF first, then
// PNG, then any image Qt can read from it. None when it holds no picture.
std::optional<QSize> clipboardPictureSize(const QMimeData* data);

class VTNewImageDialog : public QDialog {
  Q_OBJECT
 public:
  explicit VTNewImageDialog(QWidget* parent = nullptr);

  // Takes the size of a picture on the clipboard; without one the fields
  // keep the values they had.
  void proposeClipboardSize();
  void new_set();  // recomputes the estimate

  int imageWidth() const;
  int imageHeight() const;
  QSpinBox* mNew_Width = nullptr;
  QSpinBox* mNew_Height = nullptr;
  QLabel* mNew_FileSize = nullptr;
};

}  // namespace vt
