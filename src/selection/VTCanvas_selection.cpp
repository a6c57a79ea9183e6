// The Select menu and the floating selection's lifecycle: select all, none
// and inverse, float, anchor, clearing the selected pixels, and the one
// drawing of a floating image that anchoring and copying share.
#include <QString>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "platform/DrawContext.h"
#include "platform/Keyboard.h"
#include "platform/Ui.h"
#include "selection/MagicWand.h"

namespace vt {

// ---- the floating image ----

SizeF VTCanvas::selectionImageSize() const { return mDocument->selectionImageSize(); }
const Bitmap* VTCanvas::shownSelectionImage() const { return mDocument->shownSelectionImage(); }
void VTCanvas::startFloating(std::unique_ptr<Bitmap> pixels, const RectF& from) {
  mDocument->startFloating(std::move(pixels), from);
}
void VTCanvas::dropFloatingImage() { mDocument->dropFloatingImage(); }
// The canvas supplies the alpha of mColor here, as it does for drawing and anchoring, so all three
// work with the same value.
void VTCanvas::recordFloating(const QString& name) { mDocument->recordFloating(name, mColor.a); }

// True only when something was placed. False is no failure: callers ignore it and go on when
// nothing floats. It asks for the outline to be kept, because callers such as liftSelection still
// need it afterwards.
bool VTCanvas::anchorFloatingFirst() {
  if (!mSelectionImage || !mSelectionPath || smartFillRunning()) return false;
  placeFloating(true);
  return true;
}

void VTCanvas::applyAdjustments() { recordFloating("Adjust Colours"); }
// Turning the adjustments down still leaves the pixels floating, so the float gets its step here
// unless it already has one.
void VTCanvas::dontApplyAdjustments() {
  if (!floatingRecorded()) recordFloating("Float");
}
void VTCanvas::applyTransform() { recordFloating("Transform"); }
void VTCanvas::dontApplyTransform() {
  if (!floatingRecorded()) recordFloating("Float");
}

void VTCanvas::drawFloatingImage(DrawContext& ctx) const { mDocument->drawFloatingImage(ctx, mColor.a); }

RectF VTCanvas::snappedBounds(const Path& outline) { return Document::snappedBounds(outline); }
RectF VTCanvas::pixelBounds(const Path& outline) { return Document::pixelBounds(outline); }

QString VTCanvas::selectionInfoText(const std::optional<Path>& outline) {
  if (!outline) return {};
  return QString::fromStdString(rectToString(pixelBounds(*outline)));
}

// ---- Select menu ----

void VTCanvas::selectAll() {
  if (refuseWhileSmartFilling()) return;
  anchorFloatingFirst();  // a new selection places what floats
  mPasteIntoSelectionPath.reset();
  // Anchoring does nothing for a floating image that has no outline; this removes such a leftover.
  // It must come after the anchoring, or the floating pixels would be lost instead of placed.
  dropFloatingImage();
  if (!mSelectionMaskClear) clearSelectionMask();
  const SizeF size = imageSize();
  mSelectionPath = Path::rect({0, 0, size.width, size.height});
  restartMarchingAnts();
  update();
}

// The edges are rounded one by one and then cut to the image, so the size follows from them: x
// -3.4 with width 10 gives left 0 and right 7, hence a width of 7. The refusals come before the
// anchoring, so bounds that are turned down leave the selection as it was.
bool VTCanvas::setSelectionBounds(const RectF& bounds) {
  if (refuseWhileSmartFilling()) return false;
  const SizeF size = imageSize();
  const double left = std::max(0.0, std::round(bounds.x)), top = std::max(0.0, std::round(bounds.y));
  const double right = std::min(size.width, std::round(bounds.x + bounds.width));
  const double bottom = std::min(size.height, std::round(bounds.y + bounds.height));
  // Rounding can leave nothing: x 5.1 with width 0.2 puts both edges at 5 and is refused.
  if (!imageLoaded() || !(right > left) || !(bottom > top)) {
    Ui::current().beep();
    return false;
  }
  anchorFloatingFirst();  // a new selection places what floats
  mPasteIntoSelectionPath.reset();
  dropFloatingImage();
  if (!mSelectionMaskClear) clearSelectionMask();
  mSelectionPath = Path::rect({left, top, right - left, bottom - top});
  mPolygonLasso = false;
  restartMarchingAnts();
  showSelectionInfo();
  update();
  return true;
}

// This drops a floating image instead of placing it; callers that want its pixels kept, such as
// selectNoneAction and loadSelection, anchor first.
void VTCanvas::selectNone() {
  if (refuseWhileSmartFilling()) return;
  mPasteIntoSelectionPath.reset();
  if (mSelectionImage) {
    // What the user saw goes from the picture: the history says so.
    dropFloatingImage();
    mDocument->takeSnapshot("Remove Floating");
  }
  mSelectionPath.reset();
  releaseSelectionMask();  // nothing selected needs no mask
  stopMarchingAnts();
  setInfoText({});
  mPolygonLasso = false;
  update();
}

void VTCanvas::selectNoneAction() {
  if (refuseWhileSmartFilling()) return;
  anchorFloatingFirst();  // Select None places what floats, it never drops it
  selectNone();
  Ui::current().playSound("Frog");
}

// The inverse goes through the mask: the outline is drawn into it inverted and the result is
// traced back into a new outline. The mask is secured before anchoring, so a lack of memory
// changes nothing.
void VTCanvas::selectInverse() {
  if (!mSelectionPath) return Ui::current().beep();
  if (refuseWhileSmartFilling() || !ensureSelectionMask()) return;
  anchorFloatingFirst();
  // The clearing has to come first, or it would wipe out what the outline draws into the mask.
  clearSelectionMaskINVERT();
  selectionPathToMaskINVERT();
  mSelectionPath = outlineOfMask(selectionMaskView());
  mPasteIntoSelectionPath.reset();  // it belonged to the paste, not to the new selection
  restartMarchingAnts();
  showSelectionInfo();
  update();
}

void VTCanvas::anchorSelectionAction() {
  if (mSelectionImage) anchorSelection();
  else floatSelection();
  update();
}

// ---- float, anchor, clear ----

void VTCanvas::floatSelection() {
  // Lifting and recording are separate so that transform() can lift without a step and leave the
  // recording to the end of the dialog. The lift may also yield nothing, hence the test before
  // recording.
  liftSelection();
  if (mSelectionImage && !floatingRecorded()) recordFloating("Float");
}

void VTCanvas::liftSelection() {
  if (!mSelectionPath || !bitmap()) return;
  anchorFloatingFirst();  // lifting again takes what is shown, the floating image included
  if (!mDocument->liftOutline()) return Ui::current().beep();
  Ui::current().playSound("Pop");
}

void VTCanvas::anchorSelection() {
  if (!mSelectionPath || !mSelectionImage || refuseWhileSmartFilling()) return;
  // Holding Shift at this moment keeps the outline after the image is placed.
  placeFloating(heldModifiers() & kShiftKey);
  showSelectionInfo();
  Ui::current().playSound("Pop");
}

void VTCanvas::placeFloating(bool keepOutline) {
  mDocument->anchorFloating(keepOutline, mColor.a);
  if (!keepOutline) {
    stopMarchingAnts();
    showSelectionInfo();
  }
  updateOverlay();
}

// The rectangle cleared is the whole picture; the clip to the outline alone decides which pixels
// go.
void VTCanvas::clearSelection(const QString& name) {
  if (!mSelectionPath || !bitmap() || bitmap()->empty()) return;
  auto clear = [&] {
    DrawContext ctx(*bitmap());
    ctx.clipToPath(*mSelectionPath);
    ctx.clearRect({0, 0, double(bitmap()->width()), double(bitmap()->height())});
  };
  // The edit is told only of the area around the outline, not the whole picture. An empty name
  // makes the change without an undo step.
  const QRect reach = enclosingPixels(mSelectionPath->bounds(), 2);
  if (name.isEmpty()) mDocument->editWithoutStep(reach, clear);
  else mDocument->edit(reach, name, clear);
}

}  // namespace vt
