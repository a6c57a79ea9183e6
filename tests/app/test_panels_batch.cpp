// The batch processor: the entry filter, naming, fit, watermark and outputs
// of a conversion, the entries it refuses, the same files with one worker or
// many, the folder checks, the window (which leaves the editor's picture
// alone), and the command line.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QLabel>
#include <QListWidget>
#include <numeric>

#include "app/VTAppController.h"
#include "canvas/VTCanvas.h"
#include "panels/VTBatchCommand.h"
#include "panels/VTBatchJob.h"
#include "panels/VTImageProcessor.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/PictureKinds.h"
#include "support/TestSupport.h"
#include "test_panels_support.h"

namespace vt {
namespace {

// Goes through encodeName because the codecs take a path as bytes, not as a QString.
codecs::DecodeResult decode(const QString& path) { return codecs::decodeFile(QFile::encodeName(path).toStdString()); }

// Red, green, blue of pixel (x, y) of a picture file.
std::array<int, 3> rgbAt(const QString& path, int x, int y) {
  // Pixels are stored as alpha, red, green, blue, hence the start at p[1]. A file that does not
  // decode gives -1 three times, which equals no real colour, so the comparison in the test fails
  // instead of crashing.
  const auto d = decode(path);
  if (!d.ok()) return {-1, -1, -1};
  const uint8_t* p = d.bitmap->pixel(x, y);
  return {p[1], p[2], p[3]};
}

// Hidden files are listed too, so a temporary file left behind would break the exact comparisons.
// The sort is by character code: upper case comes before lower case.
QStringList filesIn(const QString& folder) {
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  names.sort();
  return names;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = home.path() + "/source";
    destination = home.path() + "/destination";
    // Holds link targets, watermarks and the editor's own picture, which must not count as entries
    // of the source folder.
    elsewhere = home.path() + "/elsewhere";
    for (const QString& f : {source, destination, elsewhere}) QDir().mkpath(f);
  }
  // Fills in the folders only; whatever a test does not set stays at the BatchSettings default,
  // which writes JPEG.
  BatchSettings settings() const {
    BatchSettings s;
    s.source = source;
    s.destination = destination;
    return s;
  }

