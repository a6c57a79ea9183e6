// The batch against a hostile or careless folder: links planted at output
// names, a second path to the source, files already in the destination (the
// window's question and the command line's --overwrite), Cancel in the middle,
// a tiny file that claims an enormous picture, names that are not UTF-8.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <csignal>
#include <cstring>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "panels/VTBatchJob.h"
#include "panels/VTImageProcessor.h"
#include "platform/AvailableMemory.h"
#include "platform/Ui.h"
#include "platform/WorkerPool.h"
#include "support/TestSupport.h"
#include "test_panels_support.h"

namespace vt {
namespace {

// Runs the batch over three folders made afresh for each test, then judges it by the files left on
// disk as well as by its summary. A test either fills in BatchSettings and calls runBatch, or sets
// the widgets of the window and lets that start the run. The folders and the recording Ui belong
// to the fixture, but the window, the worker pool and the process limits are shared, so a test
// that changes them can affect later ones. Answers for alerts and panels must be queued before the
// call that asks for them.
std::string bytesOf(const QString& path) { return test::readFile(QFile::encodeName(path).toStdString()); }

// lstat looks at the link itself, so a dangling link still counts as one, where QFileInfo::exists
// would follow it and find nothing. A missing path gives false.
bool isLink(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

class BatchSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = home.path() + "/source";
    destination = home.path() + "/destination";
    elsewhere = home.path() + "/elsewhere";
    for (const QString& f : {source, destination, elsewhere}) QDir().mkpath(f);
  }
  // Each call returns a fresh value, so a test can change fields without affecting another run.
  // Refuse is the default here, so an unexpected file at an output name shows up as a failure.
  BatchSettings settings(ExistingOutputs existing = ExistingOutputs::Refuse) const {
    BatchSettings s;
    s.source = source;
    s.destination = destination;
    s.existing = existing;
    return s;
  }

  test::ScopedHome home;
  // Alerts and panels land here instead of on the screen; alertAnswers and panelAnswers supply the
  // replies.
  RecordingUi ui;
  QString source, destination, elsewhere;
};

// Four plants under three policies make twelve runs over one source picture. What the links point
// at is compared after each run, so a write through a link is noticed whichever policy allowed it.
TEST_F(BatchSafetyTest, APlantedLinkIsNeverFollowedAndAnExistingFileIsReplacedOnlyWhenAsked) {
  ASSERT_TRUE(test::writePicture(source + "/beach.jpg", 200, 133, 10, 120, 200));
  ASSERT_TRUE(test::writePicture(elsewhere + "/secret.tiff", 16, 16, 250, 0, 0));
  const std::string original = bytesOf(source + "/beach.jpg"), secret = bytesOf(elsewhere + "/secret.tiff");
  struct Plant {
    const char* what;
    std::function<void()> plant;
    QString victim;  // a file the plant points at, which must stay as it is
  };
  const QString output = destination + "/beach.jpg";
  const std::vector<Plant> plants = {
      {"a link to the source picture", [&] { QFile::link(source + "/beach.jpg", output); }, source + "/beach.jpg"},
      {"a link to a file outside both folders", [&] { QFile::link(elsewhere + "/secret.tiff", output); },
       elsewhere + "/secret.tiff"},
      {"a dangling link out of the folder", [&] { QFile::link(elsewhere + "/made.jpg", output); }, {}},
      {"a file of the user's", [&] { test::writeFile(output.toStdString(), "the user's own"); }, {}},
  };
  for (const Plant& plant : plants) {
    for (const ExistingOutputs policy : {ExistingOutputs::Refuse, ExistingOutputs::Skip, ExistingOutputs::Replace}) {
      SCOPED_TRACE(std::string(plant.what) + ", policy " + std::to_string(int(policy)));
      // The round before leaves its plant or a new picture at this name, and QFile::link does not
      // replace an existing file. Removing a link takes away the link, not its target.
      QFile::remove(output);
      plant.plant();
      const bool wasLink = isLink(output);
      // Only a plain file has bytes of its own to compare later: reading a link would give the
      // target's bytes, or none if it dangles.
      const std::string before = wasLink ? std::string() : bytesOf(output);
      const BatchSummary summary = runBatch(settings(policy), {});

      EXPECT_EQ(bytesOf(source + "/beach.jpg"), original);
      EXPECT_EQ(bytesOf(elsewhere + "/secret.tiff"), secret);
      // Opening the dangling link for writing would create its target, so this file appearing
      // would mean the link was followed.
      EXPECT_FALSE(QFileInfo::exists(elsewhere + "/made.jpg"));
      if (policy == ExistingOutputs::Replace) {
        EXPECT_EQ(summary.written, 1);
        EXPECT_FALSE(isLink(output));  // the link itself gave way to the new file
        const auto d = codecs::decodeFile(output.toStdString());
        ASSERT_TRUE(d.ok());
        // The source picture is 200 wide and the secret one 16, so the width tells which picture
        // ended up here.
        EXPECT_EQ(d.bitmap->width(), 200);
      } else {
        EXPECT_EQ(summary.written, 0);
        EXPECT_EQ(isLink(output), wasLink);
        if (!wasLink) {
          EXPECT_EQ(bytesOf(output), before);
        }
        ASSERT_EQ(summary.problems.size(), 1u);
        EXPECT_TRUE(summary.problems[0].reason.contains("beach.jpg is already in the destination folder"))
            << summary.problems[0].reason.toStdString();
        // Skip and Refuse both list the picture among the problems, but only Refuse counts it as
        // failed: 1 against 0.
        EXPECT_EQ(summary.failed, policy == ExistingOutputs::Refuse ? 1 : 0);
      }
      // Nothing half-written stays behind.
      EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                QStringList{"beach.jpg"});
    }
  }
}

