// `vantelo batch` as scripts and clusters run it: existing outputs refused
// unless --overwrite, --skip-existing to resume, --files-from, --report, and
// --shard splitting one folder between processes with every picture written
// exactly once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>

#include "panels/VTBatchCommand.h"
#include "support/TestSupport.h"
#include "test_panels_support.h"

namespace vt {
namespace {

// Gives each test a source and a destination folder under its own home object. Lists and reports
// go beside them, so they never show up when a test lists the destination.
class BatchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = home.path() + "/source";
    destination = home.path() + "/destination";
    QDir().mkpath(source);
    QDir().mkpath(destination);
  }
  // The report's lines, parsed.
  std::vector<QJsonObject> reportOf(const QString& path) const {
    std::vector<QJsonObject> lines;
    QFile file(path);
    // A report that cannot be opened gives no lines, so the caller's count check fails instead of
    // the helper.
    if (!file.open(QIODevice::ReadOnly)) return lines;
    // The newline at the end of the file leaves an empty last piece, which must not count as an
    // entry.
    for (const QByteArray& line : file.readAll().split('\n'))
      if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
  }
  test::ScopedHome home;
  QString source, destination;
};

// Sets access and modification time together, in whole seconds; the test uses gaps of 100 seconds
// so that rounding cannot change which file is newer.
void setModified(const QString& path, time_t when) {
  struct utimbuf times {when, when};
  ::utime(QFile::encodeName(path).constData(), &times);
}

TEST_F(BatchCommandTest, ExistingOutputsAreRefusedUnlessOverwriteAndSkipExistingResumes) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) ASSERT_TRUE(test::writePicture(source + "/" + name, 20, 10));
  // Plain text instead of a picture: unchanged text proves the file was left alone, and a
  // successful decode later proves it was replaced.
  ASSERT_TRUE(test::writeFile((destination + "/a.jpg").toStdString(), "mine"));
  ASSERT_TRUE(test::writeFile((destination + "/b.jpg").toStdString(), "mine too"));

  // Two refusals make the status 1, yet c.jpg, which has no output in the way, must still be
  // converted.
  test::BinaryRun run = test::runVantelo({"batch", source, destination});
  EXPECT_EQ(run.status, 1);
  for (const char* name : {"a.jpg: ", "b.jpg: "})
    EXPECT_TRUE(run.err.contains(QString("  ") + name)) << run.err.toStdString();  // each one named
  EXPECT_EQ(test::readFile((destination + "/a.jpg").toStdString()), "mine");
  EXPECT_TRUE(QFile::exists(destination + "/c.jpg"));

  run = test::runVantelo({"batch", source, destination, "--overwrite"});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(codecs::decodeFile((destination + "/a.jpg").toStdString()).ok());

  // A re-run resumes: outputs newer than their pictures are left; an older
  // one is still not replaced without --overwrite.
  const time_t now = ::time(nullptr);
  // The sources become 100 seconds old. The outputs for a and c were written moments ago and count
  // as up to date, while b's output is set to 200 seconds old and so is older than its picture.
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) setModified(source + "/" + name, now - 100);
  setModified(destination + "/b.jpg", now - 200);
  const QString report = home.path() + "/report.jsonl";
  run = test::runVantelo({"batch", source, destination, "--skip-existing", "--report", report});
  EXPECT_EQ(run.status, 1);
  const auto lines = reportOf(report);
  // Stops here on a wrong count, since the totals below assume one line per picture: 2 skipped and
  // 1 failed.
  ASSERT_EQ(lines.size(), 3u);
  int skipped = 0, failed = 0;
  for (const QJsonObject& line : lines) {
    // The comparison adds 1 for a match and 0 otherwise.
    skipped += line["status"].toString() == "skipped";
    if (line["status"].toString() == "failed") {
      ++failed;
      EXPECT_EQ(line["source"].toString(), source + "/b.jpg");
    }
    EXPECT_TRUE(line.contains("output") && line.contains("message") && line["ms"].isDouble());
  }
  EXPECT_EQ(skipped, 2);
  EXPECT_EQ(failed, 1);
  // With both options the outdated b.jpg may be replaced, so nothing is left to fail.
  EXPECT_EQ(test::runVantelo({"batch", source, destination, "--skip-existing", "--overwrite"}).status, 0);
}