  test::ScopedHome home;
  RecordingUi ui;
  QString source, destination, elsewhere;
};

TEST(BatchFit, KeepsTheAspectRatioAndTouchesTheBox) {
  const struct {
    SizeF image, box, fitted;
  } cases[] = {
      {{4000, 2000}, {800, 600}, {800, 400}},   {{1000, 2000}, {800, 600}, {300, 600}},
      {{400, 300}, {800, 600}, {800, 600}},     {{4000, 3000}, {1600, 1200}, {1600, 1200}},
      {{3000, 2000}, {1000, 700}, {1000, 666.66668701171875}},  // a fraction stays for the canvas to cut
      {{10000, 10}, {800, 600}, {800, 1}},      // never below one pixel
  };
  for (const auto& c : cases) {
    // The smaller of the two ratios wins: 4000 x 2000 into 800 x 600 gives 0.2 and 0.3, so 800 x
    // 400. A picture smaller than the box is enlarged, as 400 x 300 shows. 10000 x 10 scales by
    // 0.08 to a height of 0.8, which is raised to 1.
    const SizeF fitted = fitSize(c.image, c.box);
    EXPECT_DOUBLE_EQ(fitted.width, c.fitted.width) << c.image.width << "x" << c.image.height;
    EXPECT_DOUBLE_EQ(fitted.height, c.fitted.height) << c.image.width << "x" << c.image.height;
  }
  // Equal ratios that float arithmetic lands a hair below a whole number.
  for (int w = 1; w <= 64; ++w)
    for (int h = 1; h <= 64; ++h) {
      // The box is exactly seven times the image, so both sides must come out whole. The cast to
      // int truncates, so a result such as 20.9999 instead of 21 would lose a pixel and fail here.
      const SizeF fitted = fitSize({double(w), double(h)}, {double(w) * 7, double(h) * 7});
      ASSERT_EQ(int(fitted.width), w * 7) << w << "x" << h;
      ASSERT_EQ(int(fitted.height), h * 7) << w << "x" << h;
    }
}

TEST(BatchFolders, TheFourRefusals) {
  test::ScopedHome home;
  const QString a = home.path() + "/a", b = home.path() + "/b";
  // Both folders have to exist, or the rows about equal folders and the accepted pair would meet
  // the Missing problem instead.
  QDir().mkpath(a);
  QDir().mkpath(b);
  const struct {
    QString source, destination;
    FolderProblem problem;
    const char* text;
  } cases[] = {
      {"", b, FolderProblem::NoSource, "Choose a source folder."},
      {a, "", FolderProblem::NoDestination, "Choose a destination folder."},
      {a, a, FolderProblem::SameFolder, "Source and destination folder cannot be the same."},
      // Another spelling of the same folder would write over the originals.
      {a, home.path() + "/./a/", FolderProblem::SameFolder, "Source and destination folder cannot be the same."},
      {a, home.path() + "/missing", FolderProblem::Missing, "Error: Source or destination folder does not exist."},
      {home.path() + "/missing", b, FolderProblem::Missing, "Error: Source or destination folder does not exist."},
      {a, b, FolderProblem::None, ""},
  };
  for (const auto& c : cases) {
    // The row with "/./a/" passes only if the folders are compared by what they are and not by
    // their text. A missing folder gives the same problem on either side, and None has an empty
    // text.
    EXPECT_EQ(checkBatchFolders(c.source, c.destination), c.problem) << c.source.toStdString();
    EXPECT_EQ(folderProblemText(c.problem), c.text);
  }
}

TEST_F(BatchTest, ConvertsEveryPictureWhateverTheLetterCaseAndSaysWhyTheRestIsLeft) {
  // A camera folder: upper-case JPEGs, other spellings of the kinds, a PNG.
  ASSERT_TRUE(test::writePicture(source + "/IMG_0001.JPG", 40, 20, 10, 200, 10));
  ASSERT_TRUE(test::writePicture(source + "/photo.jpeg", 30, 20));
  ASSERT_TRUE(test::writePicture(source + "/scan.TIF", 24, 16));
  auto png = Bitmap::create(12, 10);
  ASSERT_TRUE(codecs::writePng(*png, (source + "/logo.png").toStdString()).ok);
  ASSERT_TRUE(test::writePicture(elsewhere + "/far.tiff", 20, 40, 250, 5, 5));
  // The link and its target differ in name and folder, so the output shows which name was used,
  // and the 20 x 40 size and the colour show which picture was read.
  ASSERT_TRUE(QFile::link(elsewhere + "/far.tiff", source + "/portrait.tiff"));
  ASSERT_TRUE(test::writePicture(source + "/no-extension", 8, 8));  // a picture by its content
  // notes.txt and broken.jpg hold the same bytes. The first is skipped as no picture, while the
  // second claims to be one by its extension and so counts as a failure.
  ASSERT_TRUE(test::writeFile((source + "/notes.txt").toStdString(), "not a picture"));
  ASSERT_TRUE(test::writeFile((source + "/broken.jpg").toStdString(), "not a picture"));
  QDir().mkpath(source + "/folder");

  BatchSettings s = settings();
  // Two kinds for each of the six readable entries make twelve files.
  s.writeTiff = s.writeJpeg = true;
  std::vector<int> progress;
  int maximum = 0;
  BatchHooks hooks;
  // The values are kept in order, so a step repeated, missed or out of turn shows up in the
  // comparison below.
  hooks.progress = [&](int value, int max) {
    progress.push_back(value);
    maximum = max;
  };
  const BatchSummary summary = runBatch(s, hooks);

  QStringList expected;
  for (const char* stem : {"IMG_0001", "logo", "no-extension", "photo", "portrait", "scan"})
    expected << QString(stem) + ".jpg" << QString(stem) + ".tiff";
  expected.sort();
  EXPECT_EQ(filesIn(destination), expected);
  // The alias's target is converted under the alias's name.
  EXPECT_EQ(rgbAt(destination + "/portrait.tiff", 5, 5), (std::array<int, 3>{250, 5, 5}));
  // JPEG changes colours slightly, so only the size is compared for this output; the exact colour
  // is read from the TIFF.
  EXPECT_EQ(decode(destination + "/portrait.jpg").bitmap->width(), 20);
  EXPECT_EQ(decode(destination + "/IMG_0001.tiff").bitmap->width(), 40);
  // Nine entries divide into six written, two skipped (the folder and notes.txt) and one failed.
  EXPECT_EQ(summary.entries, 9);
  EXPECT_EQ(summary.written, 6);
  EXPECT_EQ(summary.skipped, 2);
  ASSERT_EQ(summary.failed, 1);
  EXPECT_EQ(summary.failures[0].name, "broken.jpg");
  EXPECT_TRUE(summary.failures[0].reason.contains("could not be opened")) << summary.failures[0].reason.toStdString();
  // Every entry left out is listed with its reason.
  QStringList problems;
  // problems holds the skipped entries as well as the failed one, while failures holds only the
  // latter. Sorting makes the indexes below independent of the order of the folder listing.
  for (const BatchEntry& e : summary.problems) problems << e.name + ": " + e.reason;
  problems.sort();
  ASSERT_EQ(problems.size(), 3);
  EXPECT_TRUE(problems[0].startsWith("broken.jpg: The picture")) << problems[0].toStdString();
  EXPECT_EQ(problems[1], "folder: It is a folder.");
  EXPECT_EQ(problems[2], "notes.txt: It is not a picture.");
  // One step per entry, then the end; and no alert held the batch up.
  EXPECT_EQ(progress, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(maximum, 9);
  EXPECT_TRUE(ui.alerts.empty());
  // The count of one takes the singular "picture", and the line carries no full stop; the window
  // adds that itself.
  EXPECT_EQ(batchSummaryLine(summary), "6 pictures written, 2 entries skipped, 1 picture failed");
}

TEST_F(BatchTest, ThePicturesPhonesAndTheWebMakeAreConverted) {
  auto picture = Bitmap::create(24, 12);
  // Written as a little-endian word, 0x20c040ff lies in memory as FF 40 C0 20: opaque, red 64,
  // green 192, blue 32.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 24; ++x) *reinterpret_cast<uint32_t*>(picture->pixel(x, y)) = 0x20c040ffu;  // A,R,G,B bytes
  const struct {
    const char* name;
    codecs::FileKind kind;
  } sources[] = {{"web.webp", codecs::FileKind::Webp}, {"web.avif", codecs::FileKind::Avif}, {"new.jxl", codecs::FileKind::Jxl}};
  for (const auto& c : sources) {
    codecs::EncodeRequest request;
    request.kind = c.kind;
    // WebP and JPEG XL are encoded without loss, so a colour can be compared exactly after the
    // conversion; the AVIF source is lossy and only its outcome is counted.
    request.lossless = c.kind != codecs::FileKind::Avif;
    const std::vector<uint8_t> bytes = c.kind == codecs::FileKind::Webp ? codecs::encodeWebp(*picture, request)
                                       : c.kind == codecs::FileKind::Jxl ? codecs::encodeJxl(*picture, request)
                                                                         : codecs::encodeHeif(*picture, request);
    ASSERT_TRUE(test::writeFile((source + "/" + c.name).toStdString(), std::string(bytes.begin(), bytes.end())));
  }
  BatchSettings s = settings();
  s.writeTiff = true;
  // JPEG is switched off by hand, since the default settings would add it to the two kinds asked
  // for here.
  s.writeJpeg = false;
  s.writeWebp = true;
  const BatchSummary summary = runBatch(s, {});
  // web.webp and web.avif share a name: the first converted keeps it.
  EXPECT_EQ(summary.written + summary.failed, 3);
  for (const char* written : {"new.tiff", "new.webp", "web.tiff", "web.webp"})
    EXPECT_TRUE(filesIn(destination).contains(written)) << written;
  // The exact values set above, after a lossless JPEG XL source and a TIFF output.
  EXPECT_EQ(rgbAt(destination + "/new.tiff", 3, 3), (std::array<int, 3>{64, 192, 32}));
  // The kind comes from decoding the file, so a WebP name on other content would not pass.
  EXPECT_EQ(decode(destination + "/new.webp").kind, codecs::FileKind::Webp);
}

TEST_F(BatchTest, FitsAndWatermarksAtTheOpacityGiven) {
  ASSERT_TRUE(test::writePicture(source + "/dark.tiff", 400, 200, 0, 0, 0));
  ASSERT_TRUE(test::writePicture(elsewhere + "/mark.tiff", 10, 4, 255, 255, 255));
  BatchSettings s = settings();
  s.writeTiff = true;
  s.writeJpeg = false;
  // 400 x 200 into 800 x 600 allows a factor of 2 by width and 3 by height, so the picture doubles
  // to 800 x 400.
  s.fit = true;
  s.fitWidth = 800;
  s.fitHeight = 600;
  s.watermarkPath = elsewhere + "/mark.tiff";
  s.watermarkX = 5;
  s.watermarkY = 2;
  // The loop writes dark.tiff twice, and the second round has to take the place of the first one's
  // output.
  s.existing = ExistingOutputs::Replace;
  BatchHooks hooks;
  // White over black makes the level the opacity itself: 50 percent of 255 is 127.5, so 128 with
  // one step of tolerance, and 100 percent is 255.
  for (const auto& [opacity, level] : {std::pair{50, 128}, std::pair{100, 255}}) {
    s.watermarkOpacity = opacity;
    ASSERT_EQ(runBatch(s, hooks).written, 1);
    const QString out = destination + "/dark.tiff";
    const auto d = decode(out);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.bitmap->width(), 800);
    EXPECT_EQ(d.bitmap->height(), 400);
    // Lower-left corner at (5, 2) from the bottom: rows 394 ... 397, columns 5 ... 14.
    EXPECT_NEAR(rgbAt(out, 5, 397)[0], level, 1) << opacity;
    EXPECT_NEAR(rgbAt(out, 14, 394)[1], level, 1) << opacity;
    // These four pixels lie just outside the mark on each side. They stay black only if the mark
    // keeps its 10 x 4 size, that is, if it is laid on after the picture has been enlarged.
    EXPECT_EQ(rgbAt(out, 5, 398)[0], 0);
    EXPECT_EQ(rgbAt(out, 5, 393)[0], 0);
    EXPECT_EQ(rgbAt(out, 4, 397)[0], 0);
    EXPECT_EQ(rgbAt(out, 15, 397)[0], 0);
  }
}

TEST_F(BatchTest, TheWatermarkFolderGetsOurDefaultPictureOnce) {
  prepareWatermarksFolder();
  const QString installed = paths::watermarksFolder() + "/CORVANNE.jpg";
  QFile resource(":/Title.jpg");
  ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
  EXPECT_EQ(QByteArray::fromStdString(test::readFile(installed.toStdString())), resource.readAll());
  // A file copied out of Qt's resources usually comes out read-only, which would stop the user
  // from changing it.
  EXPECT_TRUE(QFileInfo(installed).isWritable());
  // Of the two logos only the TIFF is offered: the list of watermarks leaves PNG files out.
  test::writePicture(paths::watermarksFolder() + "/logo.tiff", 4, 4);
  test::writePicture(paths::watermarksFolder() + "/logo.png", 4, 4);
  QStringList names = watermarkNames();
  names.sort();
  EXPECT_EQ(names, QStringList({"CORVANNE.jpg", "logo.tiff"}));
  // A default the user deleted stays deleted.
  QFile::remove(installed);
  // The second call finds the file missing and still does not bring it back, so its absence alone
  // must not trigger the installation.
  prepareWatermarksFolder();
  EXPECT_FALSE(QFile::exists(installed));
}

TEST_F(BatchTest, TheWindowLeavesTheEditorsPictureAloneAndPlaysGlass) {
  VTAppController app;
  app.applicationWillFinishLaunching();
  ui.alertAnswers = {2};  // no new image at launch
  app.applicationDidFinishLaunching();
  // The editor holds a picture with a change that is not saved.
  ASSERT_TRUE(test::writePicture(elsewhere + "/mine.tiff", 30, 20, 1, 2, 3));
  ASSERT_TRUE(app.mCanvas->setImagePath(elsewhere + "/mine.tiff"));
  // Writes into the bitmap directly, so the change exists in memory only; reloading the file would
  // lose it and be noticed.
  app.mCanvas->bitmap()->pixel(4, 5)[1] = 200;
  // A copy of its own, because a pointer to the live bitmap would change along with it and the
  // comparison at the end would prove nothing.
  const auto before = app.mCanvas->bitmap()->clone();
  ASSERT_TRUE(test::writePicture(source + "/one.jpg", 40, 30));
  ASSERT_TRUE(test::writePicture(source + "/two.tiff", 30, 40));
  ASSERT_TRUE(test::writeFile((source + "/three.jpg").toStdString(), "broken"));

  VTImageProcessor& window = VTImageProcessor::sharedImageProcessor();
  std::vector<int> shown;
  QStringList statuses;
  // Takes the status text at the moment the bar moves, which shows whether the two agree and not
  // just how they end.
  QObject::connect(window.mProgressBar, &QProgressBar::valueChanged, &window, [&](int v) {
    shown.push_back(v);
    statuses << window.mStatus->text();
  });
  // Drops the alerts from the launch, so that the check for none at the end speaks of the batch
  // alone.
  ui.alerts.clear();
  // Has to be set up before imageProcessor() opens the window, since the steps inside run while
  // that call is still waiting for the window to close.
  test::whenModal([&](QWidget*) {
    EXPECT_EQ(window.mWatermark->itemText(0), "None");
    EXPECT_EQ(window.mWatermark->findText("CORVANNE.jpg"), 1);
    window.mSrcFolder->setText(source);
    window.mDstFolder->setText(destination);
    window.mFileTypeTIFF->setChecked(false);
    window.mFileTypeJPEG->setChecked(true);
    window.mImageSizeFit->setChecked(true);
    // An 80 x 60 box takes one.jpg from 40 x 30 to the full 80 x 60. two.tiff, 30 x 40, is bound
    // by its height and grows by 1.5 to 45 x 60, hence the width checked for one and the height
    // for the other.
    window.mImageSizeW->setValue(80);
    window.mImageSizeH->setValue(60);
    // The batch is over when click() returns, so the list, status and button can be read straight
    // away.
    window.mRunButton->click();
    // What failed stays listed in the open window until it is closed.
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(window.mProblems->count(), 1);
    EXPECT_TRUE(window.mProblems->item(0)->text().startsWith("three.jpg (failed): ")) << window.mProblems->item(0)->text().toStdString();
    EXPECT_EQ(window.mStatus->text(), "2 pictures written, 0 entries skipped, 1 picture failed.");
    EXPECT_EQ(window.mCancelButton->text(), "Close");
    window.mCancelButton->click();
  });
  app.imageProcessor();
  // The window is shared and outlives this test, while the slot refers to local variables; left
  // connected, a later batch would write into dead ones.
  QObject::disconnect(window.mProgressBar, nullptr, &window, nullptr);

  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(filesIn(destination), QStringList({"one.jpg", "two.jpg"}));
  EXPECT_EQ(decode(destination + "/one.jpg").bitmap->width(), 80);
  EXPECT_EQ(decode(destination + "/two.jpg").bitmap->height(), 60);
  // One failure among three pictures does not silence the sound; two were written.
  EXPECT_EQ(ui.sounds, QStringList({"Glass"}));
  // No question first: the failure was in the window's list.
  EXPECT_TRUE(ui.alerts.empty());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 3);
  // At the bar's last step the status already names the third entry, so the text is set before the
  // value.
  EXPECT_TRUE(statuses.back().startsWith("3 of 3: ")) << statuses.back().toStdString();
  EXPECT_FALSE(window.mProgressBar->isVisible());
  // The editor's picture, its file and its change are as they were.
  EXPECT_EQ(app.mCanvas->imagePath(), elsewhere + "/mine.tiff");
  ASSERT_EQ(app.mCanvas->bitmap()->width(), 30);
  // Compares row by row, four bytes for each of the 30 pixels, so the unsaved red value at (4, 5)
  // is covered too.
  for (int y = 0; y < 20; ++y)
    ASSERT_EQ(std::memcmp(app.mCanvas->bitmap()->row(y), before->row(y), 4 * 30), 0) << "row " << y;
  app.applicationWillTerminate();
}

