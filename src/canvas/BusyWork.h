// Long work the window waits for (saving a large picture): it runs on a
// thread of its own while the window keeps painting and shows it is busy.
#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>

class QWidget;

namespace vt {

class VTCanvas;

// Runs work (opening a picture) on another thread and returns when it has
// ended. The window keeps painting throughout; past showAfter a progress
// indicator titled `label` with a Cancel button appears over the window
// (modal to it, so nothing else changes the document meanwhile); Cancel,
// Escape or closing it sets `cancel`, which the work reads to stop early.
// Off the main thread, or without an application, the work simply runs here.
void runWithCancel(QWidget& window, const QString& label, const std::function<void()>& work,
                   std::atomic<bool>& cancel, std::chrono::milliseconds showAfter = std::chrono::milliseconds(300));

// Runs work on another thread and returns when it has finished. Work that
// takes longer than showAfter turns the pointer into the busy cursor and
// shows the canvas's busy indicator until it ends; meanwhile the window
// repaints and timers run, while mouse and keys wait, so nothing changes
// the picture being read. Off the main thread, or without an application,
// the work simply runs here.
void runShowingBusy(VTCanvas& canvas, const std::function<void()>& work,
                    std::chrono::milliseconds showAfter = std::chrono::milliseconds(150));

}  // namespace vt
