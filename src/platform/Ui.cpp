/*
 * Holds the pointer behind Ui::current() and the two implementations that need no window. Callers
 * go through current(), and Ui::install() swaps what it returns. RecordingUi installs itself when
 * built, logs each request, takes its answer from the front of the matching queue, and puts the
 * earlier Ui back when destroyed.
 */
#include "platform/Ui.h"

#include <cstdio>

namespace vt {

namespace {
ConsoleUi gConsoleUi;
Ui* gUi = &gConsoleUi;
}  // namespace

Ui& Ui::current() { return *gUi; }

Ui* Ui::install(Ui* ui) {
  Ui* previous = gUi;
  // Null brings back the console Ui, which keeps current() from ever dereferencing null.
  gUi = ui ? ui : &gConsoleUi;
  return previous;
}

int ConsoleUi::alert(const Alert& alert) {
  std::fprintf(stderr, "vantelo: %s%s%s\n", qPrintable(alert.title), alert.message.isEmpty() ? "" : " ",
               qPrintable(alert.message));
  return alert.defaultIndex();
}

RecordingUi::RecordingUi() : mPrevious(Ui::install(this)) {}
// Restores whatever was current at construction, so nested recorders must be destroyed in reverse
// order.
RecordingUi::~RecordingUi() { Ui::install(mPrevious); }

int RecordingUi::alert(const Alert& alert) {
  alerts.push_back(alert);
  events.push_back("alert:" + alert.title);
  if (alertAnswers.empty()) return alert.defaultIndex();
  const int answer = alertAnswers.front();
  alertAnswers.pop_front();
  return answer;
}

std::optional<QString> RecordingUi::openPanel(const FilePanelRequest& request) {
  panels.push_back(request);
  events.push_back("panel:" + request.title);
  if (panelAnswers.empty()) return std::nullopt;
  const bool cancelled = !panelAnswers.front().has_value();
  // Copied out before pop_front() destroys the queue's element.
  const QString path = panelAnswers.front().value_or(QString());
  panelAnswers.pop_front();
  if (cancelled) return std::nullopt;
  return path;
}

// Save panels share the queue and the log of open panels, so scripted answers are consumed in the
// order the panels of both sorts appear.
std::optional<QString> RecordingUi::savePanel(const FilePanelRequest& request) { return openPanel(request); }

std::optional<SaveChoice> RecordingUi::saveKindPanel(const SaveKindRequest& request) {
  kindPanels.push_back(request);
  const auto path = openPanel(request.panel);
  int kind = request.startKind;
  // Taken before the cancel test below, so a cancelled panel uses up its scripted kind as well.
  if (!panelKindAnswers.empty()) {
    kind = panelKindAnswers.front();
    panelKindAnswers.pop_front();
  }
  if (!path) return std::nullopt;
  return SaveChoice{*path, kind};
}

std::optional<int> RecordingUi::qualitySheet(const QualityRequest& request) {
  qualityQuestions.push_back(request);
  events.push_back("quality:" + request.kindName);
  if (qualityAnswers.empty()) return request.quality;
  // The scripted answer may itself be empty, which the caller sees as Cancel.
  const auto answer = qualityAnswers.front();
  qualityAnswers.pop_front();
  return answer;
}

bool RecordingUi::alerted(const QString& title) const {
  for (const auto& a : alerts)
    if (a.title == title) return true;
  return false;
}

}  // namespace vt