TEST_F(BatchTest, RefusesEntriesThatWouldOverwriteEachOtherOrTheDestination) {
  ASSERT_TRUE(test::writePicture(source + "/beach.jpg", 40, 20, 200, 0, 0));
  // Either beach would produce beach.jpg and beach.tiff, so converting both would lose one. Their
  // different colours tell afterwards which one was used.
  ASSERT_TRUE(test::writePicture(source + "/beach.tiff", 20, 40, 0, 200, 0));
  ASSERT_TRUE(test::writePicture(source + "/photo.jpg", 16, 16));
  ASSERT_TRUE(test::writePicture(destination + "/kept.tiff", 12, 12, 0, 0, 250));
  const std::string keptBytes = test::readFile((destination + "/kept.tiff").toStdString());
  // Here the source entry is the very file its output would replace.
  ASSERT_TRUE(QFile::link(destination + "/kept.tiff", source + "/kept.tiff"));

  BatchSettings s = settings();
  s.writeTiff = s.writeJpeg = true;
  std::vector<BatchEntry> reported;
  BatchHooks hooks;
  hooks.entryDone = [&](int, int, const BatchEntry& entry) { reported.push_back(entry); };
  const BatchSummary summary = runBatch(s, hooks);

  EXPECT_EQ(summary.written, 2);  // photo and the first beach
  ASSERT_EQ(summary.failed, 2);
  // The beach listed first is converted; the other is refused, naming both.
  QString first, second;
  // The order of the folder listing is not assumed: the beach reported first goes into first, the
  // next into second.
  for (const BatchEntry& e : reported)
    if (e.name.startsWith("beach")) (first.isEmpty() ? first : second) = e.name;
  // Nor is the order of the two failures: the one bearing the second beach's name is the clash,
  // the other must be the alias.
  const BatchEntry& refusedBeach = summary.failures[0].name == second ? summary.failures[0] : summary.failures[1];
  const BatchEntry& refusedAlias = summary.failures[0].name == second ? summary.failures[1] : summary.failures[0];
  EXPECT_EQ(refusedBeach.name, second);
  EXPECT_TRUE(refusedBeach.reason.contains("same name as " + first)) << refusedBeach.reason.toStdString();
  // The expected colour follows from whichever beach came first.
  const std::array<int, 3> firstColour =
      first == "beach.jpg" ? std::array<int, 3>{200, 0, 0} : std::array<int, 3>{0, 200, 0};
  EXPECT_EQ(rgbAt(destination + "/beach.tiff", 5, 5), firstColour);
  // The alias into the destination is refused, naming its target, which stays as it was.
  EXPECT_EQ(refusedAlias.name, "kept.tiff");
  EXPECT_TRUE(refusedAlias.reason.contains(destination + "/kept.tiff")) << refusedAlias.reason.toStdString();
  EXPECT_EQ(test::readFile((destination + "/kept.tiff").toStdString()), keptBytes);
  // There is no kept.jpg, so a refused entry writes none of its outputs, not even the one that
  // would have overwritten nothing.
  EXPECT_EQ(filesIn(destination), QStringList({"beach.jpg", "beach.tiff", "kept.tiff", "photo.jpg", "photo.tiff"}));

  // The command line names the refused entries and fails.
  QDir(destination).removeRecursively();
  // An empty folder again, so the command meets no outputs of the first run. The kept.tiff link
  // now points at nothing and must still be named among the refusals.
  QDir().mkpath(destination);
  const test::BinaryRun run = test::runVantelo({"batch", source, destination});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.contains(second + ": ") && run.err.contains("kept.tiff: ")) << run.err.toStdString();
}

