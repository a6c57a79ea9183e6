// Helpers of the side-window tests: pictures made on the spot, and acting on
// a modal window once it is up.
#pragma once
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/Bitmap.h"
#include "platform/codecs/Codecs.h"

namespace vt::test {

// An opaque w x h picture of one colour, as TIFF or JPEG by the extension.
inline bool writePicture(const QString& path, int w, int h, uint8_t r = 200, uint8_t g = 120, uint8_t b = 40) {
  auto bitmap = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = 255, p[1] = r, p[2] = g, p[3] = b;
    }
  const std::string file = QFile::encodeName(path).toStdString();
  return (path.endsWith(".tiff") || path.endsWith(".tif")) ? codecs::writeTiff(*bitmap, file).ok
                                                           : codecs::writeJpeg(*bitmap, file).ok;
}

// Runs act on the next modal window that comes up (polled from the event
// loop, so it runs inside that window's exec()).
inline void whenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start(10);
}

}  // namespace vt::test
