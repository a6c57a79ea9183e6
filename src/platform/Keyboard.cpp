#include "platform/Keyboard.h"

#include <QGuiApplication>
#include <atomic>

namespace vt {

namespace {
std::optional<int> gOverride;
std::atomic<int> gLatched{0};  // set on the main thread, read wherever keys are read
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

int currentModifiers() { return heldModifiers() | gLatched; }

void setLatchedModifiers(int modifiers) { gLatched = modifiers; }

void overrideModifiers(std::optional<int> modifiers) { gOverride = modifiers; }

}  // namespace vt
