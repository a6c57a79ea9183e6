// The batch processor: the entry filter, naming, fit, watermark and outputs
// of a conversion through a canvas, the folder checks, the window with its
// canvas round trip, and the command line.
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

#include "app/VTAppController.h"
#include "canvas/VTCanvas.h"
#include "panels/VTBatchCommand.h"
#include "panels/VTBatchJob.h"
#include "panels/VTImageProcessor.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"
#include "test_panels_support.h"

namespace vt {
namespace {

codecs::DecodeResult decode(const QString& path) { return codecs::decodeFile(QFile::encodeName(path).toStdString()); }

// Red, green, blue of pixel (x, y) of a picture file.
std::array<int, 3> rgbAt(const QString& path, int x, int y) {
  const auto d = decode(path);
  if (!d.ok()) return {-1, -1, -1};
  const uint8_t* p = d.bitmap->pixel(x, y);
  return {p[1], p[2], p[3]};
}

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
    elsewhere = home.path() + "/elsewhere";
    for (const QString& f : {source, destination, elsewhere}) QDir().mkpath(f);
  }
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
    const SizeF fitted = fitSize(c.image, c.box);
    EXPECT_DOUBLE_EQ(fitted.width, c.fitted.width) << c.image.width << "x" << c.image.height;
    EXPECT_DOUBLE_EQ(fitted.height, c.fitted.height) << c.image.width << "x" << c.image.height;
  }
  // Equal ratios that float arithmetic lands a hair below a whole number.
  for (int w = 1; w <= 64; ++w)
    for (int h = 1; h <= 64; ++h) {
      const SizeF fitted = fitSize({double(w), double(h)}, {double(w) * 7, double(h) * 7});
      ASSERT_EQ(int(fitted.width), w * 7) << w << "x" << h;
      ASSERT_EQ(int(fitted.height), h * 7) << w << "x" << h;
    }
}

TEST(BatchFolders, TheFourRefusals) {
  test::ScopedHome home;
  const QString a = home.path() + "/a", b = home.path() + "/b";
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
    EXPECT_EQ(checkBatchFolders(c.source, c.destination), c.problem) << c.source.toStdString();
    EXPECT_EQ(folderProblemText(c.problem), c.text);
  }
}

