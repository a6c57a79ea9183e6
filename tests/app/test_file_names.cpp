// Pictures whose names are not UTF-8 (an old camera card, a Windows archive)
// open, save, appear in the library and go through the command line under
// their own bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>

#include "document/Document.h"
#include "panels/Aliases.h"
#include "panels/LibraryListing.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"
#include "test_panels_support.h"

namespace vt {
namespace {

// Asks lstat with the raw bytes, so no decoding of the name can hide a mismatch, and a link counts
// by itself even when its target is gone.
bool existsAt(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0;
}

class FileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = QFile::encodeName(home.path()) + "/pictures";
    QDir().mkpath(home.path() + "/pictures");
    ASSERT_TRUE(test::writePicture(home.path() + "/plain.jpg", 40, 30));
    // writePicture gets a plain ASCII name first; the rename by bytes then gives the file a name
    // that no UTF-8 text could spell.
    ASSERT_EQ(::rename(QFile::encodeName(home.path() + "/plain.jpg").constData(), (folder + "/" + latin1).constData()), 0);
  }
  // Runs while home still exists. A name the test never made just makes unlink fail, which is
  // ignored.
  void TearDown() override {
    // The temporary folder's own clean-up cannot name these.
    for (const QByteArray& name : {latin1, QByteArray("out\xff.png"), QByteArray("link\xe9.jpg")})
      ::unlink((folder + "/" + name).constData());
  }
  test::ScopedHome home;
  QByteArray folder;
  // In UTF-8 the byte E9 must be followed by continuation bytes; here a full stop follows, so the
  // name is invalid.
  const QByteArray latin1 = "caf\xe9.jpg";
};

TEST_F(FileNamesTest, ADocumentOpensAndSavesUnderTheNamesBytes) {
  Document doc;
  const Document::OpenResult opened = doc.open(paths::decodeName(folder + "/" + latin1));
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(doc.width(), 40);
  // FF occurs nowhere in valid UTF-8, so this name survives only if the decoding keeps the byte.
  const QByteArray output = folder + "/out\xff.png";
  const Document::SaveResult saved = doc.save(Document::Format::Png, paths::decodeName(output), 90);
  ASSERT_TRUE(saved.ok) << saved.error.toStdString();
  EXPECT_TRUE(existsAt(output));
  // A save moves the document to the new path, and encoding that path must give back the very
  // bytes asked for.
  EXPECT_EQ(paths::encodeName(doc.path()), output);
}

TEST_F(FileNamesTest, TheLibraryListsThemAndResolvesAliasesWithSuchNames) {
  ASSERT_EQ(::symlink((folder + "/" + latin1).constData(), (folder + "/link\xe9.jpg").constData()), 0);
  const QString library = paths::decodeName(folder);
  const QStringList entries = libraryEntries(library);
  ASSERT_TRUE(entries.contains(paths::decodeName(latin1)));
  const LibraryRow row = libraryRow(library, paths::decodeName(latin1));
  EXPECT_EQ(row.pixelWidth, 40);
  EXPECT_EQ(row.pixelHeight, 30);
  EXPECT_GT(row.size, 0);
  // For display the stray byte becomes U+FFFD, whose UTF-8 form is EF BF BD; the entry name itself
  // keeps the byte.
  EXPECT_EQ(libraryColumnText(row, "FILE_NAME"), QString::fromUtf8("caf\xef\xbf\xbd.jpg"));
  const LibraryRow alias = libraryRow(library, paths::decodeName("link\xe9.jpg"));
  EXPECT_TRUE(alias.alias);
  EXPECT_EQ(paths::encodeName(alias.target), folder + "/" + latin1);
  EXPECT_EQ(alias.pixelWidth, 40);
}

TEST_F(FileNamesTest, TheCommandLineTakesTheNamesBytes) {
  // A shell hands over the bytes; a QProcess argument would be re-encoded.
  QProcess shell;
  shell.setWorkingDirectory(QFile::decodeName(folder));
  // printf turns octal 351 into byte E9 and 377 into FF inside the shell. The last argument
  // becomes $0, the program to run, and exec makes its exit status the one QProcess sees.
  shell.start("/bin/sh", {"-c", "exec \"$0\" \"$(printf 'caf\\351.jpg')\" --export \"$(printf 'out\\377.png')\"",
                          QString(VT_BINARY_DIR) + "/src/vantelo"});
  ASSERT_TRUE(shell.waitForFinished(60000));
  EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
  EXPECT_TRUE(existsAt(folder + "/out\xff.png"));
}

}  // namespace
}  // namespace vt
