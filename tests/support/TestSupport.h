// Small helpers shared by the test suites: temporary folders and fixture paths.
#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <optional>
#include <string>

namespace vt::test {

// Absolute path of a committed fixture under tests/fixtures.
std::string fixturePath(const std::string& name);

// Runs the event loop until pred holds or ms pass; answers pred().
template <class Pred>
bool waitUntil(Pred pred, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return pred();
}

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);

// Output of a shell command, or nullopt when it could not run or failed.
std::optional<std::string> commandOutput(const std::string& command);
// Whether a program of that name is on PATH (a peer reader some tests check our files with).
bool haveProgram(const char* program);

// The built vantelo binary run as a user would, with no display.
struct BinaryRun {
  int status = -1;
  bool crashed = true;
  QString out, err;
};
BinaryRun runVantelo(const QStringList& args, int timeoutMs = 60000);

// Points HOME and the XDG folders at a fresh temporary folder for the
// lifetime of the object, so tests never touch the real user's files.
class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  QString path() const { return mDir.path(); }

 private:
  QTemporaryDir mDir;
  QByteArray mOldHome, mOldData, mOldConfig, mOldRuntime, mOldCache;
};

}  // namespace vt::test
