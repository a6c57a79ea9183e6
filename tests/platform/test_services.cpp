// Platform services: the Linux folders, the private undo folder, names typed
// by the user, notifications and the Ui seam.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QProcess>
#include <QFile>

#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

// Exercises the platform helpers through their visible effects: paths under a temporary home,
// folders and locks on disk, and calls recorded in order. The undo folder test is the one with
// real state between steps: a folder counts as stale when its lock is free, so the test claims and
// releases locks itself and lets a child process hold one. The notification and Ui tests check who
// is called, in what order, and what remains after an observer or a scripted Ui is gone.
TEST(Paths, FoldersLiveUnderTheXdgPlacesOfHome) {
  test::ScopedHome home;
  EXPECT_EQ(paths::imageLibraryFolder(), home.path() + "/Pictures/Vantelo Image Library");
  EXPECT_EQ(paths::selectionsFolder(), home.path() + "/.local/share/Vantelo/Selections");
  EXPECT_EQ(paths::watermarksFolder(), home.path() + "/.local/share/Vantelo/Watermarks");
  EXPECT_EQ(paths::retinaModeFile(), home.path() + "/.config/Vantelo/2xRetina.txt");
  EXPECT_EQ(paths::expandTilde("~/a.jpg"), home.path() + "/a.jpg");
  // A tilde counts only at the very start of the path.
  EXPECT_EQ(paths::expandTilde("/x/~a"), "/x/~a");
}

TEST(Paths, UndoFolderIsPrivateAndStaleOnesOfDeadProcessesGo) {
  test::ScopedHome home;
  const QString mine = paths::makePrivateUndoFolder();
  ASSERT_FALSE(mine.isEmpty());
  EXPECT_TRUE(mine.contains("Vantelo Undo Support"));
  struct stat st{};
  ASSERT_EQ(::stat(QFile::encodeName(mine).constData(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions:
  // everything for the owner, nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder left by a process that has ended: nobody holds its lock,
  // whatever process number it once wrote down.
  const QString stale = paths::makePrivateUndoFolder();
  // Releasing gives up the lock but leaves the folder, the same state a finished process leaves
  // behind.
  paths::releaseUndoFolder(stale);
  // The number written is that of this running test, so a check by process number would take the
  // folder for a live one.
  ASSERT_TRUE(test::writeFile((stale + "/owner.pid").toStdString(), std::to_string(::getpid())));
  // One whose owner runs in another process.
  const QString others = paths::makePrivateUndoFolder();
  paths::releaseUndoFolder(others);
  QProcess owner;
  // The shell takes the lock and becomes the sleep, so it alone holds it.
  owner.start("sh", {"-c", "exec 9>>\"$0/owner.lock\" && flock -x 9 && exec sleep 30", others});
  ASSERT_TRUE(owner.waitForStarted());
  // Started does not yet mean locked. A failed claim shows that the child holds the lock; a
  // successful one is released at once, so the child can get it, and the comma makes the condition
  // false for another try.
  ASSERT_TRUE(test::waitUntil([&] { return !paths::claimUndoFolder(others) || (paths::releaseUndoFolder(others), false); }));

  EXPECT_EQ(paths::staleUndoFolders(), QStringList{stale});
  // The count is 1 because mine is locked by this process and others by the child.
  EXPECT_EQ(paths::removeStaleUndoFolders(), 1);
  EXPECT_FALSE(QDir(stale).exists());
  EXPECT_TRUE(QDir(mine).exists());  // ours, still running
  EXPECT_TRUE(QDir(others).exists());
  owner.kill();
  // The lock is free only once the process has really ended, so the next check must wait for it.
  owner.waitForFinished();
  EXPECT_EQ(paths::staleUndoFolders(), QStringList{others}) << "the kernel let go with the process";
  // Once claimed, the folder has a live owner again and leaves the stale list.
  EXPECT_TRUE(paths::claimUndoFolder(others));
  EXPECT_TRUE(paths::staleUndoFolders().isEmpty());
  paths::removeFolder(others);
  paths::removeFolder(mine);
}

TEST(Paths, TypedNamesNeverLeaveTheirFolder) {
  EXPECT_TRUE(paths::isPlainFileName("holiday.tiff"));
  // Only the exact names . and .. are refused, not every name that begins with dots.
  EXPECT_TRUE(paths::isPlainFileName("..hidden"));
  for (const char* bad : {"", ".", "..", "a/b", "../x", "/etc/passwd"}) EXPECT_FALSE(paths::isPlainFileName(bad)) << bad;
}

TEST(NotificationCenter, DeliversSynchronouslyToObserversOfThatName) {
  NotificationCenter center;
  QStringList seen;
  // Only the addresses matter: they identify the observers for removeObserver.
  int a = 0, b = 0;
  center.addObserver(&a, "OpenFileNotif", [&](const Notification& n) { seen << "a:" + n.object.toString(); });
  center.addObserver(&b, "OpenFileNotif", [&](const Notification& n) { seen << "b:" + n.object.toString(); });
  center.addObserver(&b, "Other", [&](const Notification&) { seen << "other"; });
  center.post("OpenFileNotif", QString("/x.jpg"));
  // Checked right after post with no event loop running, so delivery has to happen inside the
  // call, in order of registration.
  EXPECT_EQ(seen, (QStringList{"a:/x.jpg", "b:/x.jpg"}));
  center.removeObserver(&a);
  center.post("OpenFileNotif", QString("/y.jpg"));
  EXPECT_EQ(seen.last(), "b:/y.jpg");
  // Two deliveries from the first post and one from the second. The last entry alone would not
  // show that a stayed silent, as b comes after it.
  EXPECT_EQ(seen.size(), 3);
}

TEST(RecordingUi, AnswersFromItsScriptAndRestoresThePreviousUi) {
  Ui* before = &Ui::current();
  {
    RecordingUi ui;
    EXPECT_EQ(&Ui::current(), &ui);
    ui.alertAnswers = {2};
    EXPECT_EQ(Ui::current().alert("Question", "", {"A", "B", "C"}), 2);
    // The one scripted answer is used up, so this alert falls back to 0.
    EXPECT_EQ(Ui::current().alert("Again"), 0);
    Ui::current().beep();
    Ui::current().playSound("Frog");
    EXPECT_EQ(ui.events, (QStringList{"alert:Question", "alert:Again", "beep", "sound:Frog"}));
    EXPECT_TRUE(ui.alerted("Again"));
  }
  // The inner scope has ended, and with it the RecordingUi that had taken over as current.
  EXPECT_EQ(&Ui::current(), before);
}

}  // namespace
}  // namespace vt
