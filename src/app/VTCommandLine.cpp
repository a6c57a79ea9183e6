#include "app/VTCommandLine.h"

#include <QFileInfo>
#include <cstdio>

#include "canvas/VTCanvas.h"
#include "platform/Ui.h"

namespace vt {

QString helpText() {
  return "Usage:\n"
         "  vantelo [FILE]                  start the editor, opening FILE (TIFF, JPEG, PNG or PSD)\n"
         "  vantelo INPUT --export OUTPUT   save INPUT as OUTPUT without a window; the kind\n"
         "                                  follows OUTPUT's extension: .tiff/.tif, .jpg/.jpeg, .png\n"
         "  vantelo --help | --version\n"
         "  vantelo FILE --screenshot PNG   start, save a picture of the window as PNG, quit\n";
}

static CommandLine only(CommandLine::Mode mode) {
  CommandLine cl;
  cl.mode = mode;
  return cl;
}

static CommandLine failure(const QString& why) {
  CommandLine cl = only(CommandLine::Mode::Error);
  cl.error = why;
  return cl;
}

CommandLine parseCommandLine(const QStringList& args) {
  CommandLine cl;
  QStringList rest = args.mid(1);
  for (int i = 0; i < rest.size(); ++i) {
    const QString& a = rest[i];
    if (a == "-h" || a == "--help") return only(CommandLine::Mode::Help);
    if (a == "-v" || a == "--version") return only(CommandLine::Mode::Version);
    if (a == "--export") {
      if (i + 1 >= rest.size()) return failure("--export needs an output file");
      cl.mode = CommandLine::Mode::Export;
      cl.output = rest[++i];
    } else if (a == "--screenshot") {
      if (i + 1 >= rest.size()) return failure("--screenshot needs a file");
      cl.screenshot = rest[++i];
    } else if (a.startsWith("--")) {
      return failure("unknown option " + a);
    } else if (a.startsWith('-') && a.size() > 1) {
      // Qt's own options (-platform offscreen, -style fusion ...) are Qt's business.
      static const QStringList withValue = {"-platform", "-style", "-display", "-qwindowgeometry", "-qwindowtitle"};
      if (withValue.contains(a)) ++i;
    } else if (cl.file.isEmpty()) {
      cl.file = a;
    } else {
      return failure("more than one input file: " + a);
    }
  }
  if (cl.mode == CommandLine::Mode::Export && cl.file.isEmpty())
    return failure("--export needs an input file");
  return cl;
}

int runExport(const QString& input, const QString& output) {
  ConsoleUi console;  // alerts become lines on stderr
  Ui* previous = Ui::install(&console);
  auto finish = [&](int status) {
    Ui::install(previous);
    return status;
  };
  const QString ext = QFileInfo(output).suffix().toLower();
  if (ext != "tiff" && ext != "tif" && ext != "jpg" && ext != "jpeg" && ext != "png") {
    std::fprintf(stderr, "vantelo: cannot tell the kind of %s: use .tiff, .tif, .jpg, .jpeg or .png\n",
                 qPrintable(output));
    return finish(2);
  }
  VTCanvas canvas;
  canvas.dontTakeSnapshot();  // nothing to undo in a one-shot job
  if (!canvas.setImagePath(input)) return finish(1);
  bool saved = false;
  if (ext == "tiff" || ext == "tif") saved = canvas.saveImageAsTIFF(output);
  else if (ext == "png") saved = canvas.saveImageAsPNG(output);
  else saved = canvas.saveImageAsJPEG(output);
  if (!saved) return finish(1);
  std::fprintf(stderr, "vantelo: wrote %s\n", qPrintable(canvas.imagePath()));
  return finish(0);
}

}  // namespace vt