TEST_F(BatchTest, ManyWorkersWriteTheFilesOneWorkerWrites) {
  // Pictures of several sizes and kinds, fitted, watermarked, in both types.
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(test::writePicture(source + QString("/p%1.%2").arg(i).arg(i % 3 ? "jpg" : "tiff"), 90 + 37 * i,
                                   60 + 23 * (i % 5), 20 * i, 255 - 20 * i, 7 * i));
  ASSERT_TRUE(test::writePicture(elsewhere + "/mark.tiff", 10, 6, 255, 255, 255));
  BatchSettings s = settings();
  s.writeTiff = s.writeJpeg = true;
  // The box makes some pictures grow and others shrink: p0 goes from 90 x 60 to 120 x 80, while
  // p11, 497 pixels wide, comes down to 120.
  s.fit = true;
  s.fitWidth = 120;
  s.fitHeight = 100;
  s.watermarkPath = elsewhere + "/mark.tiff";
  s.watermarkX = s.watermarkY = 3;
  s.watermarkOpacity = 60;
  // Given outright, so the stored preference plays no part in either run.
  s.jpegQuality = 80;
  const QString one = home.path() + "/one", many = home.path() + "/many";
  QDir().mkpath(one);
  QDir().mkpath(many);
  std::vector<int> order;
  BatchHooks hooks;
  hooks.entryDone = [&](int index, int, const BatchEntry&) { order.push_back(index); };
  // The two runs differ in nothing but folder and number of workers, so a differing byte can only
  // come from the way the work is shared out.
  s.destination = one;
  s.threads = 1;
  ASSERT_EQ(runBatch(s, hooks).written, 12);
  s.destination = many;
  s.threads = 8;
  // Without this the order of the single worker's run would stand in front of the one being
  // tested.
  order.clear();
  ASSERT_EQ(runBatch(s, hooks).written, 12);

  std::vector<int> inSourceOrder(12);
  std::iota(inSourceOrder.begin(), inSourceOrder.end(), 0);
  // Eight workers may finish in any order, yet the reports must arrive as 0 to 11, one for each
  // entry.
  EXPECT_EQ(order, inSourceOrder);
  // Twelve pictures in two kinds. The count also keeps the comparison of the two folders from
  // passing on empty lists.
  ASSERT_EQ(filesIn(one).size(), 24);
  ASSERT_EQ(filesIn(many), filesIn(one));
  for (const QString& name : filesIn(one))
    EXPECT_TRUE(test::readFile((one + "/" + name).toStdString()) == test::readFile((many + "/" + name).toStdString()))
        << name.toStdString();
}

