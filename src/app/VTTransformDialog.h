// The Transform dialog: scale in percent and rotation in degrees of the
// floating selection, each a slider and a field kept in step by their tags;
// every change goes to the canvas at once, which shows it live.
#pragma once
#include <QDialog>
#include <functional>

class QGridLayout;
class QKeyEvent;
class QLineEdit;
class QSlider;

namespace vt {

class VTCanvas;

// A slider and the field beside it showing one whole number. Field tags end
// in 0, slider tags in 1.
struct TaggedPair {
  QLineEdit* field = nullptr;
  QSlider* slider = nullptr;
};

namespace dialogs {
// A labelled pair in a grid row of dialog; the field runs onChange(fieldTag)
// when its editing ends, the slider onChange(fieldTag + 1) when it moves
// (only by the user: the dialog's own settings send nothing).
TaggedPair addPair(QDialog* dialog, QGridLayout* grid, int row, const QString& label, int minimum,
                   int maximum, int fieldTag, const std::function<void(int)>& onChange);
// The field's whole-number value: its leading number truncated, 0 for text
// that is not a number.
int fieldValue(const QLineEdit* field);
// Puts value into both controls without sending anything.
void setPair(const TaggedPair& pair, int value);
// Copies field to slider (copyFromField) or slider to field, silently.
void syncPair(const TaggedPair& pair, bool copyFromField);
// Centres the dialog on the screen, brings it to the front and moves it 350
// to the right, so that the canvas stays in view.
void placeBesideCanvas(QDialog* dialog);
// Return and Enter, which in these dialogs only end a field's editing (its
// value goes to the canvas): the dialogs close by their buttons.
bool isReturnKey(const QKeyEvent* event);
}  // namespace dialogs

class VTTransformDialog : public QDialog {
  Q_OBJECT
 public:
  enum Tag { ScaleFieldTag = 100, ScaleSliderTag = 101, RotateFieldTag = 200, RotateSliderTag = 201 };

  explicit VTTransformDialog(VTCanvas& canvas, QWidget* parent = nullptr);

  // The menu command: opens the dialog on the selection and runs it modally;
  // without a selection only a beep.
  void transform();
  // Everything transform() does before the modal run; false after the beep.
  bool prepareToOpen();
  // Brings the pair of the tag in step (another tag: none), then sends both values.
  void transform_set(int tag);
  void transform_reset();
  void transform_apply();
  void transform_cancel();

  TaggedPair mTransform_Scale;   // field 100, slider 101
  TaggedPair mTransform_Rotate;  // field 200, slider 201

 protected:
  void reject() override { transform_cancel(); }  // Escape and the close button
  void keyPressEvent(QKeyEvent* event) override;

 private:
  VTCanvas& mCanvas;
};

}  // namespace vt
