// Window frames saved under a name in the preferences file and restored when
// the window is made again.
#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace vt {

// Restores the frame saved under name (if any) and saves it whenever the
// window is hidden.
void autosaveFrame(QWidget* window, const QString& name);

// Whether a frame is saved under name.
bool hasSavedFrame(const QString& name);

// Moves a side window that is not on screen and has no saved frame beside
// the main window: to its right where the screen has room, else to its
// left, else against the screen's right edge. A frame the user chose (saved
// under frameName) is left alone.
void placeBeside(QWidget* window, const QString& frameName, const QWidget* mainWindow);

// Escape and Ctrl+W close the window, as the desktop's side windows do;
// `mayClose`, when given, says whether it may close now.
void closeWithKeys(QWidget* window, std::function<bool()> mayClose = {});

}  // namespace vt
