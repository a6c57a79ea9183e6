// Press, drag and release of the ten tools: the mouse-down dispatch with its
// modifier keys, growing, combining and moving selections, the pencil and
// eraser strokes written at release, the clone dab and the eyedropper.
#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSlider>
#include <cmath>
#include <memory>
#include <new>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "input/ToolIntent.h"
#include "platform/DrawContext.h"
#include "platform/Keyboard.h"
#include "platform/Log.h"
#include "platform/PolygonClipper.h"
#include "platform/Ui.h"
#include "selection/FloodFill.h"
#include "selection/MagicWand.h"

namespace vt {

namespace {

// The tolerance slider's value when the window has none (its starting value).
constexpr double kDefaultTolerance = 10.0;

bool isValidTool(int tool) { return tool >= ShapeSelection && tool <= CloneStamp; }

// The tools whose drawn points become the outline.
bool isSelectionOutlineTool(int tool) { return tool == ShapeSelection || tool == Lasso; }

bool insideImage(const Bitmap* bitmap, PointF p) {
  return bitmap && RectF{0, 0, double(bitmap->width()), double(bitmap->height())}.contains(p);
}

double toleranceOf(const VTCanvas& c) {
  const QSlider* slider = c.controls().toleranceSlider;
  return slider ? slider->value() : kDefaultTolerance;
}

QRect widgetRect(const VTCanvas& c, const RectF& r) { return c.widgetRectOf(r); }

// The enclosing scroll view follows a drag that leaves the visible area.
void autoscroll(VTCanvas& c, PointF p) {
  if (QScrollArea* area = c.scrollArea()) {
    const double z = c.screenScale();
    area->ensureVisible(int(p.x * z), int(p.y * z), 1, 1);
  }
}

// ---- selections ----

// Starts moving the selection under the pointer; with Command its pixels
// float first (a copy), with Command and Shift the source is cleared (a cut).
// The picture before a cut becomes an undo step of its own, so that the hole
// can be undone even when the floating pixels are dropped unseen (Escape, a
// press elsewhere). Nothing is cleared when the pixels could not float.
void grabSelection(VTCanvas& c, PointF p, const ToolIntent& intent) {
  c.mPt1 = p;
  c.mMove = true;
  if (!intent.copyMove) return;
  c.liftSelection();
  if (!c.mSelectionImage) return;
  const bool cut = intent.cutMove;
  // The hole and the floating pixels over it are one step: undo brings back
  // the picture as it was before the press.
  if (cut) c.clearSelection({});
  c.recordFloating(cut ? "Cut and Move" : "Copy and Move");
}

bool pressIsInsideSelection(const VTCanvas& c, PointF p) { return c.mSelectionPath && c.mSelectionPath->contains(p); }

// The selection moves by whole pixels, so that the floating pixels are shown
// and anchored unresampled where the user sees them; mPt1 keeps the rest of
// the pointer's way for the next drag.
void moveSelection(VTCanvas& c, PointF p) {
  const PointF d{std::round(p.x - c.mPt1.x), std::round(p.y - c.mPt1.y)};
  if (d.x == 0 && d.y == 0) return;
  c.mSelectionPath->transform(agg::trans_affine_translation(d.x, d.y));
  c.mTransformRecord.position.x += d.x;
  c.mTransformRecord.position.y += d.y;
  c.updateOverlay();  // the outline and the floating pixels are drawn over the image
  c.mPt1 = {c.mPt1.x + d.x, c.mPt1.y + d.y};
}

// A release that leaves no usable selection: no outline, a clean mask, a croak.
void dropSelectionWithFrog(VTCanvas& c) {
  c.mSelectionPath.reset();
  c.releaseSelectionMask();
  Ui::current().playSound("Frog");
}

void rebuildMaskFromOutline(VTCanvas& c) { c.rebuildSelectionMask(c.mSelectionPath ? &*c.mSelectionPath : nullptr); }

// A press that starts a new selection ends what belonged to the old one: the
// floating pixels (unseen) and the region a paste into was clipped to.
void startNewSelection(VTCanvas& c) {
  c.anchorFloatingFirst();
  c.dropFloatingImage();
  c.mPasteIntoSelectionPath.reset();
}

// Whether a MagicWand press moves the selection rather than selecting: inside
// it, unless Shift or Option (without Command) sets it aside to combine.
bool wandPressGrabs(const VTCanvas& c, PointF p, const ToolIntent& intent) {
  const bool combines = intent.combine != Combine::Replace && !intent.copyMove;
  return pressIsInsideSelection(c, p) && !combines;
}

// ---- press, per tool ----

void pressShapeSelection(VTCanvas& c, PointF p, const ToolIntent& intent) {
  if (pressIsInsideSelection(c, p)) return grabSelection(c, p, intent);
  startNewSelection(c);
  c.mSelectionPath.reset();
  c.mPt1 = c.mPt2 = VTCanvas::pixelCorner(p);
  c.mMove = false;
  c.mPolygonLasso = false;
}

void pressLasso(VTCanvas& c, PointF p, const ToolIntent& intent) {
  if (c.mSelectionPath) {
    // The next vertex, which lies on the outline and so counts as inside it.
    const PointF vertex = VTCanvas::pixelCorner(p);
    if (c.mPolygonLasso) c.mSelectionPath->lineTo(vertex);
    if (c.mSelectionPath->contains(c.mPolygonLasso ? vertex : p)) return grabSelection(c, p, intent);
  }
  startNewSelection(c);
  c.mSelectionPath.reset();
  if (!c.mSelectionMaskClear) c.clearSelectionMask();
  Path outline;
  outline.moveTo(VTCanvas::pixelCorner(p));
  c.mPolygonLasso = intent.polygon;
  // The polygon's second vertex floats with the pointer until the next press.
  if (c.mPolygonLasso) outline.lineTo(VTCanvas::pixelCorner(p));
  c.mSelectionPath = std::move(outline);
  c.mMove = false;
}

void pressMagicWand(VTCanvas& c, PointF p, const ToolIntent& intent) {
  if (pressIsInsideSelection(c, p)) return grabSelection(c, p, intent);
  c.mPolygonLasso = false;
  startNewSelection(c);
  c.mMove = false;
  Bitmap* bitmap = c.bitmap();
  if (!bitmap || !c.mSelectionMaskData) return;
  // Shift grows the selection on screen, which the press set aside: the mask
  // is made from that outline, whatever a difference, a move or a smart fill
  // left in it since the last wand.
  const bool adding = intent.combine == Combine::Add;
  if (adding && c.mAuxSelectionPath) c.rebuildSelectionMask(&*c.mAuxSelectionPath);
  else if (adding) c.clearSelectionMask();
  const MaskView mask = c.selectionMaskView();
  bool maskClear = c.mSelectionMaskClear;
  Path outline;
  {
    auto lock = c.lockBuffer();
    outline = selectByColor(bitmap->view(), mask, maskClear, p, toleranceOf(c), adding);
  }
  c.mSelectionMaskClear = maskClear;
  c.mSelectionPath = std::move(outline);
}

void pressPencil(VTCanvas& c, PointF p, const ToolIntent& intent) {
  c.mPt1 = c.mPt2 = p;
  c.mPencilPath.reset();
  if (intent.straightLine) return;  // a straight line from here to the release
  Path stroke;
  stroke.setLineWidth(c.mSize);
  stroke.setLineJoin(LineJoin::Round);
  stroke.setLineCap(LineCap::Round);
  stroke.moveTo(p);
  c.mPencilPath = std::move(stroke);
}

void pressFloodFill(VTCanvas& c, PointF p) {
  Bitmap* bitmap = c.bitmap();
  if (!insideImage(bitmap, p)) return;
  const uint8_t* mask = nullptr;
  if (c.mSelectionPath) {
    // Without its mask the fill would spill over the whole region: refused.
    if (!c.ensureSelectionMask()) return;
    rebuildMaskFromOutline(c);  // the fill stays inside the selection
    mask = c.mSelectionMaskData.get();
  }
  FillResult result = FillResult::SameColor;
  // The fill may reach any pixel of the picture (or of the selection).
  const QRect reach = c.mSelectionPath ? enclosingPixels(c.mSelectionPath->bounds(), 2) : c.document().bounds();
  c.document().edit(reach, "Fill", [&] {
    result = floodFillScanlineStackFast(bitmap->view(), mask, p, c.mColor, toleranceOf(c));
  });
  if (result == FillResult::SameColor) Ui::current().beep();
}

// The pixel's colour with its alpha, its colour taken out of the premultiplication.
Color colorOfPixel(const Bitmap& bitmap, int x, int y) {
  const uint8_t* px = bitmap.pixel(x, y);
  const double a = px[0] / 255.0;
  if (px[0] == 0) return {0, 0, 0, 0};
  auto component = [&](uint8_t v) { return std::min(1.0, v / 255.0 / a); };
  return {component(px[1]), component(px[2]), component(px[3]), a};
}

void showColorInWell(QAbstractButton* well, const Color& color) {
  if (!well) return;
  QPixmap swatch(24, 16);
  swatch.fill(QColor::fromRgbF(float(color.r), float(color.g), float(color.b), float(color.a)));
  well->setIcon(QIcon(swatch));
  well->setIconSize(swatch.size());
}

void pickColor(VTCanvas& c, PointF p) {
  const Bitmap* bitmap = c.bitmap();
  if (!insideImage(bitmap, p)) return;
  Color picked;
  {
    auto lock = c.lockBuffer();
    picked = colorOfPixel(*bitmap, int(p.x), int(p.y));
  }
  c.mColor = picked;
  showColorInWell(c.controls().colorWell, picked);
}

void pressText(VTCanvas& c, PointF p, const ToolIntent& intent) {
  if (pressIsInsideSelection(c, p)) return grabSelection(c, p, intent);
  c.runTextPanel(p);  // modal: the press waits until the panel is closed
  // The panel took the button's release; the press ends here, as a release would.
  c.mIsMouseDown = false;
  c.showSelectionInfo();
}

void pressCloneStamp(VTCanvas& c, PointF p, const ToolIntent& intent) {
  c.updateOverlay(c.mCloneMarkerShown);
  if (intent.setSource) {
    c.mCloneStampRefPt = p;  // the source point
    c.mCloneSourceSet = true;
    emit c.cloneSourceSet();
  } else {
    c.mPt1 = c.mPt2 = p;
    c.mCloneLastDab = p;
    c.mCloneDabbed = false;
  }
  c.updateOverlay(c.cloneMarkerRect());
}

// ---- drag, per tool ----

void dragPencil(VTCanvas& c, PointF p) {
  if (!c.mPencilPath) return c.updateOverlay();  // the straight-line preview: no pixel changed
  c.mPencilPath->lineTo(p);
  const double reach = int(c.mSize * 0.5 + 1);
  const RectF r{std::min(c.mPt1.x, p.x) - reach, std::min(c.mPt1.y, p.y) - reach,
                std::fabs(p.x - c.mPt1.x) + 2 * reach, std::fabs(p.y - c.mPt1.y) + 2 * reach};
  c.update(widgetRect(c, r));
  c.mPt1 = p;
}

// Dabs along the way from the last one to p, a quarter of the size apart,
// as the brush lays its stamps: a quick drag gives a stroke, not beads. Each
// dab is the circle of diameter mSize that receives the image drawn at the
// offset the press fixed, so it copies from the source point as the pointer
// moves. The source is read as it is now, so earlier dabs of the same drag
// can be cloned again.
void cloneDab(VTCanvas& c, PointF p) {
  Bitmap* bitmap = c.bitmap();
  if (!bitmap) return;
  const double s = c.mSize;
  const PointF from = c.mCloneLastDab;
  const double spacing = std::max(1.0, s / 4);
  const int steps = std::max(1, int(std::ceil(std::hypot(p.x - from.x, p.y - from.y) / spacing)));
  Path dabs;
  dabs.setWindingRule(WindingRule::NonZero);  // overlapping dabs stay covered
  for (int i = c.mCloneDabbed ? 1 : 0; i <= steps; ++i) {
    const double t = double(i) / steps;
    const PointF at{from.x + (p.x - from.x) * t, from.y + (p.y - from.y) * t};
    dabs.appendOval({at.x - s / 2, at.y - s / 2, s, s});
  }
  c.mCloneLastDab = p;
  c.mCloneDabbed = true;
  const double w = bitmap->width(), h = bitmap->height();
  const RectF b = dabs.bounds();
  // Every dab marks the picture changed; the release records the drag's step.
  c.document().editWithoutStep(enclosingPixels({b.x - s / 2, b.y - s / 2, b.width + s, b.height + s}, 1), [&] {
    DrawContext ctx(*bitmap);
    ctx.clipToPath(dabs);
    if (c.mSelectionPath) ctx.clipToPath(*c.mSelectionPath);
    ctx.setOpacity(c.mColor.a);
    const PointF offset{c.mPt1.x - c.mCloneStampRefPt.x, c.mPt1.y - c.mCloneStampRefPt.y};
    ctx.drawImage(bitmap->view(), {0, 0, w, h}, {offset.x, offset.y, w, h});
  });
  // The source marker follows the pointer.
  c.updateOverlay(c.mCloneMarkerShown);
  c.updateOverlay(c.cloneMarkerRect());
}

// ---- release ----

// The new outline joins the old one (Shift) or is taken away from it (Option),
// as the keys say now; with neither held the choice made at the press stands,
// so letting go of the key a moment early does not lose the old selection.
void combineWithOldSelection(VTCanvas& c, int pressChoice) {
  const int modifiers = heldModifiers();
  const int choice = (modifiers & kShiftKey) ? kShiftKey : (modifiers & kOptionKey) ? kOptionKey : pressChoice;
  const Path fresh = c.mSelectionPath ? *c.mSelectionPath : Path();
  Path result = choice == kShiftKey ? PolygonClipper::unionOf(fresh, *c.mAuxSelectionPath)
                                    : PolygonClipper::differenceOf(*c.mAuxSelectionPath, fresh);
  if (result.isEmpty()) c.mSelectionPath.reset();
  else c.mSelectionPath = std::move(result);
}

void releaseShapeSelection(VTCanvas& c) {
  VT_LOG("%f  %f", c.mPt1.x, c.mPt1.y);
  VT_LOG("%f  %f", c.mPt2.x, c.mPt2.y);
  if (c.mPt1 == c.mPt2) dropSelectionWithFrog(c);  // a click without a drag
  rebuildMaskFromOutline(c);
}

void releaseLasso(VTCanvas& c) {
  if (c.mSelectionPath) {
    c.mSelectionPath->close();
    VT_LOG("%i", c.mSelectionPath->elementCount());
  }
  // The move, at most one line and the close enclose nothing.
  if (!c.mSelectionPath || c.mSelectionPath->elementCount() <= 3) dropSelectionWithFrog(c);
  rebuildMaskFromOutline(c);
}

// The stroke as it was drawn, or the straight line of a Shift press.
Path pencilStroke(const VTCanvas& c) {
  if (c.mPencilPath) return *c.mPencilPath;
  Path line;
  line.setLineWidth(c.mSize);
  line.setLineJoin(LineJoin::Round);
  line.setLineCap(LineCap::Round);
  line.moveTo(c.mPt1);
  line.lineTo(c.mPt2);
  return line;
}

// The pixels a stroke can touch: its outline's bounds grown by half its width.
RectF strokeReach(const Path& stroke, const Bitmap& bitmap) {
  const RectF b = stroke.bounds();
  const double grow = stroke.lineWidth() / 2 + 2;
  const RectF grown{b.x - grow, b.y - grow, b.width + 2 * grow, b.height + 2 * grow};
  return grown.intersected({0, 0, double(bitmap.width()), double(bitmap.height())});
}

// The eraser's band becomes transparent through an 8-bit mask of the stroke:
// 0 under the stroke lets the clearing through, 255 keeps the pixel.
void eraseStroke(Bitmap& bitmap, DrawContext& canvas, const Path& stroke) {
  const int w = bitmap.width(), h = bitmap.height();
  std::unique_ptr<uint8_t[]> mask(new (std::nothrow) uint8_t[size_t(w) * size_t(h)]);
  if (!mask) return Ui::current().beep();
  std::fill_n(mask.get(), size_t(w) * size_t(h), uint8_t(255));
  {
    DrawContext gray(mask.get(), w, h);
    gray.strokePath(stroke, Color::black());
  }
  canvas.clipToMask(mask.get(), w, h, w, {0, 0, double(w), double(h)}, MaskSense::Inverted);
  const RectF reach = strokeReach(stroke, bitmap);
  if (!reach.isEmpty()) canvas.clearRect(reach);
}

void renderPencilOrEraser(VTCanvas& c) {
  Bitmap* bitmap = c.bitmap();
  if (!bitmap || bitmap->empty()) return;
  const Path stroke = pencilStroke(c);
  const RectF reach = strokeReach(stroke, *bitmap);
  c.document().edit(enclosingPixels(reach, 1), c.mTool == Pencil ? "Pencil" : "Eraser", [&] {
    DrawContext ctx(*bitmap);
    if (c.mSelectionPath) ctx.clipToPath(*c.mSelectionPath);  // only inside the selection
    if (c.mTool == Pencil) ctx.strokePath(stroke, c.mColor);
    else eraseStroke(*bitmap, ctx, stroke);
  });
  c.mPencilPath.reset();
}

}  // namespace

// ---- the widget's events ----

// The widget pixels that show a canvas rectangle, rounded outwards.
QRect VTCanvas::widgetRectOf(const RectF& r) const {
  const double z = screenScale();
  const int left = int(std::floor(r.x * z)) - 1, top = int(std::floor(r.y * z)) - 1;
  const int right = int(std::ceil(r.maxX() * z)) + 1, bottom = int(std::ceil(r.maxY() * z)) + 1;
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

void VTCanvas::mousePressEvent(QMouseEvent* event) {
  if (startPan(event)) return;
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);  // the canvas keys work after a click
  const QPointF p = event->position() / screenScale();
  mouseDown({p.x(), p.y()});
}

void VTCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (continuePan(event)) return;
  const QPointF q = event->position() / screenScale();
  const PointF p{q.x(), q.y()};
  moveSizeOutline(p);
  if (mBrush.active) publishPointer(p);
  if (event->buttons() & Qt::LeftButton) return mouseDragged(p);
  // The open polygon's rubber-band edge follows the pointer.
  if (mTool == Lasso && mPolygonLasso && !mIsMouseDown && mSelectionPath) {
    mSelectionPath->setLastPoint(pixelCorner(p));
    updateOverlay();
  }
}

void VTCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (endPan(event)) return;
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const QPointF q = event->position() / screenScale();
  const PointF p{q.x(), q.y()};
  if (mBrush.active) publishPointer(p);
  mouseUp(p);
}

// ---- press ----

// Snapshots being written never hold input up: the writer works from its own
// copy, and a new snapshot queues behind it.
void VTCanvas::mouseDown(PointF p) {
  Ui& ui = Ui::current();
  if (!isValidTool(mTool)) return ui.beep();
  // Refusals change nothing, not even the selection a combination would set aside.
  if (smartFillRunning() && mTool != Eyedropper) return ui.beep();
  // A quick press after a brush stroke waits for that stroke's last segments
  // and its snapshot rather than being lost.
  if (mTool == Brush || mTool == Lasso) finishBrushStroke();
  if ((mTool == Brush || mTool == Lasso) && !mDrawFinishedFlag) return ui.beep();
  takeFirstSnapshotIfPending();  // the opened picture goes into the history unchanged
  // A press outside a floating image places it first; the eyedropper only looks.
  if (mSelectionImage && mTool != Eyedropper && !pressIsInsideSelection(*this, p)) anchorFloatingFirst();
  // The keys and the options bar become this press's intent, once.
  const int modifiers = heldModifiers();
  mPressChoices = toolChoices();
  mIntent = intentOf(mTool, modifiers, mPressChoices);
  const ToolIntent& intent = mIntent;
  // A wand that cannot have its mask selects nothing, and changes nothing.
  if (mTool == MagicWand && !wandPressGrabs(*this, p, intent) && !ensureSelectionMask()) return;

  mIsMouseDown = true;
  stopMarchingAnts();
  mAuxSelectionPath.reset();

  // Shift or Option keeps the old outline aside to be combined with the new
  // one at the release. A Command press inside the selection grabs it instead:
  // Command-Shift there is a cut-and-move, not a union.
  mCombineMode = 0;
  const bool combines = mTool == ShapeSelection || mTool == MagicWand || (mTool == Lasso && !mPolygonLasso);
  const bool commandGrab = intent.copyMove && pressIsInsideSelection(*this, p);
  if (combines && intent.combine != Combine::Replace && mSelectionPath && !commandGrab) {
    mAuxSelectionPath = std::move(mSelectionPath);
    mSelectionPath = Path();
    mCombineMode = intent.combine == Combine::Add ? kShiftKey : kOptionKey;
  }

  switch (mTool) {
    case ShapeSelection: return pressShapeSelection(*this, p, intent);
    case Lasso: return pressLasso(*this, p, intent);
    case MagicWand: return pressMagicWand(*this, p, intent);
    case Brush: return startBrushStroke(p, modifiers);
    case Pencil:
    case Eraser: return pressPencil(*this, p, intent);
    case FloodFill: return pressFloodFill(*this, p);
    case Eyedropper: return pickColor(*this, p);
    case Text: return pressText(*this, p, intent);
    case CloneStamp: return pressCloneStamp(*this, p, intent);
  }
}

