// The Adjust dialog: hue, saturation, brightness, contrast and sharpness of
// the floating selection, each a slider and a field kept in step by their
// tags; every change goes to the canvas at once.
#pragma once
#include <QDialog>
#include <array>

#include "app/VTTransformDialog.h"

namespace vt {

class VTCanvas;
struct VTFilters;

class VTAdjustDialog : public QDialog {
  Q_OBJECT
 public:
  // Field tags; each slider's is one more.
  enum Tag { HueTag = 100, SaturationTag = 200, BrightnessTag = 300, ContrastTag = 400, SharpnessTag = 500 };

  explicit VTAdjustDialog(VTCanvas& canvas, QWidget* parent = nullptr);

  // The menu command: floats the selection, starts from the neutral values
  // and runs the dialog modally; without a selection only a beep.
  void adjust();
  // Everything adjust() does before the modal run; false after the beep.
  bool prepareToOpen();
  // Brings the pair of the tag in step (another tag: none), then sends all five values.
  void adjust_set(int tag);
  void adjust_reset();
  // Both only close the dialog: the adjustment stays on the floating selection.
  void adjust_apply();
  void adjust_cancel();

  // The five fields' values as the canvas receives them.
  VTFilters filters() const;

  // Hue, saturation, brightness, contrast, sharpness, in tag order.
  std::array<TaggedPair, 5> mAdjust;
  const TaggedPair& pairOfTag(int tag) const { return mAdjust[size_t(tag / 100 - 1)]; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  VTCanvas& mCanvas;
};

}  // namespace vt
