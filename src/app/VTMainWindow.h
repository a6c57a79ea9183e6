// The main window: the option bar (tool, zoom, size, colour, brush, tolerance,
// information, busy indicator), the scrolling canvas and the menus.
#pragma once
#include <QMainWindow>

#include "canvas/VTCanvas.h"

class QProgressBar;
class QToolButton;
class QDoubleSpinBox;

namespace vt {
class VTToolOptionsBar;
}

namespace vt {

class VTMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit VTMainWindow(QWidget* parent = nullptr);

  VTCanvas* canvas() const { return mCanvas; }
  // The first size: at most 1200 x 800, within the screen's free area.
  QSize firstWindowSize() const;
  const CanvasControls& controls() const { return mControls; }
  QMenu* menuTitled(const QString& title) const;
  QAction* retinaMenuItem() const { return mControls.retinaMenuItem; }
  VTToolOptionsBar* toolOptionsBar() const { return mToolOptions; }

  // Sets the colour well and the canvas's paint colour together.
  void setPaintColor(const Color& color);

 signals:
  void quitRequested();
  void fileDropped(const QString& path);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildOptionBar();
  void chooseColor();
  void updateColorWell();

  VTCanvas* mCanvas = nullptr;
  VTToolOptionsBar* mToolOptions = nullptr;
  bool mSourceSetThisClick = false;  // "Set source" pops out at this click's release
  CanvasControls mControls;
};

// The tool pop-up's titles, in ToolId order; each names its icon resource.
// The name the brush pop-up shows for tip number (1-based): its shape and size.
QString brushTipName(int number);
const QStringList& toolTitles();

// True when the file name has one of the picture extensions we open.
bool isOpenablePictureName(const QString& path);

}  // namespace vt
