// The selection mask's lifecycle: one byte per image pixel, 0 = selected,
// 255 = not selected, always the size of the current image.
#include <cstring>

#include "canvas/VTCanvas.h"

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

}  // namespace vt
