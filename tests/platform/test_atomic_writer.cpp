// The one file writer: modes under the umask, a replaced file's mode, a
// read-only file, a symbolic link, no leftovers, and the stamp that tells a
// file changed behind the editor's back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <string>

#include "platform/AtomicFileWriter.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

const std::vector<uint8_t> kNew = {'n', 'e', 'w'};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : mOld(::umask(mask)) {}
  ~ScopedUmask() { ::umask(mOld); }

 private:
  mode_t mOld;
};

TEST(AtomicFileWriter, NewFileGetsTheModeTheUmaskAllows) {
  QTemporaryDir dir;
  for (const auto& [mask, expected] : {std::pair<mode_t, mode_t>{077, 0600}, {022, 0644}, {002, 0664}}) {
    ScopedUmask umask(mask);
    const std::string path = dir.filePath(QString("new-%1").arg(mask)).toStdString();
    ASSERT_TRUE(writeFileAtomically(path, kNew).ok);
    EXPECT_EQ(modeOf(path), expected) << "umask " << std::oct << mask;
    EXPECT_EQ(test::readFile(path), "new");
  }
  // Nothing but the written files is left in the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(AtomicFileWriter, ReplacedFileKeepsItsMode) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("photo.jpg").toStdString();
  test::writeFile(path, "old");
  ::chmod(path.c_str(), 0640);
  ScopedUmask umask(022);
  ASSERT_TRUE(writeFileAtomically(path, kNew).ok);
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(test::readFile(path), "new");
}

TEST(AtomicFileWriter, ReadOnlyFileIsLockedAndLeftAlone) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("photo.jpg").toStdString();
  test::writeFile(path, "old");
  ::chmod(path.c_str(), 0444);
  const FileWriteResult r = writeFileAtomically(path, kNew);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.locked);
  EXPECT_EQ(r.error, "\u201Cphoto.jpg\u201D is locked.");
  EXPECT_EQ(test::readFile(path), "old");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFileWriter, SymlinkIsWrittenThroughToItsTarget) {
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("real");
  const std::string target = dir.filePath("real/photo.jpg").toStdString();
  const std::string link = dir.filePath("link.jpg").toStdString();
  test::writeFile(target, "old");
  ASSERT_EQ(::symlink("real/photo.jpg", link.c_str()), 0);
  ASSERT_TRUE(writeFileAtomically(link, kNew).ok);
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::readFile(target), "new");
  // A link whose target does not exist yet makes the file there.
  const std::string dangling = dir.filePath("later.jpg").toStdString();
  ASSERT_EQ(::symlink("real/later.jpg", dangling.c_str()), 0);
  ASSERT_TRUE(writeFileAtomically(dangling, kNew).ok);
  EXPECT_EQ(test::readFile(dir.filePath("real/later.jpg").toStdString()), "new");
}

TEST(AtomicFileWriter, StampTellsAFileChangedBehindOurBack) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("photo.jpg").toStdString();
  test::writeFile(path, "old");
  const FileStamp opened = fileStamp(path);
  EXPECT_FALSE(changedSince(path, opened));
  // Another program rewrites it in place, same size, a later time.
  test::writeFile(path, "odd");
  struct timespec times[2] = {{0, UTIME_OMIT}, {opened.modified.tv_sec + 5, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  EXPECT_TRUE(changedSince(path, opened));
  // Or replaces it with a new file (a sync tool's rename).
  ASSERT_TRUE(writeFileAtomically(path, kNew).ok);
  const FileStamp saved = fileStamp(path);
  EXPECT_FALSE(changedSince(path, saved));
  const std::string other = dir.filePath("other").toStdString();
  test::writeFile(other, "new");
  ::rename(other.c_str(), path.c_str());
  EXPECT_TRUE(changedSince(path, saved));
  // A file that is gone has nothing to lose.
  ::unlink(path.c_str());
  EXPECT_FALSE(changedSince(path, saved));
}

}  // namespace
}  // namespace vt
