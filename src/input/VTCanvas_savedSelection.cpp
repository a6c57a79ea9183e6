// Stand-in for the saved selections' canvas side, so that the s key has its
// call to make: it refuses as the real one does, and writes nothing yet.
#include "canvas/VTCanvas.h"
#include "platform/Log.h"
#include "platform/Ui.h"

namespace vt {

void VTCanvas::saveSelection(const QString& path) {
  if (path.isEmpty() || !mSelectionPath) return Ui::current().beep();
  VT_LOG("saveSelection: the selection file format is not written yet: %s", qPrintable(path));
}

}  // namespace vt
