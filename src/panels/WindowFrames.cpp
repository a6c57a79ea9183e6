#include "panels/WindowFrames.h"

#include <QEvent>
#include <QObject>
#include <QSettings>
#include <QWidget>

#include "platform/Paths.h"

namespace vt {

namespace {

QString frameKey(const QString& name) { return "WindowFrames/" + name; }

class FrameSaver : public QObject {
 public:
  FrameSaver(QWidget* window, const QString& name) : QObject(window), mWindow(window), mName(name) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == mWindow && event->type() == QEvent::Hide) {
      QSettings settings(paths::preferencesFile(), QSettings::IniFormat);
      settings.setValue(frameKey(mName), mWindow->saveGeometry());
    }
    return false;
  }

 private:
  QWidget* mWindow;
  QString mName;
};

}  // namespace

void autosaveFrame(QWidget* window, const QString& name) {
  QSettings settings(paths::preferencesFile(), QSettings::IniFormat);
  const QByteArray saved = settings.value(frameKey(name)).toByteArray();
  if (!saved.isEmpty()) window->restoreGeometry(saved);
  window->installEventFilter(new FrameSaver(window, name));
}

}  // namespace vt
