// Vantelo's entry point: the editor, or a command-line job.
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/VTAppController.h"
#include "platform/QtUi.h"

namespace {

void printHelp() {
  std::printf(
      "Usage: vantelo [FILE]\n"
      "  A raster image editor. FILE (TIFF, JPEG, PNG or PSD) opens at launch.\n\n"
      "Options:\n"
      "  -h, --help       show this help and exit\n"
      "  -v, --version    show the version and exit\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      printHelp();
      return 0;
    }
    if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v")) {
      std::printf("Vantelo %s\n", VT_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vantelo");
  QApplication::setApplicationDisplayName("Vantelo");
  QApplication::setApplicationVersion(VT_VERSION);
  QApplication::setWindowIcon(QIcon(":/icons/vantelo.svg"));
  vt::QtUi ui;
  vt::Ui::install(&ui);

  vt::VTAppController controller;
  controller.applicationWillFinishLaunching();
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i)
    if (!args[i].startsWith('-')) {
      controller.application_openFile(args[i]);
      break;
    }
  controller.applicationDidFinishLaunching();
  const int status = QApplication::exec();
  vt::Ui::install(nullptr);
  return status;
}