// ---- drag ----

void VTCanvas::mouseDragged(PointF p) {
  if (!mIsMouseDown) return;  // the press was refused
  if (mTool == ShapeSelection || mTool == Lasso || mTool == Eyedropper) autoscroll(*this, p);
  mPt2 = isSelectionOutlineTool(mTool) && !mMove ? pixelCorner(p) : p;
  switch (mTool) {
    case ShapeSelection:
      if (mMove) moveSelection(*this, p);
      else updateOverlay();  // the rubber band is rebuilt from mPt1 and mPt2 as it is drawn
      break;
    case Lasso:
      if (mMove) {
        moveSelection(*this, p);
      } else if (!mPolygonLasso && mSelectionPath) {
        mSelectionPath->lineTo(mPt2);
        updateOverlay();
      }
      break;
    case MagicWand:
    case Text:
      if (mMove) moveSelection(*this, p);
      break;
    case Pencil:
    case Eraser: dragPencil(*this, p); break;
    case Eyedropper: pickColor(*this, p); break;
    case CloneStamp: cloneDab(*this, p); break;
    default: break;  // the brush queues the pointer from the mouse events
  }
  showSelectionInfo();
}

// ---- the size outline ----

bool VTCanvas::showsSizeOutline() const {
  const bool paints = mTool == Brush || mTool == Pencil || mTool == Eraser || mTool == CloneStamp;
  // During a brush stroke the display keeps what the screen showed where the
  // picture is transparent: an outline drawn there would leave a trail.
  return paints && mSizeOutlineAt && !brushStrokeRendering() && !mPanning;
}

