// The New dialog: the size of a blank image, proposing the size of a picture
// on the clipboard, with the estimate of its uncompressed size.
#pragma once
#include <QDialog>

class QLabel;
class QSpinBox;

namespace vt {

class VTNewImageDialog : public QDialog {
  Q_OBJECT
 public:
  explicit VTNewImageDialog(QWidget* parent = nullptr);

  // Takes the size of a picture on the clipboard, if it holds one.
  void proposeClipboardSize();
  void new_set();  // recomputes the estimate

  int imageWidth() const;
  int imageHeight() const;
  QSpinBox* mNew_Width = nullptr;
  QSpinBox* mNew_Height = nullptr;
  QLabel* mNew_FileSize = nullptr;
};

}  // namespace vt
