// Colour adjustments of the floating selection: an adjusted version kept
// beside its pixels, always recomputed from the unadjusted pixels, shown,
// anchored and copied in their place. The stages, in this order, each only
// when its values differ from neutral (colour taken un-premultiplied, 0..1):
//   hue h:          rotation about the grey axis by h / 100 radians
//   saturation s:   c = L + s / 100 (c - L), L the Rec. 709 luma
//   brightness b:   c = c + b / 100
//   contrast k:     c = (c - 0.5) k / 100 + 0.5, about middle grey
//   sharpness > 0:  unsharp mask, radius 2.5, intensity sharpness / 100
//   sharpness < 0:  Gaussian blur, standard deviation sharpness / -20
#include "canvas/VTCanvas.h"
#include "platform/Ui.h"
#include "platform/filters/Adjustments.h"

namespace vt {

void VTCanvas::adjust() {
  if (!mSelectionImage) liftSelection();  // recorded when the dialog closes
}

void VTCanvas::adjust_set(const VTFilters& filters) {
  if (!mSelectionImage) return Ui::current().beep();
  // The neutral record gives no adjusted version: the pixels show as they are.
  mSelectionImageAdjusted.reset();
  mSelectionImageAdjusted = vt::applyAdjustments(*mSelectionImage, filters);
  update();
}

}  // namespace vt
