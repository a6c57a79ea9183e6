// Vantelo's entry point: the editor, or a command-line job without a window.
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/VTAppController.h"
#include "app/VTMainWindow.h"
#include "app/VTCommandLine.h"
#include "panels/VTBatchCommand.h"
#include "platform/Paths.h"
#include "platform/QtUi.h"

namespace {

QStringList rawArguments(int argc, char** argv) {
  QStringList args;
  // File names keep every byte, UTF-8 or not.
  for (int i = 0; i < argc; ++i) args << vt::paths::decodeName(QByteArray(argv[i]));
  return args;
}

// The Ui object must be installed before the controller starts and stay until the controller is
// destroyed, hence the inner block: the pointer is cleared only after it, before ui itself goes
// out of scope.
int runEditor(QApplication& app, const vt::CommandLine& cl) {
  QApplication::setWindowIcon(QIcon(":/icons/vantelo.svg"));
  vt::QtUi ui;
  vt::Ui::install(&ui);
  int status = 0;
  {
    vt::VTAppController controller;
    controller.applicationWillFinishLaunching();
    if (!cl.file.isEmpty()) controller.application_openFile(cl.file);
    controller.applicationDidFinishLaunching();
    if (!cl.screenshot.isEmpty()) {
      // A picture of the window as the user sees it once it is shown (the
      // README screenshot; the start-up benchmark times it).
      QTimer::singleShot(0, &controller, [&] {
        controller.mainWindow()->grab().save(cl.screenshot);  // kind by suffix
        controller.applicationWillTerminate();
        // exit() only ends a loop that is already running, so this waits in a zero timer until
        // app.exec() processes events and can return the 0.
        QCoreApplication::exit(0);
      });
    }
    status = app.exec();
  }
  vt::Ui::install(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const vt::CommandLine cl = vt::parseCommandLine(rawArguments(argc, argv));
  switch (cl.mode) {
    case vt::CommandLine::Mode::Help:
      std::fputs(qPrintable(vt::helpText()), stdout);
      return 0;
    case vt::CommandLine::Mode::Version:
      std::printf("Vantelo %s\n", VT_VERSION);
      return 0;
    case vt::CommandLine::Mode::Error:
      std::fprintf(stderr, "vantelo: %s\n%s", qPrintable(cl.error), qPrintable(vt::helpText()));
      return 2;
    default:
      break;
  }
  // Jobs need no display.
  if (cl.mode != vt::CommandLine::Mode::Editor) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vantelo");
  QApplication::setApplicationDisplayName("Vantelo");
  QApplication::setApplicationVersion(VT_VERSION);
  if (cl.mode == vt::CommandLine::Mode::Export)
    return vt::runExport(cl.file, cl.output, cl.quality, cl.allowDamaged, cl.toSrgb, cl.strip, cl.lossless);
  if (cl.mode == vt::CommandLine::Mode::Batch) return vt::runBatchCommand(cl.batch);
  if (cl.mode == vt::CommandLine::Mode::SmartFill) return vt::runSmartFill(cl.smartfill);
  return runEditor(app, cl);
}
