// The canvas side of the text tool: the panel's glyph outlines become the
// selection, live while the panel is open.
#include <cmath>

#include <QCheckBox>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "panels/VTTextEditor.h"
#include "platform/DrawContext.h"
#include "platform/NotificationCenter.h"

namespace vt {

void VTCanvas::textEditorNotif() {
  mPasteIntoSelectionPath.reset();
  Path outline = VTTextEditor::sharedInstance().textPathAtPoint(mPt1);
  // The outline rises towards larger y; (x, y) -> (x, 2 y1 - y) stands it on
  // the baseline through the click in the y-down canvas.
  outline.transform(agg::trans_affine(1, 0, 0, -1, 0, 2 * mPt1.y));
  mSelectionPath = std::move(outline);
  if (mSelectionPath->isEmpty()) stopMarchingAnts();
  else restartMarchingAnts();
  update();
}

void VTCanvas::runTextPanel(PointF point) {
  mPt1 = point;
  const int size = static_cast<int>(std::lround(mSize));
  VTTextEditor& panel = VTTextEditor::sharedInstance();
  panel.setFontSize(size);
  NotificationCenter::defaultCenter().post("FontSizeNotif", {}, {{"fontSize", QString::number(size)}});
  panel.showWindow();
  panel.run();
  textEditorNotif();
  if (!panel.isValid()) {
    mSelectionPath.reset();
    stopMarchingAnts();
    update();
  } else if (panel.fillWithColor->isChecked()) {
    fillText(panel.color());
  }
  mMove = false;
}

// The letters in the colour, as Fill Selection paints an outline, in one step.
void VTCanvas::fillText(const QColor& color) {
  if (!mSelectionPath || mSelectionPath->isEmpty() || !bitmap() || bitmap()->empty()) return;
  if (refuseWhileSmartFilling()) return;
  mSelectionPath->setWindingRule(WindingRule::EvenOdd);  // the rule the selection is shown and used with
  const Color ink{color.redF(), color.greenF(), color.blueF(), color.alphaF()};
  mDocument->edit(enclosingPixels(mSelectionPath->bounds(), 2), "Text", [&] {
    DrawContext ctx(*bitmap());
    ctx.setCompositeOp(CompositeOp::SourceOver);
    ctx.fillPath(*mSelectionPath, ink);
  });
}

}  // namespace vt
