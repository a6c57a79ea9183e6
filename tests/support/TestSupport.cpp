/*
 * Gives the tests file access, child processes and a private home folder. runVantelo edits a copy
 * of the environment for its child, while ScopedHome changes that of the test process and puts it
 * back when destroyed. Children started while a ScopedHome lives, by runVantelo or commandOutput,
 * therefore see the temporary folders.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vt::test {

std::string fixturePath(const std::string& name) { return std::string(VT_FIXTURES) + "/" + name; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // An empty or unopened file puts nothing into s, so both come back as an empty string.
  s << in.rdbuf();
  return s.str();
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bool(out);
}

BinaryRun runVantelo(const QStringList& args, int timeoutMs) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");  // jobs need no display
  env.remove("WAYLAND_DISPLAY");
  // The test main sets this to offscreen when it is unset, and the child would inherit it.
  env.remove("QT_QPA_PLATFORM");
  p.setProcessEnvironment(env);
  p.start(QString(VT_BINARY_DIR) + "/src/vantelo", args);
  if (!p.waitForFinished(timeoutMs)) p.kill();
  return {p.exitCode(), p.exitStatus() != QProcess::NormalExit, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

ScopedHome::ScopedHome()
    : mOldHome(qgetenv("HOME")),
      mOldData(qgetenv("XDG_DATA_HOME")),
      mOldConfig(qgetenv("XDG_CONFIG_HOME")),
      mOldRuntime(qgetenv("XDG_RUNTIME_DIR")),
      mOldCache(qgetenv("XDG_CACHE_HOME")) {
  const QString home = mDir.path();
  qputenv("HOME", home.toUtf8());
  qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
  qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
  QDir(home).mkpath("run");
  QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", (home + "/run").toUtf8());
  QDir(home).mkpath("Pictures");
}

static void restore(const char* name, const QByteArray& value) {
  // qgetenv gives a null array for an unset variable but an empty one for a variable set to
  // nothing; isNull keeps the two apart.
  if (value.isNull())
    qunsetenv(name);
  else
    qputenv(name, value);
}

// mDir is destroyed after this body, so the old paths are back before the folder goes.
ScopedHome::~ScopedHome() {
  restore("HOME", mOldHome);
  restore("XDG_DATA_HOME", mOldData);
  restore("XDG_CONFIG_HOME", mOldConfig);
  restore("XDG_RUNTIME_DIR", mOldRuntime);
  restore("XDG_CACHE_HOME", mOldCache);
}


std::optional<std::string> commandOutput(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // A silent success gives an empty string; a non-zero exit gives nullopt even when output was
  // read.
  return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

bool haveProgram(const char* program) { return commandOutput(std::string("command -v ") + program).has_value(); }

}  // namespace vt::test
