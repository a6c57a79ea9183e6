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

// The keys held now, together with the ones latched by the tool options bar:
// what the mouse tools read.
int currentModifiers();
// Only the keys held now: what keyboard commands read (Return, s ...), so a
// tool's latched choice never changes what a key does.
int heldModifiers();

// Choices made with buttons instead of held keys (the tool options bar): they
// count as held for every reader of currentModifiers(), so a key and its
// button always mean the same thing. 0 latches nothing.
void setLatchedModifiers(int modifiers);

// Tests set the held keys they need; std::nullopt reads the keyboard again.
// The latched choices still add to an overridden state.
void overrideModifiers(std::optional<int> modifiers);

}  // namespace vt