TEST_F(BatchTest, JpegQualityIsThePreferenceUnlessGiven) {
  ASSERT_TRUE(test::writePicture(source + "/photo.tiff", 64, 48, 90, 140, 30));
  BatchSettings s = settings();
  s.existing = ExistingOutputs::Replace;
  // Each call writes the same photo.jpg, which is why the settings above replace existing outputs;
  // otherwise a later quality could not reach the file.
  auto bytesAt = [&](int quality) {
    s.jpegQuality = quality;
    runBatch(s, {});
    return test::readFile((destination + "/photo.jpg").toStdString());
  };
  settings::setJpegQuality(25);
  // A quality of 0 means that the preference applies, here 25.
  const std::string preferred = bytesAt(0);
  EXPECT_EQ(preferred, bytesAt(25));
  // Guards the equality above: if the quality were ignored altogether, all three outputs would be
  // the same.
  EXPECT_NE(preferred, bytesAt(90));
  // Put back so that the preference does not carry over into later tests.
  settings::setJpegQuality(settings::kDefaultJpegQuality);
}

TEST_F(BatchTest, TheWindowRefusesBadFoldersAndPlaysNothingWithoutPictures) {
  VTImageProcessor& window = VTImageProcessor::sharedImageProcessor();
  // The window is shared between tests and may still hold their text, so each step sets the field
  // it depends on.
  window.mSrcFolder->setText("");
  window.mDstFolder->setText(destination);
  window.run();
  EXPECT_TRUE(ui.alerted("Choose a source folder."));
  // An unchosen folder brings an alert without a beep, while a folder that does not exist brings
  // both, as the count of one below shows.
  EXPECT_EQ(ui.beeps, 0);
  window.mSrcFolder->setText(home.path() + "/missing");
  window.run();
  EXPECT_TRUE(ui.alerted("Error: Source or destination folder does not exist."));
  EXPECT_EQ(ui.beeps, 1);
  window.mSrcFolder->setText(destination);
  window.run();
  EXPECT_TRUE(ui.alerted("Source and destination folder cannot be the same."));

  // Only skipped entries: nothing written, no sound, each one listed.
  test::writeFile((source + "/notes.txt").toStdString(), "text");
  // A sidecar file from a camera folder: its upper-case extension must not make it pass for a
  // picture.
  test::writeFile((source + "/IMG_0001.XMP").toStdString(), "<x:xmpmeta/>");
  window.mSrcFolder->setText(source);
  ui.alerts.clear();
  window.run();
  EXPECT_TRUE(filesIn(destination).isEmpty());
  EXPECT_TRUE(ui.sounds.isEmpty());
  EXPECT_TRUE(ui.alerts.empty());
  ASSERT_EQ(window.mProblems->count(), 2);
  EXPECT_TRUE(window.mProblems->item(0)->text().endsWith("It is not a picture."));
  window.cancel();
}

