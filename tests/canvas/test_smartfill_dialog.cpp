// The Smart Fill window and its worker: a run's result lands in the canvas
// with one snapshot and a redraw, Cancel leaves every byte as it was, an
// empty source is explained, and the canvas refuses to change while a run is
// going. The job on its private copy must give exactly what the engine gives
// working in place.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QThread>
#include <random>
#include <vector>

#include "canvas/SelectionFixture.h"
#include "document/Document.h"
#include "platform/NotificationCenter.h"
#include "selection/Clipboard.h"
#include "selection/SelectionMask.h"
#include "smartfill/VTSmartFill.h"

namespace vt {
namespace {

using test::argbWord;
using test::SelectionTest;

const uint32_t kGreen = argbWord(255, 20, 200, 40);
const uint32_t kRed = argbWord(255, 250, 0, 0);

class SmartFillDialogTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    window.mFasterCheckbox->setChecked(false);
    window.mRadiusSlider->setValue(100);
  }
  void TearDown() override {
    window.stopWorker();
    window.closeMe();
    SelectionTest::TearDown();
  }

  // A green 64 x 64 image with a red square [25, 39) x [25, 39) to remove.
  void makeHole() {
    ASSERT_TRUE(canvas->newImageWithSize({64, 64}));
    const BitmapView v = canvas->bitmap()->view();
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) v.setWord(x, y, x >= 25 && x < 39 && y >= 25 && y < 39 ? kRed : kGreen);
    settle();
  }
  // The square selected and handed to the window.
  void handOver() {
    select(Path::rect({25, 25, 14, 14}));
    canvas->smartFill();
  }
  void makeHoleAndSmartFill() {
    makeHole();
    handOver();
  }
  void waitForTheEnd() { ASSERT_TRUE(waitFor([&] { return !window.isRunning(); }, 20000)); }
  std::vector<uint8_t> bytes() const {
    const Bitmap* b = canvas->bitmap();
    return {b->data(), b->data() + b->byteCount()};
  }
  int redCount() const {
    int n = 0;
    for (uint32_t w : allWords()) n += w == kRed;
    return n;
  }

  VTSmartFill& window = VTSmartFill::sharedSmartFill();
};

// Counts the canvas's paint events.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(SmartFillDialogTest, RunLandsTheResultWithOneSnapshotAndARedraw) {
  makeHoleAndSmartFill();
  const int snapshots = canvas->undoIndex();
  std::vector<float> reports;
  bool allOnTheMainThread = true;
  NotificationCenter::defaultCenter().addObserver(this, "SmartFillProgressNotif", [&](const Notification& n) {
    reports.push_back(n.object.toFloat());
    allOnTheMainThread &= QThread::currentThread() == qApp->thread();
  });
  canvas->stopMarchingAnts();  // their timer would redraw anyway
  PaintCounter counter;
  canvas->installEventFilter(&counter);
  waitFor([] { return false; }, 100);  // paints already asked for
  counter.paints = 0;

  window.run();
  EXPECT_FALSE(window.mRunButton->isEnabled());
  EXPECT_TRUE(window.mCancelButton->isEnabled());
  EXPECT_FALSE(window.mCloseButton->isEnabled());
  waitForTheEnd();
  QCoreApplication::processEvents();
  NotificationCenter::defaultCenter().removeObserver(this);
  canvas->removeEventFilter(&counter);

  EXPECT_EQ(redCount(), 0);  // filled from the green around it
  EXPECT_FALSE(canvas->smartFillRunning());
  EXPECT_TRUE(window.isVisible());  // open for Try Again
  EXPECT_TRUE(window.mTryAgainButton->isEnabled());
  EXPECT_TRUE(window.mRunButton->isEnabled());
  EXPECT_FALSE(window.mCancelButton->isEnabled());
  EXPECT_EQ(window.mProgressBar->value(), 100);
  EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d sec$").match(window.mTimeField->text()).hasMatch())
      << window.mTimeField->text().toStdString();
  EXPECT_GE(counter.paints, 1);
  settle();
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
  // Progress reached the main thread in the order it was made.
  EXPECT_TRUE(allOnTheMainThread);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front(), 0.0f);
  EXPECT_EQ(reports.back(), 1.0f);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

