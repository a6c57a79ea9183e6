// The command line: `vantelo [FILE]` starts the editor; jobs such as
// `vantelo INPUT --export OUTPUT` run without a window and exit.
#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace vt {

struct CommandLine {
  enum class Mode { Editor, Help, Version, Export, Error };
  Mode mode = Mode::Editor;
  QString file;    // the picture to open, or the job's input
  QString output;  // --export target
  QString error;   // for Mode::Error
  QString screenshot;  // editor: save a picture of the window here, then quit
};

CommandLine parseCommandLine(const QStringList& args);
QString helpText();

// Runs a job that needs no window; returns the process exit status.
// Messages go to stderr.
int runExport(const QString& input, const QString& output);

}  // namespace vt
