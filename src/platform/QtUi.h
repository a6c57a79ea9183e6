// The real Ui: Qt message boxes and file dialogs, sounds through libcanberra.
#pragma once
#include <QMessageBox>

#include "platform/Ui.h"

struct ca_context;

namespace vt {

class QtUi : public Ui {
 public:
  QtUi();
  ~QtUi() override;

  int alert(const Alert& alert) override;
  void beep() override;
  void playSound(const QString& name) override;
  std::optional<QString> openPanel(const FilePanelRequest& request) override;
  std::optional<QString> savePanel(const FilePanelRequest& request) override;
  // One filter per kind; the typed name is returned as typed (no suffix added).
  std::optional<SaveChoice> saveKindPanel(const SaveKindRequest& request) override;
  // A small dialog: "JPEG Quality", a slider and a field 1 to 100, OK and Cancel.
  std::optional<int> qualitySheet(const QualityRequest& request) override;

  // The icon an alert's box carries: a question for a choice (a warning when
  // the choice deletes or replaces something), an error for a failure, a
  // warning for an entry to correct, and information otherwise.
  static QMessageBox::Icon iconFor(const Alert& alert);

  // The freedesktop sound-theme event id that stands for a named sound.
  static QString soundEventId(const QString& name);

 private:
  void playEvent(const char* eventId);
  ca_context* mSound = nullptr;
};

}  // namespace vt
