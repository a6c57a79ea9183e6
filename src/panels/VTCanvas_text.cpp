// The canvas side of the text tool: the panel's glyph outlines become the
// selection, live while the panel is open.
#include <cmath>

#include "canvas/VTCanvas.h"
#include "panels/VTTextEditor.h"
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
  }
  mMove = false;
}

}  // namespace vt
