/*
 * Remembers where windows stood and positions those that have no remembered place. autosaveFrame()
 * restores a frame and attaches an event filter that stores it at each hide; placeBeside()
 * consults the same key, so it stops moving a window once that window has been hidden under its
 * name. closeWithKeys() is independent of both.
 */
#include "panels/WindowFrames.h"

#include <QEvent>
#include <algorithm>
#include <QObject>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QWidget>

#include "platform/Paths.h"

namespace vt {

namespace {

QString frameKey(const QString& name) { return "WindowFrames/" + name; }

class FrameSaver : public QObject {
 public:
  // Being a child of the window, the filter is deleted along with it and needs no other owner.
  FrameSaver(QWidget* window, const QString& name) : QObject(window), mWindow(window), mName(name) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == mWindow && event->type() == QEvent::Hide) {
      QSettings settings(paths::preferencesFile(), QSettings::IniFormat);
      settings.setValue(frameKey(mName), mWindow->saveGeometry());
    }
    // False passes the event on, so the window still handles its own hiding.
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

bool hasSavedFrame(const QString& name) {
  return QSettings(paths::preferencesFile(), QSettings::IniFormat).contains(frameKey(name));
}

void placeBeside(QWidget* window, const QString& frameName, const QWidget* mainWindow) {
  if (!window || !mainWindow || window->isVisible() || hasSavedFrame(frameName)) return;
  const QScreen* screen = mainWindow->screen();
  if (!screen) return;
  constexpr int kGap = 8;
  const QRect room = screen->availableGeometry();
  const QRect main = mainWindow->frameGeometry();
  window->ensurePolished();
  // A window that was never given a size reports only a default one, so its size hint is used;
  // polishing first lets the style count in that hint.
  const QSize size = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
  // QRect::right() is the last column inside, hence the 1. With a screen of 0 to 1919 and a main
  // window from 100 to 1299, x is 1308; a 700 wide window would end at 2008, the left side gives
  // -608, so it lands at 1219.
  int x = main.right() + 1 + kGap;
  if (x + size.width() > room.right()) x = main.left() - kGap - size.width();
  if (x < room.left()) x = room.right() - size.width();
  // The inner max keeps clamp's upper bound from falling below its lower one when the window is
  // taller than the screen; it then starts at the top.
  const int y = std::clamp(main.top(), room.top(), std::max(room.top(), room.bottom() - size.height()));
  window->move(std::max(room.left(), x), y);
}

void closeWithKeys(QWidget* window, std::function<bool()> mayClose) {
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* shortcut = new QShortcut(key, window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [window, mayClose] {
      // An empty mayClose means no condition.
      if (!mayClose || mayClose()) window->close();
    });
  }
}

}  // namespace vt
