// One main for every test binary: a QApplication on the offscreen platform, so
// tests may create widgets, timers and the clipboard without a display.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vantelo");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
