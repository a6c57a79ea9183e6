// Recovering the work of an editor that did not quit: a real editor process
// paints with real events and is killed; the next launch offers its picture.
// Undo folders without unsaved work go silently, as they always did.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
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

std::string pixelsOf(const Bitmap& b) {
  std::string bytes;
  for (int y = 0; y < b.height(); ++y) bytes.append(reinterpret_cast<const char*>(b.row(y)), size_t(4 * b.width()));
  return bytes;
}

// Not a test: the editor process the test below kills. It opens the picture
// named in VT_CRASH_PICTURE, paints two strokes, writes the pixels before and
// after them beside VT_CRASH_READY, says so in VT_CRASH_READY and waits to be
// killed.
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
  ASSERT_TRUE(test::writeFile((ready + ".before").toStdString(), pixelsOf(*canvas.bitmap())));
  QTest::keyClick(&canvas, Qt::Key_5);
  for (int y : {40, 60}) {
    const int position = canvas.undoRedoIndex();
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(20, y));
    QTest::mouseMove(&canvas, QPoint(100, y));
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(100, y));
    ASSERT_TRUE(test::waitUntil([&] { return canvas.undoRedoIndex() == position + 1 && !canvas.undoThreadRunning(); }));
  }
  ASSERT_TRUE(test::writeFile((ready + ".after").toStdString(), pixelsOf(*canvas.bitmap())));
  ASSERT_TRUE(test::writeFile(ready.toStdString(), "painted"));
  test::waitUntil([] { return false; }, 60000);
}

// The whole history comes back, bit for bit: the picture as it was at the
// kill, and undo back through both strokes to the picture as opened.
TEST(Recovery, AKilledEditorsPictureAndHistoryAreRecoveredExactlyAtTheNextLaunch) {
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
  ASSERT_TRUE(paths::staleUndoFolders().isEmpty()) << "its owner is alive";
  ::kill(pid_t(editor.processId()), SIGKILL);
  ASSERT_TRUE(editor.waitForFinished());
  ASSERT_EQ(paths::staleUndoFolders().size(), 1);
  const QString left = paths::staleUndoFolders().first();

  RecordingUi ui;  // unscripted: the default, Recover
  VTAppController app;
  app.applicationWillFinishLaunching();
  app.applicationDidFinishLaunching();
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_TRUE(ui.alerts[0].title.startsWith(QString(kRecoveryStart) + "work.jpg from ")) << ui.alerts[0].title.toStdString();
  EXPECT_FALSE(ui.alerts[0].title.contains("changed"));
  EXPECT_EQ(ui.alerts[0].buttons, (QStringList{"Recover", "Discard"}));
  EXPECT_EQ(ui.alerts[0].cancelIndex(), 0);  // Escape keeps the work
  EXPECT_FALSE(ui.alerted(kLaunchQuestion));

  VTCanvas& canvas = *app.mCanvas;
  EXPECT_EQ(canvas.imagePath(), picture);
  EXPECT_TRUE(canvas.hasUnsavedChanges());
  EXPECT_EQ(app.mainWindow()->windowTitle(), "*work.jpg \u2014 Vantelo");
  ASSERT_TRUE(canvas.bitmap());
  EXPECT_EQ(pixelsOf(*canvas.bitmap()), test::readFile((ready + ".after").toStdString()));
  EXPECT_EQ(canvas.undoFolder(), left) << "the history goes on where it was";
  EXPECT_TRUE(paths::staleUndoFolders().isEmpty());
  EXPECT_TRUE(canvas.canUndo());
  canvas.undo();
  canvas.undo();
  EXPECT_EQ(pixelsOf(*canvas.bitmap()), test::readFile((ready + ".before").toStdString()));
  EXPECT_FALSE(canvas.hasUnsavedChanges()) << "back at the picture its file holds";
  canvas.redo();
  canvas.redo();
  EXPECT_EQ(pixelsOf(*canvas.bitmap()), test::readFile((ready + ".after").toStdString()));
  EXPECT_EQ(test::readFile(picture.toStdString()), original);  // the file as it was
  app.applicationWillTerminate();
  EXPECT_FALSE(QDir(left).exists());
}

