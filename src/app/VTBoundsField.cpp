/*
 * Turns typed text into a selection: Return passes the text through the canvas's parser and then
 * to its selection setter, and the keyboard goes back to the canvas only when both succeed. Escape
 * and loss of focus drop the entry by rewriting the field from the canvas's current selection
 * path.
 */
#include "app/VTBoundsField.h"

#include <QKeyEvent>

#include "canvas/VTCanvas.h"
#include "platform/Ui.h"

namespace vt {

VTBoundsField::VTBoundsField(VTCanvas* canvas, QWidget* parent) : QLineEdit(parent), mCanvas(canvas) {
  setObjectName("infoField");
  setFocusPolicy(Qt::ClickFocus);
  setPlaceholderText("x, y, width \u00D7 height");
  setToolTip("Bounds of the selection: type a position and size and press Return to select them");
}

void VTBoundsField::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return enter();
    case Qt::Key_Escape:
      event->accept();
      showCurrent();
      mCanvas->setFocus();
      return;
    default:
      QLineEdit::keyPressEvent(event);
      event->accept();  // nothing typed here goes on to the window or the canvas
  }
}

void VTBoundsField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  showCurrent();
}

void VTBoundsField::enter() {
  const auto bounds = VTCanvas::parseBounds(text());
  if (!bounds || !mCanvas->setSelectionBounds(*bounds)) {
    // Only text that cannot be parsed beeps here; bounds the canvas turns down are just selected
    // again.
    if (!bounds) Ui::current().beep();
    selectAll();  // the entry stays to be corrected
    return;
  }
  mCanvas->setFocus();
}

void VTBoundsField::showCurrent() {
  setText(VTCanvas::infoTextInWords(VTCanvas::selectionInfoText(mCanvas->mSelectionPath)));
}

}  // namespace vt