TEST_F(BatchTest, TheFolderChoosersAskForFolders) {
  VTImageProcessor& window = VTImageProcessor::sharedImageProcessor();
  // The answers are used in turn: the first chooser returns the source folder, the second is
  // cancelled.
  ui.panelAnswers = {source, std::nullopt};
  window.mSrcFolder->clear();
  window.selectSrc();
  // A text to recognise: cancelling must leave the field as it was and not empty it.
  window.mDstFolder->setText("kept");
  window.selectDst();  // cancelled
  ASSERT_EQ(ui.panels.size(), 2u);
  EXPECT_TRUE(ui.panels[0].chooseFolder);
  EXPECT_EQ(ui.panels[0].title, "Choose source folder");
  EXPECT_EQ(ui.panels[1].title, "Choose destination folder");
  EXPECT_EQ(window.mSrcFolder->text(), source);
  EXPECT_EQ(window.mDstFolder->text(), "kept");
}

TEST(BatchCommandLine, ParsesTheOptions) {
  const BatchCommand full = parseBatchCommand(
      {"in", "out", "--fit", "1600x1200", "--watermark", "/w.jpg", "--at", "10,-5", "--opacity", "50", "--tiff"});
  ASSERT_TRUE(full.error.isEmpty()) << full.error.toStdString();
  EXPECT_EQ(full.settings.source, "in");
  EXPECT_EQ(full.settings.destination, "out");
  EXPECT_TRUE(full.settings.fit);
  EXPECT_EQ(full.settings.fitWidth, 1600);
  EXPECT_EQ(full.settings.fitHeight, 1200);
  EXPECT_EQ(full.settings.watermarkPath, "/w.jpg");
  EXPECT_EQ(full.settings.watermarkX, 10);
  // A negative offset is accepted, which puts part of the watermark beyond the picture's edge.
  EXPECT_EQ(full.settings.watermarkY, -5);
  EXPECT_EQ(full.settings.watermarkOpacity, 50);
  EXPECT_TRUE(full.settings.writeTiff);
  // Naming TIFF switches off the JPEG that is written when no kind is given.
  EXPECT_FALSE(full.settings.writeJpeg);
  EXPECT_EQ(parseBatchCommand({"in", "out", "--quality", "35"}).settings.jpegQuality, 35);
  const BatchCommand plain = parseBatchCommand({"in", "out"});
  EXPECT_EQ(plain.settings.jpegQuality, 0);  // the preference
  EXPECT_FALSE(plain.settings.fit);
  EXPECT_TRUE(plain.settings.writeJpeg);  // JPEG when no type is named
  EXPECT_TRUE(plain.settings.watermarkPath.isEmpty());
  const BatchCommand web = parseBatchCommand({"in", "out", "--webp", "--avif"});
  EXPECT_TRUE(web.settings.writeWebp);
  EXPECT_TRUE(web.settings.writeAvif);
  EXPECT_FALSE(web.settings.writeJpeg);  // a kind was named

  // Each row has a single fault, such as a zero width, a size without a height, a position without
  // a watermark, a third folder or PNG as an output. Opacity 150 comes with a watermark, so only
  // its range can be refused. Quality 0 is refused when typed, although the settings use 0 for the
  // preference.
  for (const QStringList& bad : std::vector<QStringList>{{"in", "out", "--fit", "0x10"},
                                                         {"in", "out", "--fit", "100"},
                                                         {"in", "out", "--fit"},
                                                         {"in", "out", "--opacity", "150", "--watermark", "w"},
                                                         {"in", "out", "--at", "1,2"},
                                                         {"in", "out", "extra"},
                                                         {"in", "out", "--png"},
                                                         {"in", "out", "--quality", "0"},
                                                         {"in", "out", "--quality", "101"},
                                                         {"in", "out", "--quality", "high"},
                                                         {"in", "out", "--quality"}})
    EXPECT_FALSE(parseBatchCommand(bad).error.isEmpty()) << bad.join(' ').toStdString();
}

