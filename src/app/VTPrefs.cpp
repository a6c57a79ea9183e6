#include "app/VTPrefs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>

#include "panels/WindowFrames.h"
#include "platform/Paths.h"

namespace vt {

namespace {
// Stored value and title of each unit; the first is the default.
const QList<QPair<QString, QString>>& units() {
  static const QList<QPair<QString, QString>> list = {
      {"pixels", "Pixels"}, {"inches", "Inches"}, {"centimeters", "Centimetres"}};
  return list;
}
}  // namespace

VTPrefs& VTPrefs::sharedPrefs() {
  static VTPrefs* shared = new VTPrefs;
  return *shared;
}

VTPrefs::VTPrefs() : QWidget(nullptr, Qt::Window) {
  setWindowTitle("Preferences");
  mUnitPopUp = new QComboBox(this);
  for (const auto& unit : units()) mUnitPopUp->addItem(unit.second, unit.first);
  const QSettings settings(paths::preferencesFile(), QSettings::IniFormat);
  const int stored = mUnitPopUp->findData(settings.value("Prefs/units", units().first().first).toString());
  mUnitPopUp->setCurrentIndex(std::max(0, stored));
  connect(mUnitPopUp, &QComboBox::currentIndexChanged, this, &VTPrefs::unitChosen);

  auto* layout = new QFormLayout(this);
  layout->addRow("Show sizes in:", mUnitPopUp);
  layout->addRow(new QLabel("Sizes in the dialogs are always entered in pixels.", this));
  autosaveFrame(this, "Prefs");
}

void VTPrefs::showWindow() {
  show();
  raise();
  activateWindow();
}

void VTPrefs::unitChosen(int index) {
  QSettings settings(paths::preferencesFile(), QSettings::IniFormat);
  settings.setValue("Prefs/units", mUnitPopUp->itemData(index).toString());
}

}  // namespace vt