class LeftFolders : public ::testing::Test {
 protected:
  // An undo folder as a process that has ended left it: snapshots 0 to
  // `snapshots` - 1 and the info file, stamped with the picture as it is.
  QString leave(DocumentInfo info, int snapshots) {
    const QString folder = paths::makePrivateUndoFolder();
    auto pixels = Bitmap::create(8, 8);
    SnapshotStore store(folder.toStdString());
    for (int i = 0; i < snapshots; ++i) {
      pixels->pixel(i, i)[0] = 255;
      EXPECT_EQ(store.takeSnapshot(*pixels), SnapshotStore::Request::Started);
      store.waitForWriter();
    }
    info.stampPicture();
    EXPECT_TRUE(DocumentInfo::write(folder, info.encode()));
    paths::releaseUndoFolder(folder);
    return folder;
  }
  QString indexFile(const QString& folder, int index) const {
    return QString::fromStdString(SnapshotStore(folder.toStdString()).indexPath(index));
  }
  void setFileTime(const QString& path, const QDateTime& time) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
  }
  test::ScopedHome home;
  RecordingUi ui;
};

// The attacks on recovery, each on a folder of its own: whatever happened
// to the picture's file or to the folder, work its file does not hold is
// offered (at the newest snapshot that can be read), and nothing else is.
TEST_F(LeftFolders, WorkTheFileDoesNotHoldIsAlwaysOfferedAndNothingElse) {
  const QString picture = home.path() + "/Pictures/p.jpg";
  const QString touched = home.path() + "/Pictures/touched.jpg";
  const QString ahead = home.path() + "/Pictures/ahead.jpg";
  for (const QString& p : {picture, touched, ahead}) ASSERT_TRUE(test::writePicture(p, 8, 8));
  struct Case {
    const char* what;
    QString folder;
    int offeredAt;  // -1: not offered
    bool changed = false;
  };
  std::vector<Case> cases = {
      {"unsaved work", leave({picture, true, 1, 0}, 2), 1},
      {"untitled work", leave({"", true, 0, -2}, 1), 0},
      {"file touched after the crash", leave({touched, true, 2, 0}, 3), 2, true},
      {"file two hours ahead", leave({ahead, true, 1, 0}, 2), 1, true},
      {"huge position", leave({picture, true, 2000000000, 0}, 3), 2},
      {"saved", leave({picture, false, 1, 1}, 2), -1},
      {"last one still being written", leave({picture, true, 2, 1}, 2), -1},
  };
  const QString cutNewest = leave({picture, true, 2, -2}, 3);
  ASSERT_TRUE(test::writeFile(indexFile(cutNewest, 2).toStdString(), ""));
  cases.push_back({"newest snapshot cut to nothing", cutNewest, 1});
  const QString emptyInfo = leave({picture, true, 1, 0}, 2);
  ASSERT_TRUE(test::writeFile((emptyInfo + "/document.info").toStdString(), ""));
  cases.push_back({"empty info", emptyInfo, 1});
  const QString noSnapshots = paths::makePrivateUndoFolder();
  paths::releaseUndoFolder(noSnapshots);
  cases.push_back({"no snapshots", noSnapshots, -1});
  { QFile grow(touched); ASSERT_TRUE(grow.open(QIODevice::Append)); grow.write("x"); }
  setFileTime(ahead, QDateTime::currentDateTime().addSecs(7200));
  const QString live = paths::makePrivateUndoFolder();  // ours: this process runs

  QElapsedTimer clock;
  clock.start();
  const std::vector<RecoverableWork> found = collectRecoverableWork();
  EXPECT_LT(clock.elapsed(), 5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto offered = std::find_if(found.begin(), found.end(), [&](const auto& w) { return w.folder == c.folder; });
    if (c.offeredAt < 0) {
      EXPECT_EQ(offered, found.end());
      EXPECT_FALSE(QDir(c.folder).exists());
      continue;
    }
    ASSERT_NE(offered, found.end());
    EXPECT_EQ(offered->snapshot, c.offeredAt);
    EXPECT_EQ(offered->fileChanged, c.changed);
    EXPECT_EQ(recoveryQuestion(*offered).endsWith("? The file has changed since then."), c.changed);
    EXPECT_TRUE(QDir(c.folder).exists());
  }
  EXPECT_EQ(found.size(), 7u);
  EXPECT_TRUE(QDir(live).exists());
  EXPECT_TRUE(ui.alerts.empty());
  paths::removeFolder(live);
}

