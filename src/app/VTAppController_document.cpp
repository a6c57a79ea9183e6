// The save question asked before the picture is replaced or the editor
// quits while the picture has unsaved changes.
#include "app/VTAppController.h"
#include "canvas/VTCanvas.h"
#include "platform/Ui.h"

namespace vt {

bool VTAppController::askToSaveChanges(bool* asked) {
  if (asked) *asked = false;
  mCanvas->finishBrushStroke();  // a stroke still being drawn is a change too
  if (!mCanvas->imageLoaded() || !mCanvas->hasUnsavedChanges()) return true;
  if (asked) *asked = true;
  Alert question{QString("Do you want to save the changes to %1?").arg(mCanvas->documentName()),
                 "Your changes will be lost if you don't save them.", {"Save", "Don't Save", "Cancel"}};
  question.defaultButton = question.cancelButton = 2;
  switch (Ui::current().alert(question)) {
    case 0: return saveBeforeReplacing();
    case 1: return true;
    default: return false;
  }
}

// As File > Save; a picture without a file is named in the TIFF save panel.
bool VTAppController::saveBeforeReplacing() {
  if (mCanvas->imagePathNil()) return mCanvas->saveImageAsTIFF();
  return mCanvas->saveImage();
}

}  // namespace vt
