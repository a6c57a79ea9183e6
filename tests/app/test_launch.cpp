// Launch, quit and clean-up of the application controller with HOME pointed
// at a temporary folder, and the main window opening a file at launch.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QComboBox>
#include <QScrollArea>

#include "app/VTAppController.h"
#include "app/VTMainWindow.h"
#include "canvas/VTCanvas.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

// Drives a VTAppController by hand through the calls a launch makes, in their order:
// applicationWillFinishLaunching, possibly application_openFile, applicationDidFinishLaunching
// and, at the end, applicationWillTerminate. A RecordingUi stands in for the user: answers are
// queued before the call that asks, and the alerts shown are read back afterwards. The ScopedHome
// is declared ahead of the controller in each test, so it is destroyed after it and the controller
// never outlives the temporary folder.
const char* kFirstQuestion = "What would you like to do? Create a new image or open an existing image.";

// Every file under home with its size and time, except the undo folders.
QStringList snapshotOfHome(const QString& home) {
  QStringList files;
  QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (it.filePath().contains("Vantelo Undo Support")) continue;
    // The time in milliseconds exposes a file that was rewritten with the same bytes, which path
    // and size alone would miss.
    files << it.filePath() + " " + QString::number(it.fileInfo().size()) + " " +
                 QString::number(it.fileInfo().lastModified().toMSecsSinceEpoch());
  }
  // QDirIterator promises no order, so two snapshots compare equal only once sorted.
  files.sort();
  return files;
}

// Returns the path of an undo folder that is already gone, so that the caller can check that the
// next launch picks another one.
QString launchAndQuit(RecordingUi& ui, bool checked2x) {
  VTAppController app;
  app.applicationWillFinishLaunching();
  ui.alertAnswers = {2};  // Cancel the first question
  app.applicationDidFinishLaunching();
  const QString undo = app.mCanvas->undoFolder();
  EXPECT_TRUE(QDir(undo).exists());
  app.m2xRetinaMenuItem->setChecked(checked2x);
  app.applicationWillTerminate();
  EXPECT_FALSE(QDir(undo).exists());
  return undo;
}

TEST(Launch, PreparesTheFoldersOnceAndQuitWritesThe2xMode) {
  test::ScopedHome home;
  RecordingUi ui;
  const QString firstUndo = launchAndQuit(ui, true);
  EXPECT_TRUE(ui.alerted(kFirstQuestion));
  EXPECT_TRUE(QFile::exists(paths::imageLibraryFolder() + "/Hibiskus.jpg"));
  EXPECT_TRUE(QFile::exists(paths::preferencesFile()));
  EXPECT_EQ(test::readFile(paths::retinaModeFile().toStdString()), "YES");

  // A second launch changes nothing in the user's folders but the undo folder;
  // a sample picture the user deleted stays deleted.
  QFile::remove(paths::imageLibraryFolder() + "/Hibiskus.jpg");
  // With the mode file gone as well, the NO read at the end can only come from the second quit.
  QFile::remove(paths::retinaModeFile());
  const QStringList before = snapshotOfHome(home.path());
  VTAppController again;
  again.applicationWillFinishLaunching();
  ui.alertAnswers = {2};
  again.applicationDidFinishLaunching();
  EXPECT_EQ(snapshotOfHome(home.path()), before);
  EXPECT_NE(again.mCanvas->undoFolder(), firstUndo);
  again.applicationWillTerminate();
  EXPECT_EQ(test::readFile(paths::retinaModeFile().toStdString()), "NO");
}

TEST(Launch, TheQuitConfirmationAsksEveryTime) {
  test::ScopedHome home;
  RecordingUi ui;
  VTAppController app;
  // Answers are button indexes: 1 is Cancel and keeps the application running, 0 is Quit. Two
  // recorded alerts show that the first answer is not remembered.
  ui.alertAnswers = {1, 0};
  EXPECT_FALSE(app.applicationShouldTerminate());
  EXPECT_TRUE(app.applicationShouldTerminate());
  ASSERT_EQ(ui.alerts.size(), 2u);
  EXPECT_EQ(ui.alerts[0].title, "Do you really want to quit?");
  EXPECT_EQ(ui.alerts[0].message, "Make sure that the image is saved to disk.");
  EXPECT_EQ(ui.alerts[0].buttons, (QStringList{"Quit", "Cancel"}));
}

TEST(Launch, OpeningADocumentAtLaunchSkipsTheQuestionAndShowsThePicture) {
  test::ScopedHome home;
  RecordingUi ui;
  const QString file = home.path() + "/start.png";
  QImage picture(64, 48, QImage::Format_ARGB32);
  picture.fill(QColor(10, 200, 30));
  ASSERT_TRUE(picture.save(file));

  VTAppController app;
  app.applicationWillFinishLaunching();
  EXPECT_TRUE(app.application_openFile(file));
  app.applicationDidFinishLaunching();
  EXPECT_FALSE(ui.alerted(kFirstQuestion));
  EXPECT_TRUE(app.mainWindow()->isVisible());
  EXPECT_EQ(app.mCanvas->imagePath(), file);
  const QImage view = app.mainWindow()->centralWidget()->grab().toImage();
  // (32, 24) is the middle of the 64 x 48 picture, translated from canvas to central widget
  // coordinates because the grab covers the whole central widget.
  const QPoint centre = app.mCanvas->mapTo(app.mainWindow()->centralWidget(), QPoint(32, 24));
  // The mask drops alpha, so only the colour is compared.
  EXPECT_EQ(view.pixel(centre) & 0xFFFFFF, qRgb(10, 200, 30) & 0xFFFFFF);
  app.applicationWillTerminate();
}

TEST(Launch, ToolPopUpItemsGetTheIconsNamedAfterThem) {
  test::ScopedHome home;
  RecordingUi ui;
  VTAppController app;
  app.applicationWillFinishLaunching();
  ui.alertAnswers = {2};
  app.applicationDidFinishLaunching();
  // Stops here on a wrong count, since Qt returns a null icon for a row that does not exist.
  ASSERT_EQ(app.mToolsPopUp->count(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(app.mToolsPopUp->itemIcon(i).isNull()) << i;
  app.applicationWillTerminate();
}

}  // namespace
}  // namespace vt