TEST_F(BatchTest, ConvertsExactlyTheTiffAndJpgEntriesUnderTheirOwnNames) {
  ASSERT_TRUE(test::writePicture(source + "/beach.jpg", 40, 20, 10, 200, 10));
  ASSERT_TRUE(test::writePicture(elsewhere + "/far.tiff", 20, 40, 250, 5, 5));
  ASSERT_TRUE(QFile::link(elsewhere + "/far.tiff", source + "/portrait.tiff"));
  for (const char* skipped : {"notes.png", "upper.JPG", "short.tif", "long.jpeg"})
    ASSERT_TRUE(test::writePicture(source + "/" + skipped, 8, 8));
  ASSERT_TRUE(test::writeFile((source + "/broken.jpg").toStdString(), "not a picture"));
  QDir().mkpath(source + "/folder");

  BatchSettings s = settings();
  s.writeTiff = s.writeJpeg = true;
  std::vector<int> progress;
  int maximum = 0;
  VTCanvas canvas;
  BatchHooks hooks;
  hooks.canvas = [&] { return &canvas; };
  hooks.progress = [&](int value, int max) {
    progress.push_back(value);
    maximum = max;
  };
  const BatchSummary summary = runBatch(s, hooks);

  EXPECT_EQ(filesIn(destination), QStringList({"beach.jpg", "beach.tiff", "portrait.jpg", "portrait.tiff"}));
  // The alias's target is converted under the alias's name.
  EXPECT_EQ(rgbAt(destination + "/portrait.tiff", 5, 5), (std::array<int, 3>{250, 5, 5}));
  EXPECT_EQ(decode(destination + "/portrait.jpg").bitmap->width(), 20);
  EXPECT_EQ(decode(destination + "/beach.tiff").bitmap->width(), 40);
  EXPECT_EQ(summary.entries, 8);
  EXPECT_EQ(summary.written, 2);
  EXPECT_EQ(summary.skipped, 5);
  ASSERT_EQ(summary.failed, 1);
  EXPECT_EQ(summary.failures[0].name, "broken.jpg");
  EXPECT_TRUE(summary.failures[0].reason.contains("could not be opened")) << summary.failures[0].reason.toStdString();
  // One step per entry, then the end; and no alert held the batch up.
  EXPECT_EQ(progress, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(maximum, 8);
  EXPECT_TRUE(ui.alerts.empty());
  EXPECT_EQ(batchSummaryLine(summary), "2 pictures written, 5 entries skipped, 1 picture failed");
}

TEST_F(BatchTest, FitsAndWatermarksAtTheOpacityGiven) {
  ASSERT_TRUE(test::writePicture(source + "/dark.tiff", 400, 200, 0, 0, 0));
  ASSERT_TRUE(test::writePicture(elsewhere + "/mark.tiff", 10, 4, 255, 255, 255));
  BatchSettings s = settings();
  s.writeTiff = true;
  s.writeJpeg = false;
  s.fit = true;
  s.fitWidth = 800;
  s.fitHeight = 600;
  s.watermarkPath = elsewhere + "/mark.tiff";
  s.watermarkX = 5;
  s.watermarkY = 2;
  VTCanvas canvas;
  BatchHooks hooks;
  hooks.canvas = [&] { return &canvas; };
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
  EXPECT_TRUE(QFileInfo(installed).isWritable());
  test::writePicture(paths::watermarksFolder() + "/logo.tiff", 4, 4);
  test::writePicture(paths::watermarksFolder() + "/logo.png", 4, 4);
  QStringList names = watermarkNames();
  names.sort();
  EXPECT_EQ(names, QStringList({"CORVANNE.jpg", "logo.tiff"}));
  // A default the user deleted stays deleted.
  QFile::remove(installed);
  prepareWatermarksFolder();
  EXPECT_FALSE(QFile::exists(installed));
}

TEST_F(BatchTest, TheWindowConvertsThroughTheApplicationsCanvasAndPlaysGlass) {
  VTAppController app;
  app.applicationWillFinishLaunching();
  ui.alertAnswers = {2};  // no new image at launch
  app.applicationDidFinishLaunching();
  ASSERT_TRUE(test::writePicture(source + "/one.jpg", 40, 30));
  ASSERT_TRUE(test::writePicture(source + "/two.tiff", 30, 40));
  ASSERT_TRUE(test::writeFile((source + "/three.jpg").toStdString(), "broken"));

  VTImageProcessor& window = VTImageProcessor::sharedImageProcessor();
  std::vector<int> shown;
  QObject::connect(window.mProgressBar, &QProgressBar::valueChanged, &window, [&](int v) { shown.push_back(v); });
  ui.alerts.clear();
  ui.alertAnswers = {0};  // Yes to the entry question
  test::whenModal([&](QWidget*) {
    EXPECT_EQ(window.mWatermark->itemText(0), "None");
    EXPECT_EQ(window.mWatermark->findText("CORVANNE.jpg"), 1);
    window.mSrcFolder->setText(source);
    window.mDstFolder->setText(destination);
    window.mFileTypeTIFF->setChecked(false);
    window.mFileTypeJPEG->setChecked(true);
    window.mImageSizeFit->setChecked(true);
    window.mImageSizeW->setValue(80);
    window.mImageSizeH->setValue(60);
    for (QPushButton* b : window.findChildren<QPushButton*>())
      if (b->text() == "Run") b->click();
  });
  app.imageProcessor();
  QObject::disconnect(window.mProgressBar, nullptr, &window, nullptr);

  EXPECT_TRUE(ui.alerted("Do you really want to use the image processor?"));
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(filesIn(destination), QStringList({"one.jpg", "two.jpg"}));
  EXPECT_EQ(decode(destination + "/one.jpg").bitmap->width(), 80);
  EXPECT_EQ(decode(destination + "/two.jpg").bitmap->height(), 60);
  EXPECT_EQ(ui.sounds, QStringList({"Glass"}));
  // The failure is in the summary rather than passed over.
  ASSERT_EQ(ui.alerts.size(), 2u);
  EXPECT_EQ(ui.alerts[1].title, "2 pictures written, 0 entries skipped, 1 picture failed.");
  EXPECT_TRUE(ui.alerts[1].message.startsWith("three.jpg: "));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 3);
  EXPECT_FALSE(window.mProgressBar->isVisible());
  // The canvas holds the last picture converted.
  EXPECT_TRUE(app.mCanvas->imageLoaded());
  app.applicationWillTerminate();
}