TEST_F(SmartFillDialogTest, CancelLeavesEveryByteAndRunAgainFills) {
  makeHoleAndSmartFill();
  const std::vector<uint8_t> before = bytes();
  window.run();
  window.cancel();  // before the worker has even reached the engine
  EXPECT_TRUE(window.mRunButton->isEnabled());
  EXPECT_FALSE(window.mCancelButton->isEnabled());
  waitForTheEnd();
  QCoreApplication::processEvents();
  EXPECT_EQ(bytes(), before);
  EXPECT_TRUE(window.isVisible());  // stays open for another try
  EXPECT_TRUE(ui.alerts.empty());
  EXPECT_EQ(window.mTimeLeftField->text(), "Cancelled");
  EXPECT_EQ(window.mProgressBar->value(), 0);
  EXPECT_FALSE(window.mTryAgainButton->isEnabled()) << "nothing was filled to try again";

  window.run();  // the cancel flag from before must not stop this one
  waitForTheEnd();
  EXPECT_EQ(redCount(), 0);
}

// The square's edges 25 and 39 are odd: the faster mode still fills all of
// it, in whole blocks, and changes nothing around it.
TEST_F(SmartFillDialogTest, FasterFillsTheWholeSelectionAndNothingElse) {
  makeHoleAndSmartFill();
  window.mFasterCheckbox->setChecked(true);
  window.run();
  waitForTheEnd();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(word(x, y), kGreen) << x << "," << y;
}

// A cancelled run and a run with nothing to copy from change no pixel and
// take no snapshot, so the redo step the user had is still there.
TEST_F(SmartFillDialogTest, RunsThatChangeNothingKeepRedo) {
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "nothing to copy from");
    makeHole();
    canvas->takeSnapshot();
    settle();
    canvas->undo();
    settle();
    const int newest = canvas->undoIndex(), shown = canvas->undoRedoIndex();
    ASSERT_LT(shown, newest);
    handOver();
    window.mRadiusSlider->setValue(cancelled ? 100 : 0);
    const std::vector<uint8_t> before = bytes();
    window.run();
    if (cancelled) window.cancel();
    waitForTheEnd();
    settle();
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(canvas->undoIndex(), newest);
    EXPECT_EQ(canvas->undoRedoIndex(), shown);
    canvas->redo();
    settle();
    EXPECT_EQ(canvas->undoRedoIndex(), shown + 1);
    window.closeMe();
  }
}

// The window is modeless: the user may select something else before Run.
// The run fills the selection of that moment, even after a command has
// rewritten the selection mask with its usual meaning (0 = selected).
TEST_F(SmartFillDialogTest, RunFillsTheSelectionAsItIsThen) {
  ASSERT_TRUE(canvas->newImageWithSize({64, 64}));
  auto inFirst = [](int x, int y) { return x >= 8 && x < 16 && y >= 8 && y < 16; };
  auto inSecond = [](int x, int y) { return x >= 40 && x < 52 && y >= 36 && y < 48; };
  const BitmapView v = canvas->bitmap()->view();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) v.setWord(x, y, inFirst(x, y) || inSecond(x, y) ? kRed : kGreen);
  settle();
  select(Path::rect({8, 8, 8, 8}));
  canvas->smartFill();
  select(Path::rect({40, 36, 12, 12}));
  canvas->clearSelectionMask();
  canvas->selectionPathToMask();
  window.run();
  waitForTheEnd();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(word(x, y), inFirst(x, y) ? kRed : kGreen) << x << "," << y;

  // With no selection left, Run explains and fills nothing.
  const std::vector<uint8_t> before = bytes();
  canvas->smartFill();
  canvas->selectNone();
  window.run();
  EXPECT_TRUE(ui.alerted("There is no selection to fill."));
  EXPECT_FALSE(window.isRunning());
  EXPECT_EQ(bytes(), before);
}

TEST_F(SmartFillDialogTest, ShowsTheTimeLeftAtThePaceSoFar) {
  makeHoleAndSmartFill();
  window.run();
  window.progressNotif(0.05f);
  EXPECT_TRUE(window.mTimeLeftField->text().isEmpty()) << "no estimate from the slow start";
  window.progressNotif(0.25f);
  EXPECT_TRUE(QRegularExpression("^about \\d+ sec left$").match(window.mTimeLeftField->text()).hasMatch())
      << window.mTimeLeftField->text().toStdString();
  window.progressNotif(1.0f);
  EXPECT_TRUE(window.mTimeLeftField->text().isEmpty());
  waitForTheEnd();
}

// A report still on its way when Cancel is pressed must not move the bar
// that Cancel reset.
TEST_F(SmartFillDialogTest, CancelSaysCancelledAndResetsTheBar) {
  makeHoleAndSmartFill();
  window.run();
  window.progressNotif(0.5f);
  EXPECT_EQ(window.mProgressBar->value(), 50);
  window.cancel();
  EXPECT_EQ(window.mTimeLeftField->text(), "Cancelled");
  EXPECT_EQ(window.mProgressBar->value(), 0);
  NotificationCenter::defaultCenter().post("SmartFillProgressNotif", QVariant(0.75f));
  waitForTheEnd();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.mTimeLeftField->text(), "Cancelled");
  EXPECT_EQ(window.mProgressBar->value(), 0);
}

