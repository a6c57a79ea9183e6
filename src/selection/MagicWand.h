// Selecting by colour: the magic wand grows the 4-connected region of similar
// colour around a pixel into the selection mask, and the press traces the
// mask into the new selection outline.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Geometry.h"
#include "platform/Path.h"
#include "selection/SelectionMask.h"

namespace vt {

enum class WandResult {
  Completed,     // the region is in the mask
  StackFull,     // memory for the pending runs ran out: the pixels selected so far stay selected
  OutsideImage,  // the point is not on a pixel of the image (or the sizes differ): nothing changed
};

// Adds the region around (trunc(point.x), trunc(point.y)) to the mask, run by
// run: a pixel joins when its byte is not 0 yet (edge bytes 1 to 254
// join too) and its word is similar to the clicked one. The tolerance is
// refreshed from `toleranceSlider` before the first comparison. The image is
// never changed.
WandResult magicWandFast(const BitmapView& image, const MaskView& mask, PointF point, double toleranceSlider);

// The MagicWand press: clears the mask unless adding to the selection (setting
// maskClear), runs the wand (a completed pass sets maskClear to false) and
// returns the traced outline, moved up one row onto the pixel edges.
Path selectByColor(const BitmapView& image, const MaskView& mask, bool& maskClear, PointF point,
                   double toleranceSlider, bool addToSelection);

// The outline of the mask as the tracer gives it, moved up one row, with the
// even-odd rule: filled by it, it covers exactly the pixels the tracer saw on.
Path outlineOfMask(const MaskView& mask);

}  // namespace vt