TEST_F(BatchCommandTest, FilesFromAListOrStandardInput) {
  const QString other = home.path() + "/other";
  QDir().mkpath(other);
  ASSERT_TRUE(test::writePicture(source + "/one.jpg", 20, 10));
  ASSERT_TRUE(test::writePicture(other + "/two.tiff", 10, 20));
  ASSERT_TRUE(test::writePicture(source + "/left-out.jpg", 10, 20));
  // Full paths from two different folders, which a single source folder could not supply.
  // left-out.jpg lies beside a listed picture, so it would appear in the output if the folder were
  // read instead of the list.
  const QByteArray list = (source + "/one.jpg\n" + other + "/two.tiff\n").toUtf8();
  const QString listFile = home.path() + "/list.txt";
  ASSERT_TRUE(test::writeFile(listFile.toStdString(), list.toStdString()));
  // With a list, the one folder given is the destination. --tiff applies to both pictures, so
  // one.jpg has to come out as one.tiff.
  const test::BinaryRun run = test::runVantelo({"batch", "--files-from", listFile, destination, "--tiff"});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  QStringList written = QDir(destination).entryList(QDir::Files);
  written.sort();
  EXPECT_EQ(written, (QStringList{"one.tiff", "two.tiff"}));

  // Emptied so that the TIFF files of the first run cannot turn up in the second listing.
  QDir(destination).removeRecursively();
  QDir().mkpath(destination);
  QProcess piped;
  // Started by hand because the list has to be written to the program's standard input.
  piped.start(QString(VT_BINARY_DIR) + "/src/vantelo", {"batch", "--files-from", "-", destination});
  ASSERT_TRUE(piped.waitForStarted());
  piped.write(list);
  // Closing the channel marks the end of the list; without it a program reading to the end of its
  // input would keep waiting.
  piped.closeWriteChannel();
  ASSERT_TRUE(piped.waitForFinished(60000));
  EXPECT_EQ(piped.exitCode(), 0) << piped.readAllStandardError().toStdString();
  written = QDir(destination).entryList(QDir::Files);
  written.sort();
  // No format option this time, so the TIFF picture is written as a JPEG too.
  EXPECT_EQ(written, (QStringList{"one.jpg", "two.jpg"}));
}

TEST_F(BatchCommandTest, FourShardsWriteEveryPictureExactlyOnce) {
  // 23 does not divide by 4, so the shards cannot all get the same number of pictures.
  constexpr int kPictures = 23;
  for (int i = 0; i < kPictures; ++i)
    ASSERT_TRUE(test::writePicture(source + QString("/IMG_%1.JPG").arg(i, 4, 10, QChar('0')), 16 + i, 12));
  ASSERT_TRUE(test::writeFile((source + "/notes.txt").toStdString(), "not a picture"));
  // Names that clash across shards: only the first in sorted order is converted.
  ASSERT_TRUE(test::writePicture(source + "/IMG_0005.tiff", 8, 8));

  std::vector<std::unique_ptr<QProcess>> shards;
  // All four processes are started before any is waited for, so they work on the same folders at
  // the same time. Shards are numbered from 1, and each has its own report file.
  for (int k = 1; k <= 4; ++k) {
    auto p = std::make_unique<QProcess>();
    p->start(QString(VT_BINARY_DIR) + "/src/vantelo",
             {"batch", source, destination, "--shard", QString("%1/4").arg(k), "--report",
              home.path() + QString("/report-%1.jsonl").arg(k)});
    shards.push_back(std::move(p));
  }
  for (auto& p : shards) ASSERT_TRUE(p->waitForFinished(120000));
  // Counts how often each output path is reported across all shards. An entry with an empty output
  // list raises only `entries`, which is how files that were not converted are still accounted
  // for.
  QHash<QString, int> writes;
  int entries = 0;
  for (int k = 1; k <= 4; ++k)
    for (const QJsonObject& line : reportOf(home.path() + QString("/report-%1.jsonl").arg(k))) {
      ++entries;
      for (const QJsonValue& output : line["output"].toArray()) ++writes[output.toString()];
    }
  // 23 pictures plus notes.txt and IMG_0005.tiff make 25. A file taken by two shards would raise
  // the total, and one taken by none would lower it.
  EXPECT_EQ(entries, kPictures + 2);  // each entry of the folder in exactly one shard
  // IMG_0005.JPG and IMG_0005.tiff compete for one output name, so there are 23 different paths,
  // not 24.
  ASSERT_EQ(writes.size(), kPictures);
  for (auto it = writes.cbegin(); it != writes.cend(); ++it) EXPECT_EQ(it.value(), 1) << it.key().toStdString();
  // The reports could agree with each other and still be wrong, so the folder itself is counted as
  // well.
  EXPECT_EQ(QDir(destination).entryList(QDir::Files).size(), kPictures);
}

