// The Resize dialog: the new image size in pixels or in percent of the
// current one, optionally keeping the aspect ratio, scaling the picture or
// changing only the canvas size, with the estimate of the uncompressed size.
#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vt {

class VTCanvas;

class VTResizeDialog : public QDialog {
  Q_OBJECT
 public:
  // The tags of the four size fields, by which resize_set tells them apart.
  enum Tag { WidthTag = 100, HeightTag = 101, WidthPercentTag = 102, HeightPercentTag = 103 };

  explicit VTResizeDialog(VTCanvas& canvas, QWidget* parent = nullptr);

  // What opening the dialog shows: the current size and 100 % in both
  // percent fields. The check boxes keep their state between openings.
  void loadCurrentSize();
  // Brings the other fields in line with the one of this tag, then the estimate.
  void resize_set(int tag);
  void resize_ok();  // closes the dialog and applies the size
  void resize_cancel();

  QLineEdit* mResize_Width = nullptr;     // tag 100
  QLineEdit* mResize_Height = nullptr;    // tag 101
  QLineEdit* mResize_Width_P = nullptr;   // tag 102
  QLineEdit* mResize_Height_P = nullptr;  // tag 103
  QCheckBox* mResize_ScaleImage = nullptr;
  QCheckBox* mResize_KeepAspectRatio = nullptr;
  QLabel* mResize_FileSize = nullptr;

 private:
  QLineEdit* makeField(int tag, bool percent);
  int pixels(const QLineEdit* field) const;
  float percent(const QLineEdit* field) const;
  void setPixels(QLineEdit* field, double value);
  void setPercent(QLineEdit* field, float value);
  void updateEstimate();

  VTCanvas& mCanvas;
};

}  // namespace vt
