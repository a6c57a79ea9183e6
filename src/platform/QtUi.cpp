/*
 * Modal Qt dialogs that block in exec until the user answers, then turn the answer into a plain
 * value: a button index, a path, a path with a kind index, or a number. Cancelling a panel or the
 * quality sheet gives nullopt, while dismissing an alert gives its cancel index. Dialogs open over
 * the active window. A sound name is mapped to an event id and played through the libcanberra
 * context, which the constructor makes and the destructor frees; without a context the event
 * sounds are skipped.
 */
#include "platform/QtUi.h"

#include <canberra.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace vt {

QtUi::QtUi() {
  if (ca_context_create(&mSound) != CA_SUCCESS) mSound = nullptr;
}

QtUi::~QtUi() {
  if (mSound) ca_context_destroy(mSound);
}

// The kind the code that raised the alert gave it, never a guess from its wording.
QMessageBox::Icon QtUi::iconFor(const Alert& alert) {
  switch (alert.shownKind()) {
    case AlertKind::Warning: return QMessageBox::Warning;
    case AlertKind::Critical: return QMessageBox::Critical;
    case AlertKind::Question: return QMessageBox::Question;
    case AlertKind::Information: break;
  }
  return QMessageBox::Information;
}

int QtUi::alert(const Alert& alert) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(QApplication::applicationDisplayName());
  box.setIcon(iconFor(alert));
  box.setText(alert.title);
  box.setInformativeText(alert.message);
  Alert shown = alert;
  // Has to come before last is computed: an empty list would make it -1 and turn the clamp range
  // around.
  if (shown.buttons.isEmpty()) shown.buttons = QStringList{"OK"};
  const int last = int(shown.buttons.size()) - 1;
  // With two buttons an index of 5 becomes 1 and -1 becomes 0, which keeps the made.at() calls
  // below in range.
  const int defaultIndex = std::clamp(shown.defaultIndex(), 0, last), cancelIndex = std::clamp(shown.cancelIndex(), 0, last);
  std::vector<QPushButton*> made;
  // Three buttons with cancel index 2 get the accept, action and reject roles in that order. A
  // lone button is also the cancel button, yet it takes the accept role.
  for (int i = 0; i < shown.buttons.size(); ++i) {
    // The roles only place the buttons the desktop's way; which one Return
    // and Escape choose is set below.
    auto role = i == cancelIndex && shown.buttons.size() > 1 ? QMessageBox::RejectRole
                : i == 0                                      ? QMessageBox::AcceptRole
                                                              : QMessageBox::ActionRole;
    // made follows the order of the alert's buttons, however the desktop arranges them, so a
    // position in it is the index to return.
    made.push_back(box.addButton(shown.buttons[i], role));
  }
  box.setDefaultButton(made.at(size_t(defaultIndex)));
  box.setEscapeButton(made.at(size_t(cancelIndex)));
  box.exec();
  for (size_t i = 0; i < made.size(); ++i)
    if (box.clickedButton() == made[i]) return static_cast<int>(i);
  return cancelIndex;
}

QString QtUi::soundEventId(const QString& name) {
  if (name == "Frog") return "dialog-warning";
  if (name == "Glass") return "complete";
  if (name == "Basso") return "dialog-error";
  // A name not listed above still gets a sound, the plain bell.
  return "bell";
}

void QtUi::playEvent(const char* eventId) {
  if (!mSound) return;
  // The property list is variadic and has to end with a null pointer. The call does not wait for
  // the sound to finish, and its result is ignored, so a sound that cannot be played stays silent.
  ca_context_play(mSound, 0, CA_PROP_EVENT_ID, eventId, nullptr);
}

void QtUi::beep() {
  QApplication::beep();
  playEvent("bell");
}

// The temporary UTF-8 bytes live until the end of this full expression, so the pointer stays valid
// throughout playEvent.
void QtUi::playSound(const QString& name) { playEvent(soundEventId(name).toUtf8().constData()); }