// Status 0 means all went well, 1 that the batch ran but a picture failed, and 2 that it could not
// start at all.
TEST_F(BatchTest, TheCommandLineReportsFailuresInItsExitStatus) {
  ASSERT_TRUE(test::writePicture(source + "/good.jpg", 16, 16));
  BatchSettings s = settings();
  EXPECT_EQ(runBatchCommand(s), 0);
  EXPECT_EQ(filesIn(destination), QStringList({"good.jpg"}));
  ASSERT_TRUE(test::writeFile((source + "/bad.tiff").toStdString(), "no"));
  EXPECT_EQ(runBatchCommand(s), 1);
  s.destination = source;
  EXPECT_EQ(runBatchCommand(s), 2);
  // The good destination is restored so that the missing watermark is the only thing left to
  // refuse. The result is 2 and not 1, although bad.tiff is still in the source.
  s.destination = destination;
  s.watermarkPath = elsewhere + "/none.jpg";
  EXPECT_EQ(runBatchCommand(s), 2);
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

TEST(BatchWindowOptions, TheColourAndPrivacyCheckboxesReachTheJob) {
  test::ScopedHome home;
  VTImageProcessor& window = VTImageProcessor::sharedImageProcessor();
  EXPECT_FALSE(window.settings().toSrgb);  // everything is kept unless asked
  EXPECT_FALSE(window.settings().strip);
  window.mConvertToSrgb->setChecked(true);
  // settings() reads the boxes anew at each call, and the two are independent: asking for sRGB
  // does not strip the metadata.
  EXPECT_TRUE(window.settings().toSrgb);
  EXPECT_FALSE(window.settings().strip);
  window.mStripMetadata->setChecked(true);
  EXPECT_TRUE(window.settings().strip);
  // The shared window keeps its boxes after this test, so they are cleared for whoever uses it
  // next.
  window.mConvertToSrgb->setChecked(false);
  window.mStripMetadata->setChecked(false);
}

}  // namespace
}  // namespace vt
