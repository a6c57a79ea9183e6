/*
 * Moves a blocking job to a worker thread and has the main thread wait on its future, first
 * quietly, then in 15 ms slices with event processing between them.
 */
#include "canvas/BusyWork.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <future>
#include <system_error>
#include <thread>

#include "canvas/VTCanvas.h"

namespace vt {

void runShowingBusy(VTCanvas& canvas, const std::function<void()>& work, std::chrono::milliseconds showAfter) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return work();
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread worker;
  try {
    worker = std::thread(std::move(task));
  } catch (const std::system_error&) {
    // task may be moved from by now, but it held its own copy of work, so the original still runs.
    return work();  // no thread to be had: the window waits
  }
  if (done.wait_for(showAfter) != std::future_status::ready) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    emit canvas.busyChanged(true);
    while (done.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready)
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    emit canvas.busyChanged(false);
    QGuiApplication::restoreOverrideCursor();
  }
  // Joined before get(), because an exception thrown past a joinable std::thread would end the
  // program.
  worker.join();
  done.get();  // an exception of the work is the caller's
}

}  // namespace vt
