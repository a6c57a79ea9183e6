// Window frames saved under a name in the preferences file and restored when
// the window is made again.
#pragma once
#include <QString>

class QWidget;

namespace vt {

// Restores the frame saved under name (if any) and saves it whenever the
// window is hidden.
void autosaveFrame(QWidget* window, const QString& name);

}  // namespace vt