// The pace of the last seconds, not of the whole run: the walk is slow at
// first and speeds up as the hole fills.
TEST(SmartFillTimeLeft, FollowsThePaceOfTheLastSeconds) {
  struct Case {
    const char* name;
    std::vector<PaceSample> samples;
    double expected;
  };
  const Case cases[] = {
      {"no report yet", {{0, 0}}, -1},
      {"steady", {{0, 0}, {1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}}, 6.0},
      // 10 s for the first 5 %, then 10 % a second: 7.5 s left, not 36
      {"speeding up", {{0, 0}, {10, 0.05f}, {11, 0.15f}, {12, 0.25f}}, 7.5},
      {"a report seconds after the one before", {{0, 0}, {1, 0.5f}, {9, 0.6f}}, 32.0},
      {"stalled for a second", {{0, 0}, {1, 0.5f}, {2, 0.5f}}, 2.0},
      {"no progress at all", {{0, 0}, {3, 0.0f}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(secondsLeft(c.samples), c.expected, 1e-3);
  }
}

// A textured picture with a red square: Try Again fills it anew with another
// seed as one step in place of the first fill, so one Undo brings the square
// back; after another change it is refused.
TEST_F(SmartFillDialogTest, TryAgainReplacesTheLastFillAsOneUndoStep) {
  ASSERT_TRUE(canvas->newImageWithSize({64, 64}));
  canvas->document().edit(QRect(0, 0, 64, 64), "Paint", [&] {
    const BitmapView v = canvas->bitmap()->view();
    std::mt19937 noise(5);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool square = x >= 25 && x < 39 && y >= 25 && y < 39;
        v.setWord(x, y, square ? kRed : argbWord(255, uint8_t(noise() % 60), uint8_t(120 + noise() % 100), 40));
      }
  });
  settle();
  handOver();
  window.run();
  waitForTheEnd();
  settle();
  ASSERT_EQ(redCount(), 0);
  const int afterFill = canvas->undoRedoIndex();
  const std::vector<uint8_t> firstFill = bytes();
  ASSERT_TRUE(window.mTryAgainButton->isEnabled());

  window.tryAgain();
  waitForTheEnd();
  settle();
  EXPECT_EQ(redCount(), 0);
  EXPECT_NE(bytes(), firstFill) << "another seed, another fill";
  EXPECT_EQ(canvas->undoRedoIndex(), afterFill);
  EXPECT_EQ(canvas->undoIndex(), afterFill) << "the first fill is no redo step any more";
  EXPECT_TRUE(window.mTryAgainButton->isEnabled());

  // Undo brings back the picture before the fill (the square red again,
  // within the snapshots' compression error), not the first fill.
  canvas->undo();
  settle();
  auto reddish = [&] {
    int n = 0;
    for (int y = 25; y < 39; ++y)
      for (int x = 25; x < 39; ++x) n += px(x, y)[1] > 200 && px(x, y)[2] < 60;
    return n;
  };
  EXPECT_GE(reddish(), 14 * 14 / 2);  // none after a fill
  EXPECT_EQ(canvas->undoRedoIndex(), afterFill - 1);
  const std::vector<uint8_t> beforeFill = bytes();
  const int beeps = ui.beeps;
  window.tryAgain();  // the picture is no longer the fill's
  EXPECT_EQ(ui.beeps, beeps + 1);
  EXPECT_FALSE(window.isRunning());
  EXPECT_EQ(bytes(), beforeFill);
}

TEST_F(SmartFillDialogTest, NothingToCopyFromIsExplainedAndChangesNothing) {
  makeHoleAndSmartFill();
  window.mRadiusSlider->setValue(0);  // the working rectangle is the selection itself
  const std::vector<uint8_t> before = bytes();
  window.run();
  waitForTheEnd();
  EXPECT_TRUE(ui.alerted("There is nothing to fill from."));
  EXPECT_EQ(bytes(), before);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.mRunButton->isEnabled());
}

