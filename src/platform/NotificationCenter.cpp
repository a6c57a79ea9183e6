#include "platform/NotificationCenter.h"

namespace vt {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

void NotificationCenter::addObserver(const void* observer, const QString& name, Handler handler) {
  std::lock_guard lock(mMutex);
  mEntries.push_back({observer, name, std::move(handler)});
}

void NotificationCenter::removeObserver(const void* observer) {
  std::lock_guard lock(mMutex);
  std::erase_if(mEntries, [&](const Entry& e) { return e.observer == observer; });
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo) {
  // Copy the matching handlers first so that a handler may add or remove
  // observers without invalidating the loop.
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mMutex);
    for (const auto& e : mEntries)
      if (e.name == name) handlers.push_back(e.handler);
  }
  const Notification note{name, object, userInfo};
  for (const auto& h : handlers) h(note);
}

}  // namespace vt
