// The canvas keys: digits choose the tool, + and - step the zoom, arrows nudge
// the selection, Return closes a polygon lasso or floats and anchors, Escape
// drops the selection and s quick-saves it. Every other key is swallowed.
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>

#include "canvas/VTCanvas.h"
#include "platform/Keyboard.h"
#include "platform/Paths.h"
#include "platform/Ui.h"

namespace vt {

namespace {

enum KeyCode : int {
  kUpArrow = 0xF700,
  kDownArrow = 0xF701,
  kLeftArrow = 0xF702,
  kRightArrow = 0xF703,
  kReturn = 0x000D,
  kEscape = 0x001B,
};

// The character code of a key press: the named keys by their key, the rest
// by the first character typed (modifiers applied).
int characterOf(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Up: return kUpArrow;
    case Qt::Key_Down: return kDownArrow;
    case Qt::Key_Left: return kLeftArrow;
    case Qt::Key_Right: return kRightArrow;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kReturn;
    case Qt::Key_Escape: return kEscape;
    default: return event.text().isEmpty() ? 0 : event.text().at(0).unicode();
  }
}

// No redraw: the marching ants' timer shows the new place within 0.2 s.
void nudgeSelection(VTCanvas& c, double dx, double dy) {
  if (!c.mSelectionPath) return;
  c.mSelectionPath->transform(agg::trans_affine_translation(dx, dy));
  c.mTransformRecord.position.x += dx;
  c.mTransformRecord.position.y += dy;
  c.showSelectionInfo();
}

// The floating vertex takes the start point's place and the outline closes.
void closePolygonLasso(VTCanvas& c) {
  c.mPolygonLasso = false;
  Path& outline = *c.mSelectionPath;
  if (outline.isEmpty()) return;
  outline.setLastPoint(outline.elements().front().pts[0]);
  outline.close();
}

// From any scale to the next step; past the last step the scale stays.
void stepZoom(VTCanvas& c, int direction) {
  if (const auto next = c.nextZoomStep(direction)) c.setZoomFactor(*next);
  else c.zoom();
}

void selectTool(VTCanvas& c, int tool) {
  if (QComboBox* popUp = c.controls().toolPopUp) popUp->setCurrentIndex(tool);
  c.mTool = tool;
  c.tool();
}

// The key saves into the selections folder only when it is already there.
void quickSaveSelection(VTCanvas& c) {
  const QString folder = paths::selectionsFolder();
  if (!QDir(folder).exists()) return;
  c.saveSelection(folder + "/My Great Default Selection");
}

}  // namespace

void VTCanvas::keyPressEvent(QKeyEvent* event) {
  if (handleSpace(event, true)) return;  // Space held: the left button pans
  event->accept();  // keys the canvas does not know end here too
  keyDown(characterOf(*event));
}

void VTCanvas::keyDown(int character) {
  switch (character) {
    case kUpArrow: return nudgeSelection(*this, 0, -1);
    case kDownArrow: return nudgeSelection(*this, 0, 1);
    case kLeftArrow: return nudgeSelection(*this, -1, 0);
    case kRightArrow: return nudgeSelection(*this, 1, 0);
    case kReturn:
      if (mPolygonLasso && mSelectionPath) return closePolygonLasso(*this);
      if (smartFillRunning()) return Ui::current().beep();  // its worker reads the mask and the pixels
      // Both take the buffer lock themselves (placing goes through the edit
      // gate, which takes it after its own guard): holding it here would take
      // the two locks in the opposite order.
      if (mSelectionImage) anchorSelection();
      else floatSelection();
      return;
    case kEscape:
      if (smartFillRunning()) return Ui::current().beep();
      selectNone();
      Ui::current().playSound("Frog");
      return;
    case '+': return stepZoom(*this, +1);
    case '-': return stepZoom(*this, -1);
    case '0': return selectTool(*this, CloneStamp);
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return selectTool(*this, character - '1');
    case 's':
      if (!(heldModifiers() & kCommandKey)) quickSaveSelection(*this);
      return;
    default: return;
  }
}

}  // namespace vt
