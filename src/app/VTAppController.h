// The application controller: launch, quit and clean-up, the file commands,
// and the dialogs that collect parameters for the canvas.
#pragma once
#include <QObject>
#include <QString>

class QAction;
class QComboBox;

namespace vt {

class VTCanvas;
class VTMainWindow;
class VTNewImageDialog;
class VTResizeDialog;

class VTAppController : public QObject {
  Q_OBJECT
 public:
  explicit VTAppController(QObject* parent = nullptr);
  ~VTAppController() override;

  // The launch handlers, in the order the application calls them.
  void applicationWillFinishLaunching();
  bool application_openFile(const QString& path);
  void applicationDidFinishLaunching();
  // Asks before quitting; true when the user chose Quit.
  bool applicationShouldTerminate();
  void applicationWillTerminate();
  // The whole quit: ask, clean up, leave the event loop.
  void terminate();

  // Platform checks, computed once.
  static bool isIntel();

  // File commands.
  void newDocument();
  void openDocument();
  void openFileNotif(const QString& path);
  void quickSave();
  // Answers "_giveMeCanvasNotif" with "_canvasNotif" carrying the canvas.
  void _giveMeCanvasNotif();

  // Window and panel commands.
  void about();
  void prefs();
  void fileManager();
  void imageProcessor();

  // Image commands: the Resize dialog, applied to the canvas.
  void resize();

  VTMainWindow* mainWindow() const { return mWindow; }
  VTCanvas* mCanvas = nullptr;
  QComboBox* mToolsPopUp = nullptr;
  QAction* m2xRetinaMenuItem = nullptr;
  int mWidthC = 0, mHeightC = 0;
  bool mLaunchFromDocument = false;

 private:
  void buildMenus();
  void prepareWorkingFiles();
  void showMainWindow();

  VTMainWindow* mWindow = nullptr;
  bool mTerminated = false;
  // The size dialogs live as long as the window, so their fields keep their values.
  VTNewImageDialog* mNewDialog = nullptr;
  VTResizeDialog* mResizeDialog = nullptr;
};

}  // namespace vt
