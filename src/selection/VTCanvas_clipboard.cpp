// The Edit menu's clipboard commands: copy, cut, paste, paste into, delete.
// A copy is exactly what anchoring would put into the outline's bounding
// rectangle, on a transparent background; a paste becomes a floating
// selection that enters the image only when it is anchored.
#include <cmath>
#include <string>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "document/PictureMemory.h"
#include "platform/DrawContext.h"
#include "platform/Ui.h"
#include "selection/Clipboard.h"

namespace vt {
namespace {

bool hasImage(const VTCanvas& canvas) { return canvas.bitmap() && !canvas.bitmap()->empty(); }

// The floating selection as anchoring would draw it, inside the whole pixels
// that cover the outline's bounding rectangle b.
std::unique_ptr<Bitmap> renderSelection(const VTCanvas& canvas) {
  const RectF b = VTCanvas::pixelBounds(*canvas.mSelectionPath);
  const double w = b.width, h = b.height;
  if (!(w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide)) return nullptr;
  auto picture = Bitmap::create(int(w), int(h));
  if (!picture) return nullptr;
  DrawContext ctx(*picture);
  ctx.translate(-b.x, -b.y);
  ctx.clipToPath(*canvas.mSelectionPath);
  canvas.drawFloatingImage(ctx);
  return picture;
}

// False when nothing reached the clipboard (no memory, nothing to float).
bool copyToClipboard(VTCanvas& canvas) {
  if (!hasImage(canvas)) return false;
  if (!canvas.mSelectionPath) {
    auto lock = canvas.lockBuffer();  // the brush's draw thread may be stamping
    return clipboard::putPicture(canvas.bitmap()->clone(), canvas.document().iccProfile());
  }
  if (!canvas.mSelectionImage) canvas.liftSelection();  // stays floating after the copy; not a change
  if (!canvas.mSelectionImage) return false;
  canvas.update();
  return clipboard::putPicture(renderSelection(canvas), canvas.document().iccProfile());
}

// The clipboard's picture as the new floating selection, its outline the
// picture's rectangle at the top-left corner, or centred on the current
// outline for a paste into, which keeps that outline as its clip.
void pastePicture(VTCanvas& canvas, bool into) {
  if (canvas.refuseWhileSmartFilling()) return;
  if (!hasImage(canvas) || (into && !canvas.mSelectionPath)) return Ui::current().beep();
  // Decoded before anything changes: a picture that cannot be read leaves
  // the selection as it was.
  auto picture = clipboard::clipboardPicture(canvas.document().iccProfile());
  if (!picture) return Ui::current().beep();
  // The pasted pixels float over the picture, and its outline gets a mask
  // (in place of the one there is, if any).
  const uint64_t need = picture_memory::floatingNeed(picture->width(), picture->height()) +
                        (canvas.mSelectionMaskData ? 0
                                                   : picture_memory::selectionMaskNeed(canvas.document().width(),
                                                                                       canvas.document().height()));
  if (std::string why; !picture_memory::fits(need, picture->width(), picture->height(), &why)) {
    Ui::current().alert(AlertKind::Critical, "The picture cannot be pasted.", QString::fromStdString(why));
    return;
  }
  canvas.anchorFloatingFirst();  // the paste replaces the floating image: place it first
  // A plain paste is clipped by nothing: an earlier paste into's region goes.
  if (into) canvas.mPasteIntoSelectionPath = *canvas.mSelectionPath;
  else canvas.mPasteIntoSelectionPath.reset();

  canvas.releaseSelectionMask();
  canvas.mSelectionPath.reset();
  canvas.stopMarchingAnts();
  canvas.dropFloatingImage();

  const float w = float(picture->width()), h = float(picture->height());
  Path outline = Path::rect({0, 0, w, h});
  if (into) {
    const RectF pb = canvas.mPasteIntoSelectionPath->bounds();
    const float dx = float(pb.x) + float(pb.width) * 0.5f - w * 0.5f;
    const float dy = float(pb.y) + float(pb.height) * 0.5f - h * 0.5f;
    outline.transform(agg::trans_affine_translation(dx, dy));
  }
  canvas.mSelectionPath = std::move(outline);
  canvas.rebuildSelectionMask(&*canvas.mSelectionPath);
  canvas.restartMarchingAnts();
  canvas.startFloating(std::move(picture), canvas.mSelectionPath->bounds());
  canvas.recordFloating(into ? "Paste Into" : "Paste");
  canvas.update();
}

}  // namespace

void VTCanvas::copy() {
  if (!copyToClipboard(*this)) Ui::current().beep();
}

void VTCanvas::cut() {
  if (refuseWhileSmartFilling()) return;
  if (!mSelectionPath) return Ui::current().beep();
  // Pixels are cleared only once they are safely on the clipboard.
  if (!copyToClipboard(*this)) return Ui::current().beep();
  clearSelection("Cut");
  dropFloatingImage();  // it is on the clipboard, and no longer in the picture
  selectNone();
}

void VTCanvas::deleteSelection() {
  if (refuseWhileSmartFilling()) return;
  if (!mSelectionPath) return Ui::current().beep();
  clearSelection("Delete");
}

void VTCanvas::paste() { pastePicture(*this, false); }

void VTCanvas::pasteInto() { pastePicture(*this, true); }

}  // namespace vt