TEST_F(BatchSafetyTest, ASecondPathToTheSourceIsTheSameFolderAndAnOriginalIsNeverItsOwnOutput) {
  ASSERT_TRUE(test::writePicture(source + "/beach.jpg", 40, 30));
  const std::string original = bytesOf(source + "/beach.jpg");
  // A bind mount where the system lets us make one, and a linked folder always.
  const QString mounted = home.path() + "/mounted", linked = home.path() + "/linked";
  QDir().mkpath(mounted);
  // Mounting needs privileges the test may lack. A refusal only leaves the mounted path out of the
  // loop below; the symbolic link is still tried.
  const bool bound = ::mount(QFile::encodeName(source).constData(), QFile::encodeName(mounted).constData(), nullptr,
                             MS_BIND, nullptr) == 0;
  ASSERT_TRUE(QFile::link(source, linked));
  for (const QString& second : bound ? QStringList{mounted, linked} : QStringList{linked}) {
    // Asked in both orders, since either the source or the destination may be the path that goes
    // through the mount or link.
    EXPECT_EQ(checkBatchFolders(source, second), FolderProblem::SameFolder) << second.toStdString();
    EXPECT_EQ(checkBatchFolders(second, source), FolderProblem::SameFolder) << second.toStdString();
  }
  // The mount goes before the temporary home is cleaned up, which could otherwise reach the
  // source's files through it. MNT_DETACH works even while something below is still in use.
  if (bound) ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);

  // A hard link in the destination is the original under another name: even
  // Replace All leaves it alone.
  ASSERT_EQ(::link(QFile::encodeName(source + "/beach.jpg").constData(),
                   QFile::encodeName(destination + "/beach.jpg").constData()),
            0);
  // Both names share one inode, so bytes written in place through the destination would change the
  // original. isLink cannot tell such a file from an ordinary one, so the batch has to recognise
  // it in some other way.
  const BatchSummary summary = runBatch(settings(ExistingOutputs::Replace), {});
  EXPECT_EQ(summary.written, 0);
  ASSERT_EQ(summary.failed, 1);
  EXPECT_TRUE(summary.failures[0].reason.contains("is this picture itself")) << summary.failures[0].reason.toStdString();
  EXPECT_EQ(bytesOf(source + "/beach.jpg"), original);
}

