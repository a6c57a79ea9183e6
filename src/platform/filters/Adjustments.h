// The adjust dialog's filter chain: hue, then colour controls, then sharpness
// (unsharp mask when positive, Gaussian blur when negative), each stage only
// when its values differ from neutral. Always computed from the unadjusted
// pixels, so the values are absolute.
#pragma once
#include <memory>
#include <optional>

#include "platform/Bitmap.h"

namespace vt {

// The five adjustment values, in hundredths of the filter inputs (sharpness:
// see AdjustmentPlan). Neutral: 0, 100, 0, 100, 0.
struct VTFilters {
  int hue = 0, saturation = 100, brightness = 0, contrast = 100, sharpness = 0;
  friend bool operator==(const VTFilters&, const VTFilters&) = default;
};

struct ColorControlsInput {
  float saturation = 1, brightness = 0, contrast = 1;
};
struct UnsharpMaskInput {
  float intensity = 0, radius = 2.5f;
};

// The filters a record asks for, with their inputs; an absent stage is not applied.
struct AdjustmentPlan {
  std::optional<float> hueAngle;                    // radians: hue / 100
  std::optional<ColorControlsInput> colorControls;  // each value / 100
  std::optional<UnsharpMaskInput> unsharpMask;      // sharpness > 0: intensity sharpness / 100
  std::optional<float> blurRadius;                  // sharpness < 0: sharpness / -20 (-100 gives 5)
  bool neutral() const { return !hueAngle && !colorControls && !unsharpMask && !blurRadius; }
};

AdjustmentPlan planAdjustments(const VTFilters& filters);

// The adjusted version of a premultiplied bitmap, alpha kept except where the
// blur softens it. Null when the record is neutral: no filter is applied and
// the caller keeps showing the bitmap itself. Also null when memory runs out,
// which leaves the caller showing the unadjusted bitmap as well.
std::unique_ptr<Bitmap> applyAdjustments(const BitmapView& src, const VTFilters& filters);
inline std::unique_ptr<Bitmap> applyAdjustments(const Bitmap& src, const VTFilters& filters) {
  return applyAdjustments(src.view(), filters);
}

}  // namespace vt
