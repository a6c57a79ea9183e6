// The keyboard modifier state at the moment it is asked for, as the editor's
// bit set. On Linux: Command is Ctrl, Option is Alt, Shift is Shift and
// Control is the Meta (Super) key.
#pragma once
#include <optional>

namespace vt {

enum Modifier : int {
  kCommandKey = 0x0100,
  kShiftKey = 0x0200,
  kOptionKey = 0x0800,
  kControlKey = 0x1000,
};

// The keys held now. The tools read them once per press, together with the
// tool options bar's choices, as a named intent (input/ToolIntent.h).
int heldModifiers();
int currentModifiers();  // the same: the keys held now

// Tests set the held keys they need; std::nullopt reads the keyboard again.
void overrideModifiers(std::optional<int> modifiers);

}  // namespace vt
