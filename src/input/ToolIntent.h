// What a press means, named: the held keys and the tool options bar turned
// into one intent when the button goes down, which the tool functions read.
// A key and its button can never mean different things, and a button never
// stands for a key it does not name (the Square button squares a shape; it
// never makes a press inside the selection a copy-and-move, as Ctrl does).
#pragma once

namespace vt {

enum class Combine { Replace, Add, Subtract };

// The options bar's buttons of the current tool, by what each chooses.
struct ToolChoices {
  Combine combine = Combine::Replace;
  bool square = false, oval = false, polygon = false, setSource = false, straightLine = false;
  friend bool operator==(const ToolChoices&, const ToolChoices&) = default;
};

struct ToolIntent {
  Combine combine = Combine::Replace;  // selection tools: Shift adds, Alt takes away
  bool square = false;        // shape tool: Ctrl
  bool oval = false;          // shape tool: Super
  bool polygon = false;       // lasso: Super
  bool setSource = false;     // clone stamp: Alt
  bool straightLine = false;  // pencil, eraser: Shift
  bool copyMove = false;      // a press inside the selection moves a copy: Ctrl (the key only)
  bool cutMove = false;       // ... cuts and moves: Ctrl+Shift (the keys only)
  friend bool operator==(const ToolIntent&, const ToolIntent&) = default;
};

// The intent of a press of tool with the modifier keys held (the editor's
// bits, platform/Keyboard.h) and the bar's choices.
ToolIntent intentOf(int tool, int heldKeys, const ToolChoices& bar);

// The bar's choices now (main thread): set by the bar, read at each press.
const ToolChoices& toolChoices();
void setToolChoices(const ToolChoices& choices);

}  // namespace vt
