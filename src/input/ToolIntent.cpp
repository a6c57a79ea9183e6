/*
 * Starts from an intent with everything off and fills in just the fields the pressed tool uses, so
 * other tools' keys and bar choices have no effect.
 */
#include "input/ToolIntent.h"

#include "canvas/VTCanvas.h"
#include "platform/Keyboard.h"

namespace vt {

namespace {
ToolChoices gChoices;  // main thread only
}

const ToolChoices& toolChoices() { return gChoices; }
void setToolChoices(const ToolChoices& choices) { gChoices = choices; }

ToolIntent intentOf(int tool, int keys, const ToolChoices& bar) {
  const bool shift = keys & kShiftKey, alt = keys & kOptionKey, ctrl = keys & kCommandKey, super = keys & kControlKey;
  const bool selects = tool == ShapeSelection || tool == Lasso || tool == MagicWand;
  ToolIntent intent;
  if (selects) {
    // Shift wins when Alt is held too, and either key overrides the bar: Alt with the bar on Add
    // gives Subtract.
    intent.combine = shift ? Combine::Add : alt ? Combine::Subtract : bar.combine;
    intent.copyMove = ctrl;
    // Ctrl+Shift also leaves combine at Add, so mouseDown checks copyMove before setting the old
    // outline aside.
    intent.cutMove = ctrl && shift;
  }
  if (tool == Text) {
    intent.copyMove = ctrl;
    intent.cutMove = ctrl && shift;
  }
  if (tool == ShapeSelection) {
    intent.square = ctrl || bar.square;
    intent.oval = super || bar.oval;
  }
  if (tool == Lasso) intent.polygon = super || bar.polygon;
  if (tool == CloneStamp) intent.setSource = alt || bar.setSource;
  if (tool == Pencil || tool == Eraser) intent.straightLine = shift || bar.straightLine;
  return intent;
}

}  // namespace vt
