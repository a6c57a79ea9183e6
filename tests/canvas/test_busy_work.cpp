// Long work the window waits for: past a moment the pointer turns busy and
// the busy indicator shows, the window keeps handling its timers and paints
// meanwhile, and everything is back once the work is done.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "canvas/BusyWork.h"
#include "canvas/VTCanvas.h"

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

}  // namespace
}  // namespace vt