QRect VTCanvas::sizeOutlineRect() const {
  if (!showsSizeOutline()) return {};
  const double z = screenScale();
  const double radius = std::max(1.0, mSize * z / 2);
  const QPointF c(mSizeOutlineAt->x * z, mSizeOutlineAt->y * z);
  return QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius).toAlignedRect().adjusted(-3, -3, 3, 3);
}

void VTCanvas::moveSizeOutline(std::optional<PointF> at) {
  const QRect before = sizeOutlineRect();
  mSizeOutlineAt = at;
  const QRect after = sizeOutlineRect();
  if (before != after) {
    if (!before.isNull()) updateOverlay(before);
    if (!after.isNull()) updateOverlay(after);
  }
}

void VTCanvas::leaveEvent(QEvent* event) {
  moveSizeOutline(std::nullopt);
  QWidget::leaveEvent(event);
}

// ---- release ----

void VTCanvas::mouseUp(PointF p) {
  if (!mIsMouseDown) return;  // the press was refused
  mIsMouseDown = false;
  if (mBrush.active) endPointQueue();  // the release's own point is queued already
  mPt2 = isSelectionOutlineTool(mTool) && !mMove ? pixelCorner(p) : p;

  // The rubber band ends where the button went up, even when no redraw
  // has rebuilt it since the last drag.
  if (mTool == ShapeSelection && !mMove) {
    Path outline = shapeOutline(mPt1, mPt2, shapeModifiers());
    outline.setLineWidth(1.0 / screenScale());
    mSelectionPath = std::move(outline);
  }
  if (mAuxSelectionPath && !mPolygonLasso) combineWithOldSelection(*this, mCombineMode);
  mAuxSelectionPath.reset();
  mCombineMode = 0;

  switch (mTool) {
    case ShapeSelection:
      if (!mMove) releaseShapeSelection(*this);
      break;
    case Lasso:
      if (!mMove && !mPolygonLasso) releaseLasso(*this);
      break;
    case Pencil:
    case Eraser: renderPencilOrEraser(*this); break;
    case CloneStamp:
      // The dabs are in the picture already; an Option release keeps them
      // out of the history (they still count as unsaved).
      if (!(heldModifiers() & kOptionKey) && !mIntent.setSource) mDocument->edit({}, "Clone Stamp", [] {});
      break;
    default: break;
  }

  if (mSelectionPath) restartMarchingAnts();
  mMove = false;
  showSelectionInfo();
  update();
  tellOfFailedSnapshot();  // held back while the button was down
}

}  // namespace vt
