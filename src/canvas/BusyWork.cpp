#include "canvas/BusyWork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QThread>
#include <future>
#include <system_error>
#include <thread>

#include "canvas/VTCanvas.h"

namespace vt {

namespace {

// Starts work on a thread of its own; its end (and its exception) comes
// through *done. No thread when none can be had.
std::thread startWorker(const std::function<void()>& work, std::future<void>* done) {
  std::packaged_task<void()> task(work);
  *done = task.get_future();
  try {
    return std::thread(std::move(task));
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace

void runShowingBusy(VTCanvas& canvas, const std::function<void()>& work, std::chrono::milliseconds showAfter) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return work();
  std::future<void> done;
  std::thread worker = startWorker(work, &done);
  if (!worker.joinable()) return work();  // no thread to be had: the window waits
  if (done.wait_for(showAfter) != std::future_status::ready) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    emit canvas.busyChanged(true);
    while (done.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready)
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    emit canvas.busyChanged(false);
    QGuiApplication::restoreOverrideCursor();
  }
  worker.join();
  done.get();  // an exception of the work is the caller's
}

void runWithCancel(QWidget& window, const QString& label, const std::function<void()>& work,
                   std::atomic<bool>& cancel, std::chrono::milliseconds showAfter) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return work();
  std::future<void> done;
  std::thread worker = startWorker(work, &done);
  if (!worker.joinable()) return work();  // no thread to be had: the window waits
  const auto finished = [&] { return done.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready; };
  // Until the indicator shows, the window paints but takes no input.
  QElapsedTimer waited;
  waited.start();
  while (!finished() && waited.elapsed() < showAfter.count())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    QProgressDialog progress(label, "Cancel", 0, 0, window.window());
    progress.setWindowTitle("Vantelo");
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] {
      cancel = true;
      progress.setLabelText("Cancelling\u2026");
    });
    progress.show();
    while (!finished()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  worker.join();
  done.get();  // an exception of the work is the caller's
}

}  // namespace vt
