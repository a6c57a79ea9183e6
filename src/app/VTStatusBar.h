// The main window's status bar: the image point under the pointer and its
// colour, the picture's size and the zoom.
#pragma once
#include <QStatusBar>

class QLabel;

namespace vt {

class VTCanvas;

class VTStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  VTStatusBar(VTCanvas* canvas, QWidget* parent = nullptr);

  // Brings every field up to date (the pointer fields from its last place).
  void refresh();

  QLabel* pointerField() const { return mPointer; }
  QLabel* colorField() const { return mColor; }
  QLabel* sizeField() const { return mSize; }
  QLabel* zoomField() const { return mZoom; }
  QLabel* floatingField() const { return mFloating; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showPointer(QPointF widgetPoint);
  void clearPointer();

  VTCanvas* mCanvas;
  QLabel *mPointer, *mColor, *mSize, *mZoom, *mFloating;
};

}  // namespace vt
