// Recovering the work of an editor that did not quit: a real editor process
// paints with real events and is killed; the next launch offers its picture.
// Undo folders without unsaved work go silently, as they always did.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "app/VTAppController.h"
#include "app/VTMainWindow.h"
#include "app/VTRecovery.h"
#include "document/DocumentInfo.h"
#include "canvas/VTCanvas.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"
#include "test_panels_support.h"
#include "undo/SnapshotStore.h"

namespace vt {
namespace {

const char* kLaunchQuestion = "What would you like to do? Create a new image or open an existing image.";
const char* kRecoveryStart = "Vantelo did not quit normally. Recover the picture ";

// Not a test: the editor process the test below kills. It opens the picture
// named in VT_CRASH_PICTURE, paints a stroke, says so in VT_CRASH_READY and
// waits to be killed.
TEST(CrashingEditor, DISABLED_PaintsAndWaitsToBeKilled) {
  const QString picture = qEnvironmentVariable("VT_CRASH_PICTURE"), ready = qEnvironmentVariable("VT_CRASH_READY");
  ASSERT_FALSE(picture.isEmpty() || ready.isEmpty());
  RecordingUi ui;
  VTAppController app;
  app.applicationWillFinishLaunching();
  app.application_openFile(picture);
  app.applicationDidFinishLaunching();
  VTCanvas& canvas = *app.mCanvas;
  ASSERT_TRUE(test::waitUntil([&] { return canvas.undoRedoIndex() == 0 && !canvas.undoThreadRunning(); }));
  QTest::keyClick(&canvas, Qt::Key_5);
  QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(20, 40));
  QTest::mouseMove(&canvas, QPoint(100, 40));
  QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(100, 40));
  ASSERT_TRUE(test::waitUntil([&] { return canvas.undoRedoIndex() == 1 && !canvas.undoThreadRunning(); }));
  ASSERT_TRUE(test::writeFile(ready.toStdString(), "painted"));
  test::waitUntil([] { return false; }, 60000);
}

TEST(Recovery, AKilledEditorsPictureIsOfferedAndRecoveredAtTheNextLaunch) {
  test::ScopedHome home;
  const QString picture = home.path() + "/Pictures/work.jpg";
  ASSERT_TRUE(test::writePicture(picture, 120, 80, 255, 255, 255));
  const std::string original = test::readFile(picture.toStdString());
  const QString ready = home.path() + "/ready";

  QProcess editor;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VT_CRASH_PICTURE", picture);
  env.insert("VT_CRASH_READY", ready);
  editor.setProcessEnvironment(env);
  editor.start(QCoreApplication::applicationFilePath(),
               {"--gtest_also_run_disabled_tests", "--gtest_filter=CrashingEditor.DISABLED_PaintsAndWaitsToBeKilled"});
  ASSERT_TRUE(editor.waitForStarted());
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(ready) || editor.state() == QProcess::NotRunning; }, 30000))
      << editor.readAllStandardOutput().toStdString();
  ASSERT_TRUE(QFile::exists(ready)) << editor.readAllStandardOutput().toStdString();
  ::kill(pid_t(editor.processId()), SIGKILL);
  ASSERT_TRUE(editor.waitForFinished());
  ASSERT_FALSE(paths::staleUndoFolders().isEmpty());

  RecordingUi ui;  // unscripted: the default, Recover
  VTAppController app;
  app.applicationWillFinishLaunching();
  app.applicationDidFinishLaunching();
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_TRUE(ui.alerts[0].title.startsWith(QString(kRecoveryStart) + "work.jpg from ")) << ui.alerts[0].title.toStdString();
  EXPECT_EQ(ui.alerts[0].buttons, (QStringList{"Recover", "Discard"}));
  EXPECT_EQ(ui.alerts[0].cancelIndex(), 0);  // Escape keeps the work
  EXPECT_FALSE(ui.alerted(kLaunchQuestion));

  VTCanvas& canvas = *app.mCanvas;
  EXPECT_EQ(canvas.imagePath(), picture);
  EXPECT_TRUE(canvas.hasUnsavedChanges());
  EXPECT_EQ(app.mainWindow()->windowTitle(), "*work.jpg \u2014 Vantelo");
  ASSERT_TRUE(canvas.bitmap());
  EXPECT_LT(canvas.bitmap()->pixel(60, 40)[2], 40);  // the stroke
  EXPECT_GT(canvas.bitmap()->pixel(60, 5)[2], 200);
  EXPECT_EQ(test::readFile(picture.toStdString()), original);  // the file as it was
  EXPECT_TRUE(paths::staleUndoFolders().isEmpty());
  app.applicationWillTerminate();
}

