// The selection mask's lifecycle: one byte per image pixel, 0 = selected,
// 255 = not selected, always the size of the current image.
#include <cstring>

#include "canvas/VTCanvas.h"
#include "selection/SelectionMask.h"

namespace vt {

void VTCanvas::createSelectionMask() {
  releaseSelectionMask();
  if (!mBitmapRep || mBitmapRep->empty()) return;
  const size_t bytes = size_t(mBitmapRep->width()) * size_t(mBitmapRep->height());
  mSelectionMaskData.reset(new (std::nothrow) uint8_t[bytes]);
  clearSelectionMask();
}

void VTCanvas::releaseSelectionMask() { mSelectionMaskData.reset(); }

void VTCanvas::clearSelectionMask() {
  if (mSelectionMaskData) std::memset(mSelectionMaskData.get(), 255, size_t(mBitmapRep->width()) * mBitmapRep->height());
  mSelectionMaskClear = true;
}

void VTCanvas::clearSelectionMaskINVERT() {
  if (mSelectionMaskData) std::memset(mSelectionMaskData.get(), 0, size_t(mBitmapRep->width()) * mBitmapRep->height());
  mSelectionMaskClear = true;
}

// The outline is in image coordinates, y down, like the mask rows, so it is
// rasterised as it is; the rasteriser leaves it with the even-odd rule.
void VTCanvas::selectionPathToMask() {
  if (!mSelectionMaskData || !mSelectionPath || !mBitmapRep) return;
  vt::selectionPathToMask({mSelectionMaskData.get(), mBitmapRep->width(), mBitmapRep->height()}, &*mSelectionPath);
}

void VTCanvas::selectionPathToMaskINVERT() {
  if (!mSelectionMaskData || !mSelectionPath || !mBitmapRep) return;
  vt::selectionPathToMaskInvert({mSelectionMaskData.get(), mBitmapRep->width(), mBitmapRep->height()},
                                &*mSelectionPath);
}

}  // namespace vt