// Of the three pictures, a.jpg and b.jpg are already in the destination and c.jpg is not. The
// question must therefore count 2, and c.jpg shows whether the run went on at all.
TEST_F(BatchSafetyTest, TheWindowAsksOnceAboutExistingFilesWithCancelTheDefault) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) ASSERT_TRUE(test::writePicture(source + "/" + name, 30, 20));
  VTImageProcessor& window = VTImageProcessor::sharedImageProcessor();
  window.mSrcFolder->setText(source);
  window.mDstFolder->setText(destination);
  // The answer is an index into the buttons: 0 replaces a.jpg, 1 keeps it but still writes c.jpg,
  // 2 writes nothing.
  const struct {
    int answer;
    const char* aBytes;  // what a.jpg in the destination holds after the run: "old" or "new"
    bool cWritten;
  } cases[] = {{0, "new", true}, {1, "old", true}, {2, "old", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // A run that was not cancelled leaves c.jpg behind, which would raise the count in the next
    // question from 2 to 3.
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
    test::writeFile((destination + "/a.jpg").toStdString(), "old a");
    test::writeFile((destination + "/b.jpg").toStdString(), "old b");
    ui.alerts.clear();
    // Queued before run(), which asks the question before it returns.
    ui.alertAnswers = {c.answer};
    window.run();
    ASSERT_EQ(ui.alerts.size(), 1u);
    const Alert& question = ui.alerts[0];
    EXPECT_EQ(question.title, "\u201Cdestination\u201D already holds 2 pictures with the same names.");
    EXPECT_EQ(question.buttons, (QStringList{"Replace All", "Skip Them", "Cancel"}));
    EXPECT_EQ(question.defaultIndex(), 2);
    EXPECT_EQ(question.cancelIndex(), 2);
    // Compares two yes-or-no facts: whether the old bytes are still there, and whether this case
    // expects them to be. For answer 0 both are false.
    EXPECT_EQ(bytesOf(destination + "/a.jpg") == "old a", std::string(c.aBytes) == "old");
    EXPECT_EQ(QFileInfo::exists(destination + "/c.jpg"), c.cWritten);
    window.cancel();
  }
}

// A picture of four quarters that a fit must resample.
bool writeQuarters(const QString& path, int w, int h) {
  auto bitmap = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bitmap->pixel(x, y);
      // Byte 0 is alpha, so the picture is opaque. Byte 1 changes at half the width and byte 2 at
      // half the height, which makes the quarters. The cast keeps the low eight bits of x ^ y: at
      // x = 300, y = 0 that is 44.
      p[0] = 255, p[1] = x < w / 2 ? 230 : 20, p[2] = y < h / 2 ? 200 : 40, p[3] = uint8_t(x ^ y);
    }
  return codecs::writeJpeg(*bitmap, QFile::encodeName(path).toStdString(), 90).ok;
}

TEST_F(BatchSafetyTest, CancelStopsAfterThePicturesInProgress) {
  constexpr int kPictures = 40;
  // The number is padded to two digits, p00 to p39, so order by name is also order by number.
  for (int i = 0; i < kPictures; ++i) ASSERT_TRUE(writeQuarters(source + QString("/p%1.jpg").arg(i, 2, 10, QChar('0')), 900, 700));
  // Meant for the window's run further down, which has no thread setting here; the direct run sets
  // its own threads to 1.
  WorkerPool::shared().setConcurrencyLimit(2);

  // The job, one picture at a time: cancelled as the third picture starts.
  std::atomic<bool> cancel{false};
  BatchHooks hooks;
  hooks.cancel = &cancel;
  // With a single thread the calls come for index 0, 1, 2 in turn. The flag goes up while picture
  // 2 is starting, so pictures 0 to 2 are written and picture 3 never starts.
  hooks.started = [&](int index) {
    if (index == 2) cancel = true;
  };
  BatchSettings s = settings();
  s.threads = 1;
  const BatchSummary summary = runBatch(s, hooks);
  EXPECT_EQ(summary.written, 3);  // the one in progress is finished
  // Pictures that never started are counted as cancelled, 40 - 3 = 37, so written and cancelled
  // together account for the whole batch.
  EXPECT_EQ(summary.cancelled, kPictures - 3);
  EXPECT_TRUE(summary.stopped);
  EXPECT_EQ(int(QDir(destination).entryList(QDir::Files).size()), summary.written);

  // The window: a real click on Cancel while the batch runs.
  QDir(destination).removeRecursively();
  QDir().mkpath(destination);
  VTImageProcessor& window = VTImageProcessor::sharedImageProcessor();
  window.mSrcFolder->setText(source);
  window.mDstFolder->setText(destination);
  window.mImageSizeFit->setChecked(true);
  // Minus one means not clicked yet, and keeps the slot from clicking a second time if the value 2
  // is reported again.
  int valueAtCancel = -1;
  // The click happens inside run(), from the progress signal, so it reaches the window while the
  // batch is still going.
  QObject::connect(window.mProgressBar, &QProgressBar::valueChanged, &window, [&](int value) {
    if (value == 2 && valueAtCancel < 0) {
      valueAtCancel = value;
      QTest::mouseClick(window.mCancelButton, Qt::LeftButton);
    }
  });
  // Without this the final check that the window is hidden would pass even if Close did nothing.
  window.show();
  window.run();
  // The slot holds references to locals of this test, while the window lives on. Left connected, a
  // later run would write to a variable that no longer exists.
  QObject::disconnect(window.mProgressBar, nullptr, &window, nullptr);
  // The pool outlives this test too, so the limit of 2 must not stay on it.
  WorkerPool::shared().setConcurrencyLimit(0);
  const int written = int(QDir(destination).entryList(QDir::Files).size());
  EXPECT_EQ(valueAtCancel, 2);
  // Those reported and those in progress; not the rest. (How far the workers
  // got before the click is the scheduler's business.)
  EXPECT_GE(written, 2);
  EXPECT_LT(written, kPictures);
  EXPECT_TRUE(window.mStatus->text().startsWith("Cancelled: ")) << window.mStatus->text().toStdString();
  EXPECT_EQ(window.mCancelButton->text(), "Close");
  // The button that cancelled the run now closes the window.
  window.mCancelButton->click();
  EXPECT_FALSE(window.isVisible());
}