TEST_F(BatchTest, TheWindowRefusesBadFoldersAndPlaysNothingWithoutPictures) {
  VTImageProcessor& window = VTImageProcessor::sharedImageProcessor();
  window.mSrcFolder->setText("");
  window.mDstFolder->setText(destination);
  window.run();
  EXPECT_TRUE(ui.alerted("Choose a source folder."));
  EXPECT_EQ(ui.beeps, 0);
  window.mSrcFolder->setText(home.path() + "/missing");
  window.run();
  EXPECT_TRUE(ui.alerted("Error: Source or destination folder does not exist."));
  EXPECT_EQ(ui.beeps, 1);
  window.mSrcFolder->setText(destination);
  window.run();
  EXPECT_TRUE(ui.alerted("Source and destination folder cannot be the same."));

  // Only skipped entries: nothing written, no sound.
  test::writePicture(source + "/only.png", 4, 4);
  test::writePicture(source + "/only.JPG", 4, 4);
  window.mSrcFolder->setText(source);
  ui.alerts.clear();
  window.run();
  EXPECT_TRUE(filesIn(destination).isEmpty());
  EXPECT_TRUE(ui.sounds.isEmpty());
  EXPECT_TRUE(ui.alerts.empty());
}

TEST_F(BatchTest, TheFolderChoosersAskForFolders) {
  VTImageProcessor& window = VTImageProcessor::sharedImageProcessor();
  ui.panelAnswers = {source, std::nullopt};
  window.mSrcFolder->clear();
  window.selectSrc();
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
  EXPECT_EQ(full.settings.watermarkY, -5);
  EXPECT_EQ(full.settings.watermarkOpacity, 50);
  EXPECT_TRUE(full.settings.writeTiff);
  EXPECT_FALSE(full.settings.writeJpeg);
  const BatchCommand plain = parseBatchCommand({"in", "out"});
  EXPECT_FALSE(plain.settings.fit);
  EXPECT_TRUE(plain.settings.writeJpeg);  // JPEG when no type is named
  EXPECT_TRUE(plain.settings.watermarkPath.isEmpty());

  for (const QStringList& bad : std::vector<QStringList>{{"in", "out", "--fit", "0x10"},
                                                         {"in", "out", "--fit", "100"},
                                                         {"in", "out", "--fit"},
                                                         {"in", "out", "--opacity", "150", "--watermark", "w"},
                                                         {"in", "out", "--at", "1,2"},
                                                         {"in", "out", "extra"},
                                                         {"in", "out", "--png"}})
    EXPECT_FALSE(parseBatchCommand(bad).error.isEmpty()) << bad.join(' ').toStdString();
}

TEST_F(BatchTest, TheCommandLineReportsFailuresInItsExitStatus) {
  ASSERT_TRUE(test::writePicture(source + "/good.jpg", 16, 16));
  BatchSettings s = settings();
  EXPECT_EQ(runBatchCommand(s), 0);
  EXPECT_EQ(filesIn(destination), QStringList({"good.jpg"}));
  ASSERT_TRUE(test::writeFile((source + "/bad.tiff").toStdString(), "no"));
  EXPECT_EQ(runBatchCommand(s), 1);
  s.destination = source;
  EXPECT_EQ(runBatchCommand(s), 2);
  s.destination = destination;
  s.watermarkPath = elsewhere + "/none.jpg";
  EXPECT_EQ(runBatchCommand(s), 2);
}

}  // namespace
}  // namespace vt