class LeftFolders : public ::testing::Test {
 protected:
  // An undo folder as a process that has ended left it: snapshots 0 to
  // `snapshots` - 1 and the info file.
  QString leave(const DocumentInfo& info, int snapshots) {
    const QString folder = paths::makePrivateUndoFolder();
    EXPECT_TRUE(test::writeFile((folder + "/owner.pid").toStdString(), "2147483000"));  // no such process
    auto pixels = Bitmap::create(8, 8);
    SnapshotStore store(folder.toStdString());
    for (int i = 0; i < snapshots; ++i) {
      pixels->pixel(i, i)[0] = 255;
      EXPECT_EQ(store.takeSnapshot(*pixels), SnapshotStore::Request::Started);
      store.waitForWriter();
    }
    EXPECT_TRUE(DocumentInfo::write(folder, info.encode()));
    return folder;
  }
  test::ScopedHome home;
  RecordingUi ui;
};

TEST_F(LeftFolders, OnlyUnsavedWorkNewerThanItsFileIsOfferedTheRestGoesSilently) {
  const QString picture = home.path() + "/Pictures/p.jpg";
  ASSERT_TRUE(test::writePicture(picture, 8, 8));
  const QString unsavedWork = leave({picture, true, 1, 0}, 2);
  const QString untitledWork = leave({"", true, 0, -2}, 1);
  // Each of these holds nothing the files do not.
  const QString saved = leave({picture, false, 1, 1}, 2);
  const QString lastStillBeingWritten = leave({picture, true, 2, 1}, 2);
  const QString noInfo = paths::makePrivateUndoFolder();
  ASSERT_TRUE(test::writeFile((noInfo + "/owner.pid").toStdString(), "2147483000"));
  const QString live = paths::makePrivateUndoFolder();  // ours: this process runs

  const std::vector<RecoverableWork> found = collectRecoverableWork();
  ASSERT_EQ(found.size(), 2u);
  QStringList offered;
  for (const auto& w : found) offered << w.folder;
  EXPECT_TRUE(offered.contains(unsavedWork));
  EXPECT_TRUE(offered.contains(untitledWork));
  for (const QString& gone : {saved, lastStillBeingWritten, noInfo}) EXPECT_FALSE(QDir(gone).exists()) << gone.toStdString();
  EXPECT_TRUE(QDir(live).exists());
  EXPECT_TRUE(ui.alerts.empty());

  // A file written after the snapshot is newer than the work.
  QFile later(picture);
  ASSERT_TRUE(later.open(QIODevice::ReadWrite));
  ASSERT_TRUE(later.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
  later.close();
  const std::vector<RecoverableWork> again = collectRecoverableWork();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].folder, untitledWork);
  EXPECT_EQ(recoveryQuestion(again[0]).left(int(strlen(kRecoveryStart)) + 9), QString(kRecoveryStart) + "Untitled ");
  paths::removeFolder(live);
}

TEST_F(LeftFolders, DiscardRemovesTheWorkAndRecoverStopsAskingTillTheNextLaunch) {
  const QString first = leave({"", true, 0, -2}, 1);
  const QString second = leave({"", true, 0, -2}, 1);
  VTCanvas canvas;
  ui.alertAnswers = {1};  // Discard the first offered, then Recover the other by default
  EXPECT_TRUE(offerRecovery(canvas, collectRecoverableWork()));
  ASSERT_EQ(ui.alerts.size(), 2u);
  EXPECT_TRUE(canvas.imageLoaded());
  EXPECT_TRUE(canvas.hasUnsavedChanges());
  EXPECT_FALSE(QDir(first).exists());
  EXPECT_FALSE(QDir(second).exists());

  const QString third = leave({"", true, 0, -2}, 1);
  const QString fourth = leave({"", true, 0, -2}, 1);
  ui.alerts.clear();
  EXPECT_TRUE(offerRecovery(canvas, collectRecoverableWork()));
  EXPECT_EQ(ui.alerts.size(), 1u);  // one picture at a time: the other waits
  EXPECT_EQ(QDir(third).exists() + QDir(fourth).exists(), 1);
}

}  // namespace
}  // namespace vt
