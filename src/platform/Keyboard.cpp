#include "platform/Keyboard.h"

#include <QGuiApplication>

namespace vt {

namespace {
std::optional<int> gOverride;
}  // namespace

int heldModifiers() {
  if (gOverride) return *gOverride;
  const Qt::KeyboardModifiers qt = QGuiApplication::queryKeyboardModifiers();
  int bits = 0;
  if (qt & Qt::ControlModifier) bits |= kCommandKey;
  if (qt & Qt::ShiftModifier) bits |= kShiftKey;
  // AltGr works as Option too, for desktops whose window manager takes Alt-drag.
  if (qt & (Qt::AltModifier | Qt::GroupSwitchModifier)) bits |= kOptionKey;
  if (qt & Qt::MetaModifier) bits |= kControlKey;
  return bits;
}

int currentModifiers() { return heldModifiers(); }

void overrideModifiers(std::optional<int> modifiers) { gOverride = modifiers; }

}  // namespace vt
