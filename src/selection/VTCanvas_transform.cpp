// Scaling and turning the floating selection. Its pixels are never resampled
// while it floats: the placement record changes, and the outline is turned
// and scaled by the change so that it stays in register with the image.
#include <cfloat>
#include <cmath>

#include "canvas/VTCanvas.h"
#include "platform/Ui.h"

namespace vt {
namespace {

bool fitsInFloat(double v) { return std::isfinite(v) && std::fabs(v) <= FLT_MAX; }

// About p: rotate by `radians` and scale by `ratio`.
agg::trans_affine turnAndScaleAbout(PointF p, float radians, float inverseOld, float scale) {
  agg::trans_affine m = agg::trans_affine_translation(-p.x, -p.y);
  m *= agg::trans_affine_rotation(radians);
  m *= agg::trans_affine_scaling(inverseOld);
  m *= agg::trans_affine_scaling(scale);
  m *= agg::trans_affine_translation(p.x, p.y);
  return m;
}

}  // namespace

PointF VTCanvas::transform() {
  if (!mSelectionImage) liftSelection();  // recorded when the dialog closes
  return {mTransformRecord.scale, mTransformRecord.rotate};
}

void VTCanvas::transform_set(PointF value) {
  const bool reset = value.x == -1 && value.y == -1;
  // A scale of zero would collapse the outline to a point for good, and make
  // the next change infinite; a negative one would mirror only the outline.
  if (!mSelectionImage || !fitsInFloat(value.x) || !fitsInFloat(value.y) || (!reset && !(value.x > 0)))
    return Ui::current().beep();
  const float newScale = reset ? 1.0f : float(value.x);
  const float newRotate = reset ? 0.0f : float(value.y);
  VTTransform& t = mTransformRecord;
  const float inverseOld = 1.0f / t.scale;
  const float oldRotate = t.rotate;
  t.scale = newScale;
  t.rotate = newRotate;
  // Only the change is applied to the outline: the rotation step, and the
  // scale undone and redone (net newScale / oldScale).
  const float step = static_cast<float>(double(newRotate - oldRotate) / 360.0 * 2.0 * 3.1415926535897);
  if (mSelectionPath) mSelectionPath->transform(turnAndScaleAbout(t.position, step, inverseOld, newScale));
  repaint();
  showSelectionInfo();
}

}  // namespace vt
