// The canvas side of the whole-image geometry: resize, crop to the selection,
// quarter turns and flips. The pure functions of ImageGeometry make the new
// buffer; here it replaces the image and the selection and undo follow it.
#include <algorithm>
#include <cmath>
#include <string>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "document/PictureMemory.h"
#include "platform/Ui.h"
#include "selection/ImageGeometry.h"

namespace vt {
namespace {

// Whole pixels of a requested side (truncated toward zero), held in a range
// where the conversion is defined; NaN counts as no pixels at all.
int64_t wholePixels(double side) {
  if (std::isnan(side)) return 0;
  return static_cast<int64_t>(std::clamp(side, -1e12, 1e12));
}

QString notEnoughMemory(int64_t width, int64_t height) {
  return QString("There is not enough memory for a %1 x %2 image.").arg(width).arg(height);
}

// A brush stroke still being drawn is ended and recorded first; a drag of
// another tool refuses the command.
bool strokeInProgress(VTCanvas& canvas) {
  canvas.finishBrushStroke();
  return canvas.mIsMouseDown || !canvas.mDrawFinishedFlag;
}

bool hasImage(const VTCanvas& canvas) { return canvas.bitmap() && !canvas.bitmap()->empty(); }

// Beeps and answers false, for the refusals that need no explanation.
bool refuseWithBeep() {
  Ui::current().beep();
  return false;
}

// The new buffer drops the outline, and a floating image would vanish with
// it unseen: it is drawn into the picture first, as an undo step of its own.
void anchorFloatingImage(VTCanvas& canvas) {
  canvas.anchorFloatingFirst();
}

// The end every geometry command shares: the new buffer becomes the image,
// the outline and its mask go and one snapshot is taken. The paste-into outline goes with the outline, or a later paste
// would be clipped to a region of the old image.
void install(VTCanvas& canvas, std::unique_ptr<Bitmap> result, const QString& name) {
  canvas.document().edit(QRect(0, 0, result->width(), result->height()), name,
                         [&] { canvas.replaceBitmap(std::move(result)); });
  canvas.releaseSelectionMask();
  canvas.mAuxSelectionPath.reset();
  canvas.mSelectionPath.reset();
  canvas.mPasteIntoSelectionPath.reset();
  canvas.stopMarchingAnts();
  canvas.setInfoText({});  // it showed the bounds of the outline just dropped
}

using PixelRule = std::unique_ptr<Bitmap> (*)(const BitmapView&);

// Quarter turns and flips keep the pixel count, so only memory can fail them.
bool turnOrFlip(VTCanvas& canvas, PixelRule rule, const QString& name) {
  if (canvas.refuseWhileSmartFilling()) return false;
  if (!hasImage(canvas) || strokeInProgress(canvas)) return refuseWithBeep();
  anchorFloatingImage(canvas);
  const Bitmap& old = *canvas.bitmap();
  auto result = rule(old.view());
  if (!result) {
    Ui::current().alert(AlertKind::Critical, "The image cannot be changed.", notEnoughMemory(old.height(), old.width()));
    return false;
  }
  install(canvas, std::move(result), name);
  return true;
}

}  // namespace

bool VTCanvas::setImageSize(SizeF size, bool scale) {
  if (refuseWhileSmartFilling()) return false;
  if (!hasImage(*this) || strokeInProgress(*this)) return refuseWithBeep();
  // Checked here, not left to the allocation: a zero-sized image would lose
  // the picture, and the alert can say why the size is refused.
  const int64_t width = wholePixels(size.width), height = wholePixels(size.height);
  std::string why;
  if (!bitmapSizeAllowed(width, height, &why) || !pictureFits(width, height, document().iccProfile(), &why)) {
    Ui::current().alert(AlertKind::Critical, "The image cannot be resized.", QString::fromStdString(why));
    return false;
  }
  anchorFloatingImage(*this);
  auto result = resizeImage(bitmap()->view(), SizeF{double(width), double(height)}, scale);
  if (!result) {
    Ui::current().alert(AlertKind::Critical, "The image cannot be resized.", notEnoughMemory(width, height));
    return false;
  }
  install(*this, std::move(result), scale ? "Resize Image" : "Resize Canvas");
  return true;
}

bool VTCanvas::cropToSelection() {
  if (refuseWhileSmartFilling()) return false;
  if (!hasImage(*this) || !mSelectionPath || strokeInProgress(*this)) return refuseWithBeep();
  if (!cropRectAllowed(snappedBounds(*mSelectionPath))) return refuseWithBeep();
  // Every pixel the outline touches, as float, copy and the information field
  // count them: a hair of rounding never costs a column.
  const RectF bounds = pixelBounds(*mSelectionPath);
  // An outline may reach far beyond the image; its rectangle is kept whole,
  // so the size it asks for is checked like any other.
  const int64_t width = wholePixels(bounds.width), height = wholePixels(bounds.height);
  std::string why;
  // The cropped picture is kept as every picture is; the old one goes only after.
  if (!bitmapSizeAllowed(width, height, &why) || !pictureFits(width, height, document().iccProfile(), &why)) {
    Ui::current().alert(AlertKind::Critical, "The image cannot be cropped.", QString::fromStdString(why));
    return false;
  }
  anchorFloatingImage(*this);  // the bounds were taken before: anchoring may drop the outline
  auto result = cropToRect(bitmap()->view(), bounds);
  if (!result) {
    Ui::current().alert(AlertKind::Critical, "The image cannot be cropped.", notEnoughMemory(width, height));
    return false;
  }
  install(*this, std::move(result), "Crop");
  return true;
}

bool VTCanvas::rotateCW() { return turnOrFlip(*this, vt::rotateCW, "Rotate 90\u00B0 Right"); }
bool VTCanvas::rotateCCW() { return turnOrFlip(*this, vt::rotateCCW, "Rotate 90\u00B0 Left"); }
bool VTCanvas::flipV() { return turnOrFlip(*this, flipVertical, "Flip Vertical"); }
bool VTCanvas::flipH() { return turnOrFlip(*this, flipHorizontal, "Flip Horizontal"); }

}  // namespace vt
