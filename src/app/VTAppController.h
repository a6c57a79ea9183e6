// The application controller: launch, quit and clean-up, the file commands,
// and the dialogs that collect parameters for the canvas.
#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/VTMenuValidation.h"

class QAction;
class QComboBox;
class QMenu;
class QPrinter;

namespace vt {

class VTCanvas;
class VTMainWindow;
class VTNewImageDialog;
class VTResizeDialog;
class VTTransformDialog;
class VTAdjustDialog;
class VTSaveSelectionDialog;
class VTLoadSelectionDialog;

class VTAppController : public QObject {
  Q_OBJECT
 public:
  explicit VTAppController(QObject* parent = nullptr);
  ~VTAppController() override;

  // The launch handlers, in the order the application calls them.
  void applicationWillFinishLaunching();
  bool application_openFile(const QString& path);
  void applicationDidFinishLaunching();
  // Asks before quitting: the save question when there are unsaved changes,
  // the quit question otherwise; true when the application may quit.
  bool applicationShouldTerminate();
  void applicationWillTerminate();
  // The whole quit: ask, clean up, leave the event loop.
  void terminate();

  // Platform checks, computed once.
  static bool isIntel();

  // Before the picture is replaced or the editor quits: with unsaved changes,
  // asks whether to save them. True to go on (saved, or Don't Save, or
  // nothing to save); false for Cancel or a save that did not happen.
  // *asked tells whether the question was shown.
  bool askToSaveChanges(bool* asked = nullptr);

  // File commands.
  void newDocument();
  void openDocument();
  void openFileNotif(const QString& path);
  // Opens path in the editor (a damaged picture shows what could be read),
  // shown whole when it is larger than the window; false when it could not be opened.
  bool openPicture(const QString& path);
  // File > Save As…: the kind from the panel's filter or the typed extension.
  void saveAs();
  // File > Open Recent: this program's last pictures from the desktop's list.
  void openRecent(const QString& path);
  void fillRecentMenu();
  QMenu* recentMenu() const { return mRecentMenu; }
  static constexpr int kRecentLimit = 10;
  void quickSave();
  // Answers "_giveMeCanvasNotif" with "_canvasNotif" carrying the canvas.
  void _giveMeCanvasNotif();

  // Window and panel commands.
  void about();
  void prefs();
  void fileManager();
  void imageProcessor();
  void help();
  void imageEditor();   // centres the editor window and brings it to the front
  void showWindows();   // the editor window, then the image library
  void runPageLayout();  // the page setup dialog; its choices are kept for the session

  // Selection dialogs: Transform and Adjust of the floating selection, and
  // saving and loading selections under a name.
  void transform();
  void adjust();
  void saveSelection();
  void loadSelection();

  // Menu validation: the state the enabling reads, and whether an item would
  // be enabled now. An open menu shows its items enabled or not; a closed
  // one keeps them all enabled and refuses a shortcut of a disabled one with
  // a beep when it is pressed.
  ShellMenuState shellMenuState() const;
  CanvasMenuState canvasMenuState() const;
  bool itemEnabledNow(QAction* item) const;
  void validateMenus(bool menuOpen);
  bool editorWindowIsMain() const;
  // The dialogs, made on first use and kept, so that their values persist.
  VTTransformDialog* transformDialog();
  VTAdjustDialog* adjustDialog();
  VTSaveSelectionDialog* saveSelectionDialog();
  VTLoadSelectionDialog* loadSelectionDialog();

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
  bool saveBeforeReplacing();
  void bringMainWindowForward();

  VTMainWindow* mWindow = nullptr;
  bool mTerminated = false;
  // The size dialogs live as long as the window, so their fields keep their values.
  VTNewImageDialog* mNewDialog = nullptr;
  VTResizeDialog* mResizeDialog = nullptr;
  VTTransformDialog* mTransformDialog = nullptr;
  VTAdjustDialog* mAdjustDialog = nullptr;
  VTSaveSelectionDialog* mSaveSelectionDialog = nullptr;
  VTLoadSelectionDialog* mLoadSelectionDialog = nullptr;
  std::unique_ptr<QPrinter> mPageSetup;
  // The items whose enabling depends on the state, with their rule.
  std::vector<std::pair<QAction*, std::function<bool()>>> mValidatedItems;
  QAction* mAnchorItem = nullptr;
  QMenu* mRecentMenu = nullptr;
  QAction* mUndoItem = nullptr;
  QAction* mRedoItem = nullptr;
  class VTHistoryWindow* mHistoryWindow = nullptr;

 public:
  // The History window (Window menu), made when first shown.
  void history();
  class VTHistoryWindow* historyWindow() const { return mHistoryWindow; }

 private:
};

}  // namespace vt