// A 1-bit PNG of w x h, all black: a few kilobytes on disk.
bool writeBlackPng(const QString& path, int w, int h) {
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where the structures and the file are
  // released and the caller gets false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  // The strongest compression, to stay under the 100 KB the test allows for the file.
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One bit a pixel, rounded up to whole bytes: 20000 pixels take 2500 bytes. Zero bits are black
  // in a grey picture, and the same row serves for every line, so the picture is never held whole.
  std::vector<uint8_t> row((w + 7) / 8, 0);
  for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The last buffered bytes are written at closing, so a failure there counts as well.
  return std::fclose(file) == 0;
}

// This is the highest figure the whole process has reached, and it never falls. Linux gives it in
// kilobytes. A difference between two calls shows only growth beyond the earlier peak.
long peakResidentKilobytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(BatchSafetyTest, APngBombIsRefusedNamingItsSizeAndTheMemoryItNeeds) {
  ASSERT_TRUE(writeBlackPng(source + "/bomb.png", 20000, 20000));
  EXPECT_LT(QFileInfo(source + "/bomb.png").size(), 100 * 1024);
  ASSERT_TRUE(test::writePicture(source + "/small.jpg", 64, 48));
  BatchSettings s = settings();
  // 1 GB, less than the big picture needs: at four bytes a pixel a row takes at least 80,000
  // bytes, and 20000 rows take 1.6 billion.
  s.memoryLimit = uint64_t(1) << 30;
  const long before = peakResidentKilobytes();
  const BatchSummary summary = runBatch(s, {});
  // The small picture beside it is still converted: refusing one picture does not end the batch.
  EXPECT_EQ(summary.written, 1);
  ASSERT_EQ(summary.failed, 1);
  const QString reason = summary.failures[0].reason;
  EXPECT_TRUE(reason.contains("20000 \u00D7 20000 pixels")) << reason.toStdString();
  // The need is the picture's 1.5 GB and the few bands its encoder holds at a time.
  const uint64_t fileBytes = codecs::decodeHoldsTheFile(codecs::FileKind::Png) ? uint64_t(QFileInfo(source + "/bomb.png").size()) : 0;
  // Worked out by the batch's own function with the same settings, so the text compared below must
  // agree to the last digit. The bounds that follow keep this from being circular: at least the
  // bare pixels, at most 300 MB more.
  const uint64_t need = batchPictureNeed(20000, 20000, fileBytes, false, s);
  EXPECT_GE(need, uint64_t(rowBytesForWidth(20000)) * 20000);
  EXPECT_LT(need, uint64_t(rowBytesForWidth(20000)) * 20000 + (uint64_t(300) << 20));
  EXPECT_TRUE(reason.contains(QString::fromStdString("needs " + memorySizeText(need) + " of memory, and only 1.0 GB is available")))
      << reason.toStdString();
  // Refused before its 1.6 GB were ever taken.
  EXPECT_LT(peakResidentKilobytes() - before, 400 * 1024);
  EXPECT_FALSE(QFileInfo::exists(destination + "/bomb.jpg"));
}

