// Runs the adjustment chain. Hue rotation and colour controls are both affine
// colour maps, so they are fused into one map and one pass over the pixels;
// values leave the range only once, at the end, as in a floating-point chain.
#include "platform/filters/Adjustments.h"

#include "platform/filters/ColorMatrix.h"
#include "platform/filters/GaussianBlur.h"

namespace vt {

AdjustmentPlan planAdjustments(const VTFilters& f) {
  AdjustmentPlan plan;
  if (f.hue != 0) plan.hueAngle = static_cast<float>(f.hue) / 100.0f;
  if (f.saturation != 100 || f.brightness != 0 || f.contrast != 100)
    plan.colorControls = ColorControlsInput{static_cast<float>(f.saturation) / 100.0f,
                                            static_cast<float>(f.brightness) / 100.0f,
                                            static_cast<float>(f.contrast) / 100.0f};
  if (f.sharpness > 0) plan.unsharpMask = UnsharpMaskInput{static_cast<float>(f.sharpness) / 100.0f, 2.5f};
  if (f.sharpness < 0) plan.blurRadius = static_cast<float>(f.sharpness) / -20.0f;
  return plan;
}

std::unique_ptr<Bitmap> applyAdjustments(const BitmapView& src, const VTFilters& filters) {
  const AdjustmentPlan plan = planAdjustments(filters);
  if (plan.neutral() || src.empty()) return nullptr;

  std::unique_ptr<Bitmap> coloured;
  if (plan.hueAngle || plan.colorControls) {
    ColorMatrix map;
    if (plan.hueAngle) map = hueRotation(*plan.hueAngle);
    if (const auto& cc = plan.colorControls)
      map = compose(map, colorControls(cc->saturation, cc->brightness, cc->contrast));
    coloured = applyColorMatrix(src, map);
    if (!coloured) return nullptr;
  }
  const BitmapView stageInput = coloured ? coloured->view() : src;
  if (plan.unsharpMask) return unsharpMask(stageInput, plan.unsharpMask->radius, plan.unsharpMask->intensity);
  if (plan.blurRadius) return gaussianBlur(stageInput, *plan.blurRadius);
  return coloured;
}

}  // namespace vt
