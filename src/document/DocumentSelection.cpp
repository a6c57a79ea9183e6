// The document's selection: the mask's lifecycle (one byte per image pixel,
// 0 = selected, 255 = not, always the size of the current picture) and the
// floating image: starting, dropping, drawing, recording and anchoring it.
#include <cmath>
#include <cstring>
#include <new>

#include "document/Document.h"
#include "platform/DrawContext.h"
#include "platform/Log.h"

namespace vt {

// ---- the mask ----

void Document::createSelectionMask() {
  releaseSelectionMask();
  if (!hasPicture()) return;
  const size_t bytes = size_t(width()) * size_t(height());
  mSelection.maskData.reset(new (std::nothrow) uint8_t[bytes]);
  if (!mSelection.maskData) VT_LOG("createSelectionMask: no memory for %zu bytes", bytes);
  clearSelectionMask();
}

void Document::clearSelectionMask() {
  if (mSelection.maskData) std::memset(mSelection.maskData.get(), 255, size_t(width()) * size_t(height()));
  mSelection.maskClear = true;
}

void Document::clearSelectionMaskINVERT() {
  if (mSelection.maskData) std::memset(mSelection.maskData.get(), 0, size_t(width()) * size_t(height()));
  mSelection.maskClear = true;
}

// The outline is in image coordinates, y down, like the mask rows, so it is
// rasterised as it is; the rasteriser leaves it with the even-odd rule.
void Document::selectionPathToMask() {
  if (!mSelection.maskData || !mSelection.outline || !hasPicture()) return;
  vt::selectionPathToMask(selectionMaskView(), &*mSelection.outline);
}

void Document::selectionPathToMaskINVERT() {
  if (!mSelection.maskData || !mSelection.outline || !hasPicture()) return;
  vt::selectionPathToMaskInvert(selectionMaskView(), &*mSelection.outline);
}

void Document::rebuildSelectionMask(Path* outline) {
  clearSelectionMask();
  if (outline && mSelection.maskData) vt::selectionPathToMask(selectionMaskView(), outline);
}

MaskView Document::selectionMaskView() const {
  if (!mSelection.maskData || !mBitmap) return {};
  return {mSelection.maskData.get(), width(), height()};
}

// ---- the floating image ----

void Document::startFloating(std::unique_ptr<Bitmap> pixels, const RectF& from) {
  dropFloatingImage();
  mSelection.floating = std::move(pixels);
  mSelection.floatingRecorded = false;
  emit floatingChanged(true);
  mSelection.floatingSize = {from.width, from.height};
  VTTransform& t = mSelection.placement;
  t.scale = 1.0f;
  t.rotate = 0.0f;
  t.oldPos = {from.x, from.y};
  t.oldSize = {from.width, from.height};
  t.position = {from.x + from.width * 0.5, from.y + from.height * 0.5};
}

void Document::dropFloatingImage() {
  const bool was = mSelection.floating != nullptr;
  mSelection.floating.reset();
  mSelection.floatingAdjusted.reset();
  mSelection.floatingSize = {};
  mSelection.floatingRecorded = false;
  if (was) emit floatingChanged(false);
}

SizeF Document::selectionImageSize() const {
  const Bitmap* image = mSelection.floating.get();
  if (!image) return {};
  const SizeF pixels{double(image->width()), double(image->height())};
  // The recorded size belongs to the bitmap made for it; any other bitmap
  // stands for its own pixel size.
  const SizeF& s = mSelection.floatingSize;
  const bool recorded = std::ceil(s.width) == pixels.width && std::ceil(s.height) == pixels.height;
  return recorded ? s : pixels;
}

const Bitmap* Document::shownSelectionImage() const {
  return mSelection.floatingAdjusted ? mSelection.floatingAdjusted.get() : mSelection.floating.get();
}

// The image is centred on the floating frame's origin, scaled, and the frame
// is turned and carried to the position; the adjusted version, when there is
// one, covers the same rectangle.
void Document::drawFloatingImage(DrawContext& ctx, float opacity) const {
  const Bitmap* shown = shownSelectionImage();
  if (!shown) return;
  const SizeF size = selectionImageSize();
  const VTTransform& t = mSelection.placement;
  ctx.save();
  ctx.concat(placementMatrix(t));
  ctx.setCompositeOp(CompositeOp::SourceOver);
  ctx.setOpacity(opacity);
  ctx.drawImage(*shown, RectF{0, 0, size.width, size.height}, placementRect(t, size));
  ctx.restore();
}

void Document::recordFloating(const QString& name, float opacity) {
  if (!mSelection.floating || !mSelection.outline || !mBitmap) return;
  const QRect placed = enclosingPixels(mSelection.outline->bounds(), 2);
  takeSnapshotShowing(name, placed, [&](Bitmap& picture) {
    DrawContext ctx(picture);
    ctx.clipToPath(*mSelection.outline);
    if (mSelection.pasteInto) ctx.clipToPath(*mSelection.pasteInto);
    drawFloatingImage(ctx, opacity);
  });
  mSelection.floatingRecorded = true;
}

bool Document::anchorFloating(bool keepOutline, float opacity) {
  if (!mSelection.floating || !mSelection.outline || !mBitmap) return false;
  const QRect placed = enclosingPixels(mSelection.outline->bounds(), 2);
  edit(placed, "Anchor", [&] {
    DrawContext ctx(*mBitmap);
    ctx.clipToPath(*mSelection.outline);
    if (mSelection.pasteInto) ctx.clipToPath(*mSelection.pasteInto);
    drawFloatingImage(ctx, opacity);
  });
  dropFloatingImage();
  if (!keepOutline) {
    mSelection.outline.reset();
    if (!mSelection.maskClear) clearSelectionMask();
  }
  mSelection.pasteInto.reset();
  return true;
}

}  // namespace vt