// Outputs are written as they are encoded: a disk that fills part way
// through leaves no part of one behind, and says why.
TEST_F(BatchSafetyTest, AFullDiskLeavesNoPartOfAnOutput) {
  auto noise = Bitmap::create(900, 700);
  uint32_t seed = 1;
  for (int y = 0; y < noise->height(); ++y)
    for (int x = 0; x < noise->width(); ++x) {
      // Unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same picture on every
      // run. The pixel takes the upper three bytes, as the lowest bits of such a generator repeat
      // soonest. Noise hardly compresses, so the output is sure to pass the limit set below.
      seed = seed * 1664525u + 1013904223u;
      uint8_t* p = noise->pixel(x, y);
      p[0] = 255, p[1] = uint8_t(seed >> 24), p[2] = uint8_t(seed >> 16), p[3] = uint8_t(seed >> 8);
    }
  ASSERT_TRUE(codecs::writeJpeg(*noise, QFile::encodeName(source + "/photo.jpg").toStdString(), 95).ok);
  BatchSettings s = settings();
  s.writeTiff = true;
  BatchSummary summary;
  {
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lower = old;
    // 16384 bytes. Only the soft limit is lowered; the hard one stays, so the process may raise it
    // again afterwards.
    lower.rlim_cur = 16 << 10;  // the file ends after its first strips
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with EFBIG instead, much as it would on a full disk.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &lower);
    summary = runBatch(s, {});
    // The limit is restored before the handler: the other way round, a large write in between
    // could end the test program.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }
  ASSERT_EQ(summary.failed, 1);
  EXPECT_TRUE(summary.failures[0].reason.contains(std::strerror(EFBIG))) << summary.failures[0].reason.toStdString();
  // Hidden and System are included so that a leftover under a temporary name starting with a dot
  // is found too.
  EXPECT_TRUE(QDir(destination).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

TEST_F(BatchSafetyTest, NamesThatAreNotUtf8AreConvertedUnderTheirOwnBytes) {
  // Two names that differ only in bytes that are not UTF-8: each keeps its own.
  const QByteArray folder = QFile::encodeName(source);
  // If the bad bytes were turned into a replacement character, both names would become the same
  // text and the two outputs would collide.
  const QByteArray names[] = {"caf\xe9 \xff.jpg", "caf\xe8 \xff.jpg"};
  for (const QByteArray& name : names) {
    ASSERT_TRUE(test::writePicture(elsewhere + "/plain.jpg", 30, 20));
    // The picture is made under a plain name and renamed with the system call, which takes the raw
    // bytes without passing them through a QString.
    ASSERT_EQ(::rename(QFile::encodeName(elsewhere + "/plain.jpg").constData(), (folder + "/" + name).constData()), 0);
  }
  BatchSettings s = settings();
  s.writeTiff = s.writeJpeg = true;
  const BatchSummary summary = runBatch(s, {});
  // Counts pictures, not files: two pictures in two kinds make four files.
  EXPECT_EQ(summary.written, 2);
  EXPECT_EQ(summary.failed, 0);
  for (const QByteArray& name : names) {
    // Dropping three letters takes off "jpg" but leaves the dot, so the extension can be added
    // directly.
    const QByteArray out = QFile::encodeName(destination) + "/" + name.left(name.size() - 3);
    for (const char* ext : {"jpg", "tiff"}) {
      const auto d = codecs::decodeFile((out + ext).toStdString());
      EXPECT_TRUE(d.ok()) << ext;
      if (d.ok()) {
        EXPECT_EQ(d.bitmap->width(), 30);
      }
      ::unlink((out + ext).constData());
    }
    ::unlink((folder + "/" + name).constData());  // the temporary folder's clean-up cannot name it
  }
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

TEST_F(BatchSafetyTest, TheWatermarkPopUpChoosesAnyPictureFile) {
  VTImageProcessor& window = VTImageProcessor::sharedImageProcessor();
  ASSERT_TRUE(test::writePicture(elsewhere + "/logo.tiff", 8, 8));
  // Must be set up before showWindow, which stays in the modal window until the function given
  // here has cancelled it.
  test::whenModal([&](QWidget*) {
    const int choose = window.mWatermark->findText("Choose\u2026");
    ASSERT_EQ(choose, window.mWatermark->count() - 1);
    // One answer for each opening of the panel: first a file, then nullopt, which stands for
    // Cancel.
    ui.panelAnswers = {elsewhere + "/logo.tiff", std::nullopt};
    window.mWatermark->setCurrentIndex(choose);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it itself.
    emit window.mWatermark->activated(choose);
    EXPECT_EQ(window.mWatermark->currentText(), "logo.tiff");
    EXPECT_EQ(window.settings().watermarkPath, elsewhere + "/logo.tiff");
    ASSERT_FALSE(ui.panels.empty());
    EXPECT_FALSE(ui.panels.back().chooseFolder);
    EXPECT_TRUE(ui.panels.back().extensions.contains("png"));
    // Cancelling the panel goes back to no watermark.
    const int again = window.mWatermark->findText("Choose\u2026");
    // The position is looked up again because the menu now has an entry for logo.tiff, which may
    // have moved this one.
    window.mWatermark->setCurrentIndex(again);
    emit window.mWatermark->activated(again);
    EXPECT_EQ(window.mWatermark->currentText(), "None");
    EXPECT_TRUE(window.settings().watermarkPath.isEmpty());
    window.cancel();
  });
  window.showWindow();
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

TEST_F(BatchSafetyTest, PicturesInFlightAreLimitedByTheMemoryTheyNeedNotByCount) {
  constexpr int kPictures = 8;
  for (int i = 0; i < kPictures; ++i) ASSERT_TRUE(test::writePicture(source + QString("/p%1.jpg").arg(i), 600, 400));
  // What the batch itself reckons for one such picture, so the limits below follow if that
  // reckoning changes.
  const uint64_t one = batchPictureNeed(600, 400, 0, true, settings());
  // Memory for one picture at a time (less than two), four workers: each
  // picture starts only once the one before is written.
  for (const uint64_t limit : {one + one / 2, uint64_t(0)}) {
    SCOPED_TRACE(limit);
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
    // The hook may be called from several workers at once, and both counters are shared.
    std::mutex lock;
    int starts = 0, overlapping = 0;
    BatchHooks hooks;
    hooks.started = [&](int) {
      std::lock_guard guard(lock);
      // Fewer finished files than earlier starts means a picture is still in progress. At the
      // third start, starts is 2: two files add nothing, one file adds 1.
      overlapping += int(QDir(destination).entryList(QDir::Files).size()) < starts;
      ++starts;
    };
    BatchSettings s = settings();
    s.threads = 4;
    s.memoryLimit = limit;
    ASSERT_EQ(runBatch(s, hooks).written, kPictures);
    // Overlap is checked only in the limited round; the round with limit 0 need only write every
    // picture.
    if (limit > 0) {
      EXPECT_EQ(overlapping, 0);
    }
  }
  // A picture larger than all the memory there is is refused rather than waited for.
  BatchSettings s = settings();
  s.memoryLimit = one / 2;
  // The last round left its outputs in the destination. Under Refuse the pictures would fail for
  // that reason, and the count would prove nothing about memory.
  s.existing = ExistingOutputs::Replace;
  const BatchSummary refused = runBatch(s, {});
  EXPECT_EQ(refused.failed, kPictures);
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

TEST_F(BatchSafetyTest, TheWindowSavesTheKindsItsBoxesName) {
  ASSERT_TRUE(test::writePicture(source + "/photo.jpg", 32, 24));
  VTImageProcessor& window = VTImageProcessor::sharedImageProcessor();
  window.mSrcFolder->setText(source);
  window.mDstFolder->setText(destination);
  window.mFileTypeTIFF->setChecked(false);
  window.mFileTypeJPEG->setChecked(false);
  window.mFileTypeWebP->setChecked(true);
  window.mFileTypeAVIF->setChecked(true);
  window.run();
  QStringList written = QDir(destination).entryList(QDir::Files);
  written.sort();
  EXPECT_EQ(written, (QStringList{"photo.avif", "photo.webp"}));
  // The extension alone could be wrong, so each file is decoded and its kind compared.
  EXPECT_EQ(codecs::decodeFile((destination + "/photo.webp").toStdString()).kind, codecs::FileKind::Webp);
  EXPECT_EQ(codecs::decodeFile((destination + "/photo.avif").toStdString()).kind, codecs::FileKind::Avif);
  // The window is shared, and other tests expect it to write JPEG files, so the boxes are put
  // back.
  window.mFileTypeWebP->setChecked(false);
  window.mFileTypeAVIF->setChecked(false);
  window.mFileTypeJPEG->setChecked(true);
}

}  // namespace
}  // namespace vt
