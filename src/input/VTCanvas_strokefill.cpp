// The Edit menu's commands that paint with the selection outline: stroke it,
// fill it, or hand it to the smart fill window.
#include <cmath>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "platform/DrawContext.h"
#include "platform/Ui.h"
#include "smartfill/VTSmartFill.h"

namespace vt {

namespace {

// What all three need: an outline to paint with and pixels to paint on. A
// brush stroke still being drawn is ended (and recorded) first.
bool canPaintWithOutline(VTCanvas& canvas) {
  canvas.finishBrushStroke();
  return canvas.mSelectionPath && canvas.bitmap() && !canvas.bitmap()->empty() && canvas.mDrawFinishedFlag;
}

}  // namespace

bool VTCanvas::refuseWhileSmartFilling() {
  if (!smartFillRunning()) return false;
  Ui::current().beep();
  return true;
}

// The outline and a y-down context put every pixel where flipping the outline
// into a y-up context and back would, so the outline itself is left as it is
// apart from its display settings.
void VTCanvas::stroke() {
  if (!canPaintWithOutline(*this)) return Ui::current().beep();
  if (refuseWhileSmartFilling()) return;
  Path band = *mSelectionPath;
  band.setLineWidth(mSize);
  band.setDash({}, 0);  // solid; join and cap stay the outline's own
  mDocument->edit(enclosingPixels(band.bounds(), mSize / 2.0 + 2), "Stroke", [&] {
    DrawContext ctx(*bitmap());
    ctx.setCompositeOp(CompositeOp::SourceOver);
    ctx.strokePath(band, mColor);
  });

  // The marching ants' settings, which their drawing sets anew each time.
  const double z = screenScale();
  mSelectionPath->setLineWidth(std::trunc(mSelectionPath->lineWidth()));
  mSelectionPath->setDash({5 / z, 5 / z}, mSelectionPhase / z);
  updateOverlay();
}

void VTCanvas::fill() {
  if (!canPaintWithOutline(*this)) return Ui::current().beep();
  if (refuseWhileSmartFilling()) return;
  mSelectionPath->setWindingRule(WindingRule::EvenOdd);  // overlaps become holes, and stay so
  mDocument->edit(enclosingPixels(mSelectionPath->bounds(), 2), "Fill", [&] {
    DrawContext ctx(*bitmap());
    ctx.setCompositeOp(CompositeOp::SourceOver);
    ctx.fillPath(*mSelectionPath, mColor);
  });
}

// The window takes it from here; no pixel changes yet. It makes its fill
// mask from the outline when Run is pressed, so the selection mask keeps its
// meaning for every other command meanwhile.
void VTCanvas::smartFill() {
  if (!canPaintWithOutline(*this)) return Ui::current().beep();
  if (refuseWhileSmartFilling() || !ensureSelectionMask()) return;
  anchorFloatingFirst();  // the fill works on the picture as it is shown
  VTSmartFill::sharedSmartFill().runWithBitmapRep(bitmap(), mSelectionMaskData.get(), this,
                                                   mSelectionPath->bounds());
}

}  // namespace vt