TEST_F(SmartFillDialogTest, TheCanvasRefusesToChangeWhileARunIsGoing) {
  makeHole();
  // Three snapshots with the middle one shown, so that undo and redo would
  // both act, and a picture to paste.
  for (int i = 0; i < 2; ++i) {
    canvas->takeSnapshot();
    settle();
  }
  canvas->undo();
  ASSERT_EQ(canvas->undoRedoIndex(), 1);
  ASSERT_TRUE(clipboard::putPicture(Bitmap::create(8, 8)));
  handOver();
  window.run();
  ASSERT_TRUE(canvas->smartFillRunning());  // the end needs the event loop: still running here
  const Bitmap* image = canvas->bitmap();
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"new image", [&] { canvas->newImageWithSize({10, 10}); }},
      {"open", [&] { canvas->setImagePath(test::fixturePath("codecs/png-rgb8.png").c_str()); }},
      {"undo", [&] { canvas->undo(); }},
      {"redo", [&] { canvas->redo(); }},
      {"resize", [&] { canvas->setImageSize({30, 30}, true); }},
      {"crop", [&] { canvas->cropToSelection(); }},
      {"rotate", [&] { canvas->rotateCW(); }},
      {"flip", [&] { canvas->flipH(); }},
      {"delete", [&] { canvas->deleteSelection(); }},
      {"cut", [&] { canvas->cut(); }},
      {"paste", [&] { canvas->paste(); }},
      {"stroke", [&] { canvas->stroke(); }},
      {"fill", [&] { canvas->fill(); }},
      {"smart fill", [&] { canvas->smartFill(); }},
      {"run again", [&] { window.run(); }},
  };
  for (const auto& [name, command] : refused) {
    SCOPED_TRACE(name);
    const int beeps = ui.beeps;
    command();
    EXPECT_EQ(ui.beeps, beeps + 1);
    EXPECT_EQ(canvas->bitmap(), image);
  }
  waitForTheEnd();
  EXPECT_FALSE(canvas->smartFillRunning());
  const uint8_t* filled = px(31, 31);  // green again, within the snapshot's JPEG error
  EXPECT_LT(filled[1], 80);
  EXPECT_GT(filled[2], 150);
  EXPECT_TRUE(canvas->rotateCW());  // allowed again
}

TEST_F(SmartFillDialogTest, RunBeepsWhenTheImageHandedOverIsGone) {
  makeHoleAndSmartFill();
  ASSERT_TRUE(canvas->newImageWithSize({64, 64}));  // frees the buffer and mask handed over
  const int beeps = ui.beeps;
  window.run();
  EXPECT_EQ(ui.beeps, beeps + 1);
  EXPECT_FALSE(window.isRunning());
  EXPECT_FALSE(canvas->smartFillRunning());
}

// The job works on a copy of the working rectangle; moved back, its result
// must be exactly what the engine makes working on the image in place.
TEST(SmartFillJob, MatchesTheEngineWorkingInPlace) {
  struct Case {
    const char* name;
    RectF selection;
    int radius;
    bool faster;
  };
  const std::vector<Case> cases = {
      {"full resolution", {21.3, 17.6, 15.2, 11.7}, 60, false},
      {"half resolution, odd edges", {21.3, 17.6, 15.2, 11.7}, 60, true},
      {"touching the image edge", {0, 30, 12, 10}, 100, true},
  };
  const int W = 70, H = 50;
  std::mt19937 random(12);
  auto original = Bitmap::create(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) original->view().setWord(x, y, random() | 0xFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> mask(size_t(W) * H);
    Path outline = Path::rect(c.selection);
    clearMaskInvert({mask.data(), W, H});
    selectionPathToMaskInvert({mask.data(), W, H}, &outline);

    auto inPlace = original->clone();
    const SmartFillArea area = workingRect(c.selection, c.radius, c.faster, W, H);
    gSmartFillFaster = c.faster;
    gSmartFillWriteRect.store(area.write);
    PatchSynthesizer engine;
    engine.setSeed(99);
    ASSERT_EQ(engine.synthesizeRect(inPlace->view(), mask.data(), area.fetch.left, area.fetch.top,
                                    area.fetch.right, area.fetch.bottom),
              SynthesisResult::Filled);

    auto copied = original->clone();
    auto job = SmartFillJob::prepare(copied->view(), mask.data(), c.selection, {c.radius, c.faster, 99u});
    ASSERT_TRUE(job);
    ASSERT_EQ(job->run({}), SynthesisResult::Filled);
    job->apply(copied->view());
    EXPECT_EQ(std::memcmp(copied->data(), inPlace->data(), inPlace->byteCount()), 0);
    EXPECT_NE(std::memcmp(copied->data(), original->data(), original->byteCount()), 0);
  }
  gSmartFillFaster = false;
}

}  // namespace
}  // namespace vt
