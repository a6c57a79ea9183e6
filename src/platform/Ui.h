// Every alert, modal panel, beep and named sound goes through this one seam.
// The editor installs QtUi; the command line installs ConsoleUi; tests install
// RecordingUi, which answers scripted buttons and records what was shown.
#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

namespace vt {

// What an alert is, as the code that raises it knows: it chooses the icon.
enum class AlertKind { Information, Warning, Critical, Question };

struct Alert {
  QString title;
  QString message;
  QStringList buttons;  // in the order shown
  // The button Return chooses, and the one Escape (or closing the alert)
  // chooses; -1 for the usual: the first, and the last of several.
  int defaultButton = -1;
  int cancelButton = -1;
  int defaultIndex() const { return defaultButton >= 0 ? defaultButton : 0; }
  int cancelIndex() const {
    if (cancelButton >= 0) return cancelButton;
    return buttons.size() > 1 ? int(buttons.size()) - 1 : 0;
  }
  // A question unless said otherwise when there is a choice, else information.
  std::optional<AlertKind> kind = std::nullopt;
  AlertKind shownKind() const {
    return kind.value_or(buttons.size() > 1 ? AlertKind::Question : AlertKind::Information);
  }
};

// What an open or save panel is asked to do.
struct FilePanelRequest {
  QString title;
  QString startFolder;
  QString startName;        // save panels: the proposed file name
  QStringList extensions;   // without dots; matched in any letter case
  bool chooseFolder = false;
};

// A save panel that offers several kinds: one filter per kind, e.g.
// "PNG (*.png)", and the one chosen at the start.
struct SaveKindRequest {
  FilePanelRequest panel;
  QStringList kindFilters;
  int startKind = 0;
};

// A save panel's answer when it offered kinds: the name as typed and the
// index of the kind filter chosen.
struct SaveChoice {
  QString path;
  int kind = 0;
};

// A question for the quality of a lossy save, with the preference as default.
struct QualityRequest {
  QString kindName;  // "JPEG"
  int quality = 70;  // 1..100
};

class Ui {
 public:
  virtual ~Ui() = default;

  // Shows an alert and returns the index of the button chosen (0 = default).
  virtual int alert(const Alert& alert) = 0;
  virtual void beep() = 0;
  // A named system sound ("Frog", "Glass" ...); silent where none can play.
  virtual void playSound(const QString& name) = 0;
  virtual std::optional<QString> openPanel(const FilePanelRequest& request) = 0;
  virtual std::optional<QString> savePanel(const FilePanelRequest& request) = 0;
  // A save panel with kind filters; by default the plain panel, its kind the
  // one offered first.
  virtual std::optional<SaveChoice> saveKindPanel(const SaveKindRequest& request) {
    const auto path = savePanel(request.panel);
    if (!path) return std::nullopt;
    return SaveChoice{*path, request.startKind};
  }
  // The quality for a lossy save; none for Cancel. By default the one proposed.
  virtual std::optional<int> qualitySheet(const QualityRequest& request) { return request.quality; }

  int alert(const QString& title, const QString& message = {}, const QStringList& buttons = {"OK"}) {
    return this->alert(Alert{title, message, buttons});
  }
  int alert(AlertKind kind, const QString& title, const QString& message = {}, const QStringList& buttons = {"OK"}) {
    Alert shown{title, message, buttons};
    shown.kind = kind;
    return this->alert(shown);
  }

  // The Ui in use; never null (a silent console Ui until one is installed).
  static Ui& current();
  // Installs ui (not owned) and returns the one it replaces.
  static Ui* install(Ui* ui);
};

// Writes alerts to stderr and answers with the default button.
class ConsoleUi : public Ui {
 public:
  int alert(const Alert& alert) override;
  void beep() override {}
  void playSound(const QString&) override {}
  std::optional<QString> openPanel(const FilePanelRequest&) override { return std::nullopt; }
  std::optional<QString> savePanel(const FilePanelRequest&) override { return std::nullopt; }
};

// Records everything and answers from scripts; installs itself for its lifetime.
class RecordingUi : public Ui {
 public:
  RecordingUi();
  ~RecordingUi() override;

  int alert(const Alert& alert) override;
  void beep() override { ++beeps; events.push_back("beep"); }
  void playSound(const QString& name) override { sounds.push_back(name); events.push_back("sound:" + name); }
  std::optional<QString> openPanel(const FilePanelRequest& request) override;
  std::optional<QString> savePanel(const FilePanelRequest& request) override;
  std::optional<SaveChoice> saveKindPanel(const SaveKindRequest& request) override;
  std::optional<int> qualitySheet(const QualityRequest& request) override;

  // Scripted answers, used in order; alerts answer their default button when
  // the script is empty, panels answer "cancelled", kind panels the kind
  // offered first and quality sheets the quality proposed.
  std::deque<int> alertAnswers;
  std::deque<std::optional<QString>> panelAnswers;
  std::deque<int> panelKindAnswers;
  std::deque<std::optional<int>> qualityAnswers;
  std::vector<QualityRequest> qualityQuestions;
  std::vector<SaveKindRequest> kindPanels;

  int beeps = 0;
  std::vector<Alert> alerts;
  QStringList sounds;
  std::vector<FilePanelRequest> panels;
  QStringList events;  // "beep", "sound:Frog", "alert:<title>", "panel:<title>", "quality:<kind>"

  bool alerted(const QString& title) const;

 private:
  Ui* mPrevious = nullptr;
};

}  // namespace vt
