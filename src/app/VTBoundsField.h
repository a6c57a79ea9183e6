// The bounds field of the toolbar: it shows the selection's position and size
// ("x 40, y 40, 220 × 220 px") and is an editor of them: typing a position and
// size and pressing Return makes that rectangle the selection. The keys typed
// there stay there; Return and Escape give the keyboard back to the canvas.
#pragma once
#include <QLineEdit>

namespace vt {

class VTCanvas;

class VTBoundsField : public QLineEdit {
  Q_OBJECT
 public:
  VTBoundsField(VTCanvas* canvas, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void enter();
  void showCurrent();  // the selection's bounds again, dropping what was typed
  VTCanvas* mCanvas;
};

}  // namespace vt
