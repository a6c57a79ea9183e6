// The about box, the preferences window, and how the application controller
// reaches the side windows: menus, the canvas round trip, the library after
// a quick save.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QApplication>
#include <QCheckBox>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>

#include "app/VTAboutBox.h"
#include "app/VTHelpWindow.h"
#include "app/VTAppController.h"
#include "app/VTMainWindow.h"
#include "app/VTPrefs.h"
#include "canvas/VTCanvas.h"
#include "panels/VTFileManager.h"
#include "panels/VTImageProcessor.h"
#include "smartfill/VTSmartFill.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "support/TestSupport.h"
#include "test_panels_support.h"

namespace vt {
namespace {

// Catches the addresses handed to the browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // While this object lives, Qt passes https addresses to the slot named "open" instead of the
  // desktop's browser. The slot is found by name at run time, which needs Q_OBJECT and the moc
  // include at the end.
  UrlCatcher() { QDesktopServices::setUrlHandler("https", this, "open"); }
  // Without this Qt would keep a handler that points to a destroyed object.
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

// Finds a button at any depth by its exact text, with a mnemonic "&" counted as part of it. The
// result is null when there is no match, and the callers here use it at once.
QPushButton* buttonTitled(QWidget* window, const QString& title) {
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (b->text() == title) return b;
  return nullptr;
}

// show() returns only after the box is closed, so everything that needs the open box happens in
// the modal action and the results are checked afterwards.
TEST(AboutBox, ShowsOurTextAndOpensTheProjectPageWhileStayingOpen) {
  test::ScopedHome home;
  UrlCatcher catcher;
  bool stillOpen = false;
  test::whenModal([&](QWidget* box) {
    EXPECT_TRUE(qobject_cast<VTAboutBox*>(box)->info->toPlainText().contains("simple, yet powerful image editing"));
    buttonTitled(box, "Visit the Vantelo Website")->click();
    // Taken between the two clicks: this is the one moment that shows whether following the link
    // closed the box.
    stillOpen = box->isVisible();
    buttonTitled(box, "Close")->click();
  });
  VTAboutBox& box = VTAboutBox::show();
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(catcher.opened, QList<QUrl>({QUrl("https://vantelo.example.org")}));
}

// A stored https address is used as it is. A file address or text that is no address gives the
// built-in page instead.
TEST(AboutBox, TheProjectPageComesFromThePreferencesWhenItIsAWebAddress) {
  test::ScopedHome home;
  QSettings settings(paths::preferencesFile(), QSettings::IniFormat);
  const struct {
    const char* stored;
    const char* opened;
  } cases[] = {{"https://pages.example.net/vantelo", "https://pages.example.net/vantelo"},
               {"file:///etc/passwd", "https://vantelo.example.org"},
               {"not a url at all", "https://vantelo.example.org"}};
  for (const auto& c : cases) {
    settings.setValue("about/url", c.stored);
    // Writes the value to the file now and not at some later turn of the event loop, so that
    // projectPageUrl() can read it.
    settings.sync();
    EXPECT_EQ(projectPageUrl(), QUrl(c.opened)) << c.stored;
  }
}

TEST(Prefs, StoresEachChoiceAtOnceAnnouncesItAndKeepsItsFrame) {
  test::ScopedHome home;
  VTPrefs& prefs = VTPrefs::sharedPrefs();
  prefs.showWindow();
  // The clicks and keys below go to real widgets, so the window has to be on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&prefs));
  // Nothing is stored yet in the new home, so these are the defaults.
  EXPECT_EQ(prefs.mJpegQualityField->value(), 70);
  EXPECT_FALSE(prefs.mCheckerboardBox->isChecked());
  int announced = 0;
  NotificationCenter::defaultCenter().addObserver(&announced, "VTPreferencesDidChange",
                                                  [&](const Notification&) { ++announced; });

  // Typed into the field: stored, and the slider follows.
  prefs.mJpegQualityField->setFocus();
  // With the old number selected, typing replaces it; otherwise the digits would be added to the
  // 70.
  prefs.mJpegQualityField->selectAll();
  QTest::keyClicks(prefs.mJpegQualityField, "92");
  QTest::keyClick(prefs.mJpegQualityField, Qt::Key_Return);
  EXPECT_EQ(settings::jpegQuality(), 92);
  EXPECT_EQ(prefs.mJpegQualitySlider->value(), 92);
  // How many notices the typing causes is left open, since each digit may send one. The later
  // checks count from here, and each box must add exactly one.
  const int afterQuality = announced;
  EXPECT_GE(afterQuality, 1);

  // The click goes 8 pixels from the left edge at half height, where the box is drawn. The middle
  // of a stretched widget may lie beyond its label, where Qt does not take clicks.
  QTest::mouseClick(prefs.mCheckerboardBox, Qt::LeftButton, Qt::NoModifier,
                    QPoint(8, prefs.mCheckerboardBox->height() / 2));
  EXPECT_TRUE(settings::showTransparencyCheckerboard());
  EXPECT_EQ(announced, afterQuality + 1);
  EXPECT_FALSE(settings::useDisplayColourProfile());
  QTest::mouseClick(prefs.mDisplayProfileBox, Qt::LeftButton, Qt::NoModifier,
                    QPoint(8, prefs.mDisplayProfileBox->height() / 2));
  EXPECT_TRUE(settings::useDisplayColourProfile());
  EXPECT_EQ(announced, afterQuality + 2);
  NotificationCenter::defaultCenter().removeObserver(&announced);

  prefs.hide();
  // The frame is looked up after hide() and through a new settings object, so it has to have been
  // stored by then.
  const QSettings stored(paths::preferencesFile(), QSettings::IniFormat);
  EXPECT_FALSE(stored.value("WindowFrames/Prefs").toByteArray().isEmpty());
  // Shown again, the window shows what is stored, whoever stored it.
  settings::setJpegQuality(40);
  // The value was changed past the window, so showWindow() has to read the settings again and set
  // both field and slider to 40.
  prefs.showWindow();
  EXPECT_EQ(prefs.mJpegQualityField->value(), 40);
  EXPECT_EQ(prefs.mJpegQualitySlider->value(), 40);
  prefs.hide();
}

// Looks in the top menu with the given title for an item with the given title. Mnemonics are
// removed from both, and since text() returns a copy the menus keep theirs. The ellipsis in a
// title is part of the match; without a match the result is null.
QAction* menuItem(VTAppController& app, const QString& menu, const QString& title) {
  for (QAction* top : app.mainWindow()->menuBar()->actions())
    if (top->menu() && top->text().remove('&') == menu)
      for (QAction* item : top->menu()->actions())
        if (item->text().remove('&') == title) return item;
  return nullptr;
}

TEST(SideWindowCommands, MenusReachTheSideWindows) {
  test::ScopedHome home;
  RecordingUi ui;
  VTAppController app;
  app.applicationWillFinishLaunching();
  // Set before the launch finishes, so that a question asked during it finds its answer.
  ui.alertAnswers = {2};
  app.applicationDidFinishLaunching();  // trims the end of the Edit menu
  QAction* library = menuItem(app, "Window", "Image Library");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
  ASSERT_NE(menuItem(app, "Window", "Batch Processor…"), nullptr);
  ASSERT_NE(menuItem(app, "Help", "About Vantelo"), nullptr);
  // Looked up only after the launch, so it also shows that trimming the Edit menu left Preferences
  // in place.
  QAction* prefs = menuItem(app, "Edit", "Preferences…");
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(prefs->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

  library->trigger();
  EXPECT_TRUE(VTFileManager::sharedFileManager().isVisible());
  VTFileManager::sharedFileManager().hide();
  // The batch never touches the editor's picture, so its window opens without a question.
  ui.alerts.clear();
  QWidget* shown = nullptr;
  // trigger() does not return until the batch window closes, so the window is cancelled from
  // inside its own event loop. The pointer is kept to check afterwards which window it was.
  test::whenModal([&](QWidget* modal) {
    shown = modal;
    VTImageProcessor::sharedImageProcessor().cancel();
  });
  menuItem(app, "Window", "Batch Processor…")->trigger();
  EXPECT_EQ(shown, &VTImageProcessor::sharedImageProcessor());
  EXPECT_TRUE(ui.alerts.empty());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  app.applicationWillTerminate();
}

// The request and the answer are two notifications: whoever needs the canvas posts the first and
// receives the canvas as the object of the second. The answer is checked without running the event
// loop, so it must arrive during post().
TEST(SideWindowCommands, TheControllerAnswersTheCanvasRequest) {
  test::ScopedHome home;
  RecordingUi ui;
  VTAppController app;
  app.applicationWillFinishLaunching();
  ui.alertAnswers = {2};
  app.applicationDidFinishLaunching();
  QObject* answered = nullptr;
  NotificationCenter::defaultCenter().addObserver(&answered, "_canvasNotif",
                                                  [&](const Notification& n) { answered = n.object.value<QObject*>(); });
  NotificationCenter::defaultCenter().post("_giveMeCanvasNotif");
  NotificationCenter::defaultCenter().removeObserver(&answered);
  EXPECT_EQ(answered, app.mCanvas);
  app.applicationWillTerminate();
}

TEST(SideWindowCommands, AQuickSaveShowsTheLibraryWithThePicture) {
  test::ScopedHome home;
  RecordingUi ui;
  VTAppController app;
  ASSERT_TRUE(app.mCanvas->newImageWithSize({20, 20}));
  QDir().mkpath(paths::imageLibraryFolder());
  // Hidden first, so that a visible library at the end can only come from the quick save.
  VTFileManager::sharedFileManager().hide();
  // Nothing is typed into the dialog, so the picture gets the name the dialog proposes.
  test::whenModal([](QWidget* dialog) { buttonTitled(dialog, "Save")->click(); });
  app.quickSave();
  VTFileManager& library = VTFileManager::sharedFileManager();
  EXPECT_TRUE(library.isVisible());
  ASSERT_EQ(library.model()->rowCount(), 1);
  EXPECT_EQ(library.model()->rowAt(0)->entryName, "My Great Image 1.tiff");
  library.hide();
}

// Every window is closed in three ways: 0 is Escape, 1 is Ctrl+W and 2 is its Close button. Each
// way closes the window, so it is shown and activated again before the next.
TEST(SideWindows, PreferencesHelpAndSmartFillCloseWithEscapeCtrlWAndTheirCloseButton) {
  test::ScopedHome home;
  RecordingUi ui;
  VTHelpWindow::sharedHelp().showGuide();
  VTHelpWindow::sharedHelp().hide();
  QWidget* windows[] = {&VTPrefs::sharedPrefs(), &VTHelpWindow::sharedHelp(), &VTSmartFill::sharedSmartFill()};
  for (QWidget* window : windows) {
    const std::string name = window->windowTitle().toStdString();
    QPushButton* close = nullptr;
    // The "&" is removed before comparing, so a Close button with a mnemonic is found too.
    for (QPushButton* b : window->findChildren<QPushButton*>())
      if (b->text().remove('&') == "Close") close = b;
    ASSERT_TRUE(close) << name;
    for (int way = 0; way < 3; ++way) {
      window->show();
      window->activateWindow();
      QApplication::setActiveWindow(window);
      // The focus widget asked for below belongs to the active window, so no key is sent before
      // this window is the active one.
      ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == window; })) << name;
      // The key goes to the child that has the focus, as it would from a keyboard, so a field that
      // kept the key for itself would show up here. Without a focus the window receives it.
      if (way == 0) QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Escape);
      if (way == 1) QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_W, Qt::ControlModifier);
      if (way == 2) QTest::mouseClick(close, Qt::LeftButton);
      EXPECT_FALSE(window->isVisible()) << name << " way " << way;
    }
  }
}

}  // namespace
}  // namespace vt

#include "test_panels_windows.moc"
