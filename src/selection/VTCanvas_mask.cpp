// The selection mask, kept by the document: the canvas forwards to it and
// tells the user when there is no memory for one.
#include <QString>

#include "canvas/VTCanvas.h"
#include "document/PictureMemory.h"
#include "platform/Ui.h"

namespace vt {

void VTCanvas::createSelectionMask() { mDocument->createSelectionMask(); }

// True means a mask exists on return. A canvas without a picture, or with an empty one, gets a
// quiet false; the alert is kept for a mask that could not be had, so callers such as
// selectInverse need only stop.
bool VTCanvas::ensureSelectionMask() {
  if (!bitmap() || bitmap()->empty()) return false;
  const int width = bitmap()->width(), height = bitmap()->height();
  // The memory question is asked only when no mask exists yet; one already held is reused as it
  // is.
  if (!mSelectionMaskData && picture_memory::fits(picture_memory::selectionMaskNeed(width, height), width, height, nullptr))
    createSelectionMask();
  // The creating call returns nothing, so the mask itself is tested: this catches both a refusal
  // by the memory check and a creation that came to nothing.
  if (mSelectionMaskData) return true;
  Ui::current().alert(AlertKind::Critical, "The picture is too large for a selection here.",
                      QString("There is not enough memory for the selection mask of a %1 x %2 image.")
                          .arg(bitmap()->width())
                          .arg(bitmap()->height()));
  return false;
}

void VTCanvas::rebuildSelectionMask(Path* outline) { mDocument->rebuildSelectionMask(outline); }
MaskView VTCanvas::selectionMaskView() const { return mDocument->selectionMaskView(); }
void VTCanvas::releaseSelectionMask() { mDocument->releaseSelectionMask(); }
void VTCanvas::clearSelectionMask() { mDocument->clearSelectionMask(); }
void VTCanvas::clearSelectionMaskINVERT() { mDocument->clearSelectionMaskINVERT(); }
void VTCanvas::selectionPathToMask() { mDocument->selectionPathToMask(); }
void VTCanvas::selectionPathToMaskINVERT() { mDocument->selectionPathToMaskINVERT(); }

}  // namespace vt
