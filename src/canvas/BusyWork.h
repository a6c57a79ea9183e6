// Long work the window waits for (saving a large picture): it runs on a
// thread of its own while the window keeps painting and shows it is busy.
#pragma once
#include <chrono>
#include <functional>

namespace vt {

class VTCanvas;

// Runs work on another thread and returns when it has finished. Work that
// takes longer than showAfter turns the pointer into the busy cursor and
// shows the canvas's busy indicator until it ends; meanwhile the window
// repaints and timers run, while mouse and keys wait, so nothing changes
// the picture being read. Off the main thread, or without an application,
// the work simply runs here.
void runShowingBusy(VTCanvas& canvas, const std::function<void()>& work,
                    std::chrono::milliseconds showAfter = std::chrono::milliseconds(150));

}  // namespace vt