// A folder whose snapshots can all be listed but whose newest one's tiles
// are damaged recovers the one before; one with nothing readable is kept.
TEST_F(LeftFolders, DamagedSnapshotsFallBackAndNothingIsDeletedUnasked) {
  const QString damaged = leave({"", true, 1, -2}, 2);
  const QString tile = QString::fromStdString(SnapshotStore(damaged.toStdString()).tilePath(1, 0));
  ASSERT_TRUE(test::writeFile(tile.toStdString(), "not a tile"));
  VTCanvas canvas;
  EXPECT_TRUE(offerRecovery(canvas, collectRecoverableWork()));
  EXPECT_EQ(canvas.undoRedoIndex(), 0);
  EXPECT_EQ(canvas.bitmap()->pixel(1, 1)[0], 0) << "snapshot 0 has only its first dot";
  EXPECT_EQ(canvas.bitmap()->pixel(0, 0)[0], 255);
  EXPECT_EQ(canvas.undoFolder(), damaged);

  const QString unreadable = leave({"", true, 0, -2}, 1);
  ASSERT_TRUE(test::writeFile(SnapshotStore(unreadable.toStdString()).tilePath(0, 0), "not a tile"));
  ui.alerts.clear();
  EXPECT_FALSE(offerRecovery(canvas, collectRecoverableWork()));
  ASSERT_EQ(ui.alerts.size(), 2u);
  EXPECT_EQ(ui.alerts[1].title, "The picture Untitled could not be recovered.");
  EXPECT_TRUE(QDir(unreadable).exists()) << "kept for another try";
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
  const QStringList kept = {canvas.undoFolder()};
  EXPECT_TRUE(kept == QStringList{first} || kept == QStringList{second});
  EXPECT_FALSE(QDir(first).exists() && QDir(second).exists()) << "the discarded one is gone";

  const QString third = leave({"", true, 0, -2}, 1);
  const QString fourth = leave({"", true, 0, -2}, 1);
  ui.alerts.clear();
  EXPECT_TRUE(offerRecovery(canvas, collectRecoverableWork()));
  EXPECT_EQ(ui.alerts.size(), 1u);  // one picture at a time: the other waits
  EXPECT_EQ(QDir(third).exists() + QDir(fourth).exists(), 2) << "one is the canvas's folder now";
  EXPECT_TRUE(canvas.undoFolder() == third || canvas.undoFolder() == fourth);
  EXPECT_FALSE(QDir(kept.first()).exists()) << "the canvas's previous folder goes";
}

// A save cut off by the end of the process leaves its temporary file beside
// the picture; the next launch removes it, and nothing else like it.
TEST_F(LeftFolders, TemporaryFilesOfAnInterruptedSaveGoAtTheNextLaunch) {
  const QString picture = home.path() + "/Pictures/p.jpg";
  ASSERT_TRUE(test::writePicture(picture, 8, 8));
  const QString pictures = home.path() + "/Pictures/";
  const QString leftover = pictures + ".p.jpg.vantelo-save-a1B2c3";
  // Too long a suffix, another picture's, and no mark of ours.
  const QStringList others = {pictures + ".p.jpg.vantelo-save-toolong", pictures + ".q.jpg.vantelo-save-a1B2c3",
                              pictures + ".p.jpg.a1B2c3"};
  const QStringList all = QStringList(others) << leftover;
  for (const QString& f : all) ASSERT_TRUE(test::writeFile(f.toStdString(), "half"));
  leave({picture, true, 1, 0}, 2);
  collectRecoverableWork();
  EXPECT_FALSE(QFile::exists(leftover));
  for (const QString& f : others) EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
  EXPECT_TRUE(QFile::exists(picture));
}

}  // namespace
}  // namespace vt
