// The selection mask's lifecycle: one byte per image pixel, 0 = selected,
// 255 = not selected, always the size of the current image.
#include <QString>
#include <cstring>

#include "canvas/VTCanvas.h"
#include "platform/Log.h"
#include "platform/Ui.h"
#include "selection/SelectionMask.h"

namespace vt {

void VTCanvas::createSelectionMask() {
  releaseSelectionMask();
  if (!bitmap() || bitmap()->empty()) return;
  const size_t bytes = size_t(bitmap()->width()) * size_t(bitmap()->height());
  mSelectionMaskData.reset(new (std::nothrow) uint8_t[bytes]);
  // Without the bytes the commands that need a mask say so when they run
  // (ensureSelectionMask); the image itself does not need one.
  if (!mSelectionMaskData) VT_LOG("createSelectionMask: no memory for %zu bytes", bytes);
  clearSelectionMask();
}

bool VTCanvas::ensureSelectionMask() {
  if (!bitmap() || bitmap()->empty()) return false;
  if (!mSelectionMaskData) createSelectionMask();  // the memory may be there by now
  if (mSelectionMaskData) return true;
  Ui::current().alert(AlertKind::Critical, "The picture is too large for a selection here.",
                      QString("There is not enough memory for the selection mask of a %1 x %2 image.")
                          .arg(bitmap()->width())
                          .arg(bitmap()->height()));
  return false;
}

void VTCanvas::rebuildSelectionMask(Path* outline) {
  clearSelectionMask();
  if (outline && mSelectionMaskData) vt::selectionPathToMask(selectionMaskView(), outline);
}

MaskView VTCanvas::selectionMaskView() const {
  if (!mSelectionMaskData || !bitmap()) return {};
  return {mSelectionMaskData.get(), bitmap()->width(), bitmap()->height()};
}

void VTCanvas::releaseSelectionMask() { mSelectionMaskData.reset(); }

void VTCanvas::clearSelectionMask() {
  if (mSelectionMaskData) std::memset(mSelectionMaskData.get(), 255, size_t(bitmap()->width()) * bitmap()->height());
  mSelectionMaskClear = true;
}

void VTCanvas::clearSelectionMaskINVERT() {
  if (mSelectionMaskData) std::memset(mSelectionMaskData.get(), 0, size_t(bitmap()->width()) * bitmap()->height());
  mSelectionMaskClear = true;
}

// The outline is in image coordinates, y down, like the mask rows, so it is
// rasterised as it is; the rasteriser leaves it with the even-odd rule.
void VTCanvas::selectionPathToMask() {
  if (!mSelectionMaskData || !mSelectionPath || !bitmap()) return;
  vt::selectionPathToMask(selectionMaskView(), &*mSelectionPath);
}

void VTCanvas::selectionPathToMaskINVERT() {
  if (!mSelectionMaskData || !mSelectionPath || !bitmap()) return;
  vt::selectionPathToMaskInvert(selectionMaskView(), &*mSelectionPath);
}

}  // namespace vt
