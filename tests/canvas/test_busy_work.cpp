// Long work the window waits for: past a moment the pointer turns busy and
// the busy indicator shows, the window keeps handling its timers and paints
// meanwhile, and everything is back once the work is done. Opening a picture
// offers Cancel, and a cancelled open leaves the picture there was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "canvas/BusyWork.h"
#include "canvas/VTCanvas.h"
#include "document/Document.h"

namespace vt {
namespace {

using namespace std::chrono_literals;

struct Seen {
  std::vector<bool> busy;  // busyChanged, in order
  bool timerRan = false;
  bool cursorWasBusy = false;
};

Seen watch(VTCanvas& canvas, const std::function<void()>& work, std::chrono::milliseconds showAfter) {
  Seen seen;
  QObject::connect(&canvas, &VTCanvas::busyChanged, &canvas, [&](bool on) { seen.busy.push_back(on); });
  QTimer::singleShot(100, &canvas, [&] {
    seen.timerRan = true;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    seen.cursorWasBusy = cursor && cursor->shape() == Qt::WaitCursor;
  });
  runShowingBusy(canvas, work, showAfter);
  QObject::disconnect(&canvas, &VTCanvas::busyChanged, &canvas, nullptr);
  return seen;
}

TEST(BusyWork, LongWorkShowsBusyAndKeepsTheWindowRunning) {
  VTCanvas canvas;
  bool worked = false;
  const Seen seen = watch(canvas, [&] { std::this_thread::sleep_for(400ms), worked = true; }, 30ms);
  EXPECT_TRUE(worked);
  EXPECT_TRUE(seen.timerRan);
  EXPECT_TRUE(seen.cursorWasBusy);
  EXPECT_EQ(seen.busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(BusyWork, QuickWorkShowsNothingAndRunsNoEvents) {
  VTCanvas canvas;
  bool worked = false;
  const Seen seen = watch(canvas, [&] { worked = true; }, 5000ms);
  EXPECT_TRUE(worked);
  EXPECT_FALSE(seen.timerRan);
  EXPECT_TRUE(seen.busy.empty());
}

TEST(BusyWork, TheWorksExceptionReachesTheCaller) {
  VTCanvas canvas;
  EXPECT_THROW(runShowingBusy(canvas, [] { throw std::runtime_error("disk"); }), std::runtime_error);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Work that runs until it is cancelled (or 10 s pass): the indicator must
// appear, its Cancel must reach the work, and the window's timers run all the while.
TEST(BusyWork, LongWorkOffersCancelAndTheWindowKeepsRunning) {
  QWidget window;
  std::atomic<bool> cancel{false};
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(20);
  QString shown;
  int ticksWhenShown = -1;
  QTimer::singleShot(600, [&] {
    auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (!progress) return;
    shown = progress->labelText();
    ticksWhenShown = ticks;
    for (QPushButton* button : progress->findChildren<QPushButton*>())
      if (button->text() == "Cancel") button->click();
  });
  bool stopped = false;
  runWithCancel(window, "Opening \u201Cbig.tif\u201D\u2026", [&] {
    for (int i = 0; i < 1000 && !cancel; ++i) std::this_thread::sleep_for(10ms);
    stopped = cancel;
  }, cancel);
  EXPECT_TRUE(stopped) << "Cancel reached the work";
  EXPECT_EQ(shown, "Opening \u201Cbig.tif\u201D\u2026");
  EXPECT_GE(ticksWhenShown, 5) << "the window's timers ran while it waited";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(BusyWork, QuickOpeningShowsNoIndicator) {
  QWidget window;
  std::atomic<bool> cancel{false};
  bool modalSeen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] { modalSeen = modalSeen || QApplication::activeModalWidget(); });
  poll.start(5);
  runWithCancel(window, "Opening", [] { std::this_thread::sleep_for(100ms); }, cancel);
  EXPECT_FALSE(modalSeen);
  EXPECT_FALSE(cancel);
}

// A cancelled open changes nothing: the picture, its file and its history stay.
TEST(BusyWork, ACancelledOpenKeepsThePictureThereWas) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/other.png";
  QImage other(64, 48, QImage::Format_ARGB32);
  other.fill(Qt::red);
  ASSERT_TRUE(other.save(file));
  Document document;
  ASSERT_TRUE(document.newBlank(30, 20));
  document.setPath(dir.path() + "/mine.png");
  const int undoBefore = document.undoRedoIndex();
  bool ran = false;
  document.setOpenWorkRunner([&](const QString& path, const std::function<void()>& decode, std::atomic<bool>& cancel) {
    EXPECT_EQ(path, file);
    cancel = true;  // as if the user pressed Cancel at once
    decode();
    ran = true;
  });
  const Document::OpenResult result = document.open(file);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(document.width(), 30);
  EXPECT_EQ(document.height(), 20);
  EXPECT_EQ(document.path(), dir.path() + "/mine.png");
  EXPECT_EQ(document.undoRedoIndex(), undoBefore);

  document.setOpenWorkRunner([](const QString&, const std::function<void()>& decode, std::atomic<bool>&) { decode(); });
  EXPECT_TRUE(document.open(file).ok);
  EXPECT_EQ(document.width(), 64);
}

}  // namespace
}  // namespace vt
