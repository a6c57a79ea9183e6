// The document's selection: the mask's lifecycle (one byte per image pixel,
// 0 = selected, 255 = not, always the size of the current picture) and the
// floating image: lifting, starting, dropping, drawing, recording and
// anchoring it.
#include <cmath>
#include <cstring>
#include <new>

#include "document/Document.h"
#include "platform/DrawContext.h"
#include "platform/Log.h"

namespace vt {
namespace {

// Bounds computed through a rotation land a hair beside whole pixels; such a
// hair must not widen the info text by a pixel.
double snapToWhole(double v) {
  const double whole = std::round(v);
  return std::fabs(v - whole) < 1e-6 ? whole : v;
}

// The pixels of rectangle r of the canvas, copied (not blended) into a bitmap
// of the whole pixels that cover r; transparent where r leaves the canvas.
// Null when r is empty or too large for memory.
std::unique_ptr<Bitmap> liftPixels(const Bitmap& canvas, const RectF& r) {
  const double w = std::ceil(r.width), h = std::ceil(r.height);
  if (!(w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide)) return nullptr;
  auto lifted = Bitmap::create(int(w), int(h));
  if (!lifted) return nullptr;
  DrawContext ctx(*lifted);
  ctx.setCompositeOp(CompositeOp::Copy);
  ctx.drawImage(canvas, r, RectF{0, 0, r.width, r.height});
  return lifted;
}

}  // namespace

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

// A selection made gets its mask here, and nothing selected needs none.
void Document::rebuildSelectionMask(Path* outline) {
  if (!outline) return releaseSelectionMask();
  if (!mSelection.maskData) createSelectionMask();
  clearSelectionMask();
  if (mSelection.maskData) vt::selectionPathToMask(selectionMaskView(), outline);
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

RectF Document::snappedBounds(const Path& outline) {
  const RectF b = outline.bounds();
  const double left = snapToWhole(b.minX()), top = snapToWhole(b.minY());
  return {left, top, snapToWhole(b.maxX()) - left, snapToWhole(b.maxY()) - top};
}

RectF Document::pixelBounds(const Path& outline) {
  const RectF b = snappedBounds(outline);
  const double left = std::floor(b.minX()), top = std::floor(b.minY());
  const double right = std::ceil(b.maxX()), bottom = std::ceil(b.maxY());
  return {left, top, right - left, bottom - top};
}

// The pixels the outline touches, unresampled: anchored where they were
// lifted they land on themselves.
bool Document::liftOutline() {
  if (!mSelection.outline || !mBitmap) return false;
  const RectF bounds = pixelBounds(*mSelection.outline);
  // Made before anything is dropped: a refusal leaves a floating image as it was.
  std::unique_ptr<Bitmap> lifted;
  {
    auto lock = lockBuffer();  // the brush's draw thread may be stamping
    lifted = liftPixels(*mBitmap, bounds);
  }
  if (!lifted) return false;
  startFloating(std::move(lifted), bounds);
  return true;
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
    releaseSelectionMask();
  }
  mSelection.pasteInto.reset();
  return true;
}

}  // namespace vt
