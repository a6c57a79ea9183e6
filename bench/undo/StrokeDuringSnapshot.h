// The brush's answer to a press made while a 24 MP undo snapshot is written.
#pragma once

namespace vt::bench {

// Prints "BENCH stroke_during_snapshot": the median time from the press to
// the first pixel the stroke paints. Needs a QApplication.
void reportStrokeDuringSnapshot();

}  // namespace vt::bench