// The extensions tif and jpg give "Pictures (*.tif *.jpg)"; an empty list gives no filter, so
// files of every kind are shown.
static QString nameFilter(const QStringList& extensions) {
  if (extensions.isEmpty()) return {};
  // Qt's file dialog matches name filters in any letter case, as the
  // desktop's own panels do, so photo.TIF and photo.Jpg are offered too.
  QStringList patterns;
  for (const auto& ext : extensions) patterns << "*." + ext;
  return "Pictures (" + patterns.join(' ') + ")";
}

std::optional<QString> QtUi::openPanel(const FilePanelRequest& request) {
  QString path;
  if (request.chooseFolder) {
    path = QFileDialog::getExistingDirectory(QApplication::activeWindow(), request.title, request.startFolder);
  } else {
    QFileDialog dialog(QApplication::activeWindow(), request.title, request.startFolder, nameFilter(request.extensions));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path = dialog.selectedFiles().first();
  }
  // Cancelling leaves path empty in both branches.
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> QtUi::savePanel(const FilePanelRequest& request) {
  QFileDialog dialog(QApplication::activeWindow(), request.title, request.startFolder, nameFilter(request.extensions));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The suffix is added only to a name typed without one: with png first in the list, "photo"
  // comes back as "photo.png".
  if (!request.extensions.isEmpty()) dialog.setDefaultSuffix(request.extensions.first());
  dialog.selectFile(request.startName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<SaveChoice> QtUi::saveKindPanel(const SaveKindRequest& request) {
  QFileDialog dialog(QApplication::activeWindow(), request.panel.title, request.panel.startFolder);
  dialog.setObjectName("saveKindPanel");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(request.kindFilters);
  // A start kind outside the list leaves the dialog on its first filter.
  if (request.startKind >= 0 && request.startKind < request.kindFilters.size())
    dialog.selectNameFilter(request.kindFilters[request.startKind]);
  dialog.selectFile(request.panel.startName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The kind is found by the filter's text, so two filters with the same text would both give the
  // index of the first.
  return SaveChoice{dialog.selectedFiles().first(), int(request.kindFilters.indexOf(dialog.selectedNameFilter()))};
}

std::optional<int> QtUi::qualitySheet(const QualityRequest& request) {
  QDialog sheet(QApplication::activeWindow());
  sheet.setObjectName("qualitySheet");
  sheet.setWindowTitle(request.kindName + " Quality");
  auto* slider = new QSlider(Qt::Horizontal, &sheet);
  auto* field = new QSpinBox(&sheet);
  // The ranges go before the values: both widgets start out with 0 to 99, which would cut a
  // quality of 100 to 99. A request outside 1 to 100 is pulled to the nearer end.
  slider->setRange(1, 100);
  field->setRange(1, 100);
  slider->setValue(request.quality);
  field->setValue(request.quality);
  // Each widget drives the other without looping, because valueChanged is emitted only on a real
  // change: moving the slider to 80 sets the field to 80, which hands the slider the 80 it already
  // has.
  QObject::connect(slider, &QSlider::valueChanged, field, &QSpinBox::setValue);
  QObject::connect(field, &QSpinBox::valueChanged, slider, &QSlider::setValue);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &sheet);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Quality:", &sheet));
  row->addWidget(slider, 1);
  row->addWidget(field);
  auto* layout = new QVBoxLayout(&sheet);
  layout->addWidget(new QLabel("Higher quality makes a larger file.", &sheet));
  layout->addLayout(row);
  layout->addWidget(buttons);
  field->setFocus();
  // With the number selected, typing replaces it at once.
  field->selectAll();
  if (sheet.exec() != QDialog::Accepted) return std::nullopt;
  // Slider and field hold the same number here. It is read before the sheet goes out of scope and
  // deletes its child widgets.
  return field->value();
}

}  // namespace vt