TEST(BatchCommandLineOptions, ParsesTheClusterOptions) {
  // The lone "-" has to be read as the value of --files-from, and "out" as the destination, with
  // the source left empty.
  const BatchCommand cmd = parseBatchCommand(
      {"--files-from", "-", "out", "--shard", "2/4", "--report", "r.jsonl", "--skip-existing", "--overwrite"});
  ASSERT_TRUE(cmd.error.isEmpty()) << cmd.error.toStdString();
  EXPECT_EQ(cmd.settings.filesFrom, "-");
  EXPECT_TRUE(cmd.settings.source.isEmpty());
  EXPECT_EQ(cmd.settings.destination, "out");
  EXPECT_EQ(cmd.settings.shard, 2);
  EXPECT_EQ(cmd.settings.shardCount, 4);
  EXPECT_EQ(cmd.settings.reportFile, "r.jsonl");
  // Skipping and overwriting are kept as separate settings, so giving both options must set both.
  EXPECT_TRUE(cmd.settings.skipUpToDate);
  EXPECT_EQ(cmd.settings.existing, ExistingOutputs::Replace);
  EXPECT_EQ(parseBatchCommand({"in", "out"}).settings.existing, ExistingOutputs::Refuse);
  // The shard cases sit just outside 1 <= K <= N: 0 is too low, 5 of 4 too high, N = 0 allows no
  // K, and "2" has no N. The others pair a list with two folders and leave a value out.
  for (const QStringList& bad : std::vector<QStringList>{{"in", "out", "--shard", "0/4"},
                                                         {"in", "out", "--shard", "5/4"},
                                                         {"in", "out", "--shard", "1/0"},
                                                         {"in", "out", "--shard", "2"},
                                                         {"in", "out", "--files-from", "list"},
                                                         {"in", "out", "--report"}})
    EXPECT_FALSE(parseBatchCommand(bad).error.isEmpty()) << bad.join(' ').toStdString();
}

}  // namespace
// Each refusal says what the option needs, in the same words whether its
// value is missing or wrong, and names what it does not know.
TEST(BatchCommandLineOptions, RefusalsSayWhatTheOptionNeeds) {
  // Whole messages are compared, so changing the wording in the parser means changing it here.
  // --fit, --quality and --report are tried with the value missing at the end of the line, and the
  // first two also with a bad value, expecting identical text.
  const std::vector<std::pair<QStringList, QString>> cases = {
      {{"in", "out", "--fit"}, "--fit needs a size WIDTHxHEIGHT, such as 1600x1200"},
      {{"in", "out", "--fit", "0x10"}, "--fit needs a size WIDTHxHEIGHT, such as 1600x1200"},
      {{"in", "out", "--watermark"}, "--watermark needs a picture file"},
      {{"in", "out", "--watermark", "w", "--at", "1;2"}, "--at needs a position X,Y, such as 20,20"},
      {{"in", "out", "--watermark", "w", "--opacity", "101"}, "--opacity needs a percentage from 0 to 100"},
      {{"in", "out", "--opacity", "50"}, "--at and --opacity need --watermark"},
      {{"in", "out", "--quality"}, "--quality needs a JPEG quality from 1 to 100"},
      {{"in", "out", "--quality", "high"}, "--quality needs a JPEG quality from 1 to 100"},
      {{"in", "out", "--shard", "5/4"}, "--shard needs K/N with 1 <= K <= N, such as 2/4"},
      {{"out", "--files-from"}, "--files-from needs a file listing the pictures, or - for standard input"},
      {{"in", "out", "--report"}, "--report needs a file for the report, or - for standard output"},
      {{"in", "out", "--png"}, "unknown option --png"},
      {{"in", "out", "extra"}, "more than a source and a destination folder: extra"},
      {{"--files-from", "list", "in", "out"},
       "--files-from needs the destination folder alone: vantelo batch --files-from LIST DEST"},
  };
  // The arguments are printed on failure to show which row of the table broke.
  for (const auto& [args, error] : cases) EXPECT_EQ(parseBatchCommand(args).error, error) << args.join(' ').toStdString();
  // A value may start with a dash, and options may come before the folders.
  const BatchCommand placed = parseBatchCommand({"--watermark", "w", "--at", "-5,-6", "in", "out"});
  ASSERT_TRUE(placed.error.isEmpty()) << placed.error.toStdString();
  // Negative positions must survive parsing: "-5,-6" is the value of --at, not an unknown option.
  EXPECT_EQ(placed.settings.watermarkX, -5);
  EXPECT_EQ(placed.settings.watermarkY, -6);
  EXPECT_EQ(placed.settings.source, "in");
}

}  // namespace vt
