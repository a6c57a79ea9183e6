// String-named notifications between windows, delivered synchronously on the
// posting thread, in the order the observers registered.
#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <vector>

namespace vt {

struct Notification {
  QString name;
  QVariant object;
  QVariantMap userInfo;
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // observer is only a key for removeObserver; handler runs for each post of name.
  void addObserver(const void* observer, const QString& name, Handler handler);
  void removeObserver(const void* observer);
  void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});

 private:
  struct Entry {
    const void* observer;
    QString name;
    Handler handler;
  };
  std::mutex mMutex;  // posts may come from worker threads
  std::vector<Entry> mEntries;
};

}  // namespace vt
