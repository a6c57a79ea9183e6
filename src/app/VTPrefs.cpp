/*
 * Shows the stored preferences in one shared window and writes each edit back at once. Values flow
 * from settings to the widgets in showStoredValues, with signals blocked, and from the widgets to
 * settings in the "Chosen" slots, which then post the notification. The setting is stored before
 * the post, so an observer that reads it back gets the new value.
 */
#include "app/VTPrefs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include "panels/WindowFrames.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace vt {

VTPrefs& VTPrefs::sharedPrefs() {
  // Created at the first call, which therefore needs a running QApplication. The object is not
  // deleted here, so no widget destructor runs during static teardown, when the application object
  // may be gone.
  static VTPrefs* shared = new VTPrefs;
  return *shared;
}

VTPrefs::VTPrefs() : QWidget(nullptr, Qt::Window) {
  setWindowTitle("Preferences");
  mJpegQualityField = new QSpinBox(this);
  mJpegQualityField->setRange(1, 100);
  mJpegQualityField->setToolTip("Used by Save and Save as JPEG…; the undo history keeps its own");
  mJpegQualitySlider = new QSlider(Qt::Horizontal, this);
  mJpegQualitySlider->setRange(1, 100);
  mJpegQualitySlider->setMinimumWidth(160);
  mCheckerboardBox = new QCheckBox("Show transparency as a checkerboard", this);
  mUndoHistoryField = new QSpinBox(this);
  mUndoHistoryField->setRange(1, 1024);
  mUndoHistoryField->setSuffix(" GB");
  mUndoHistoryField->setToolTip("Past this the oldest undo steps are dropped; the picture shown and the saved one stay");
  mDisplayProfileBox = new QCheckBox("Use the display's colour profile", this);
  mDisplayProfileBox->setToolTip("Off: pictures are shown as on an sRGB screen");
  // Follows the setRange calls, since a spin box or slider clamps a value to the range it has at
  // that moment: with the default maximum of 99, a stored 300 GB would show as 99.
  showStoredValues();

  connect(mJpegQualityField, &QSpinBox::valueChanged, this, &VTPrefs::jpegQualityChosen);
  connect(mJpegQualitySlider, &QSlider::valueChanged, this, &VTPrefs::jpegQualityChosen);
  connect(mCheckerboardBox, &QCheckBox::toggled, this, &VTPrefs::checkerboardChosen);
  connect(mUndoHistoryField, &QSpinBox::valueChanged, this, &VTPrefs::undoHistoryChosen);
  connect(mDisplayProfileBox, &QCheckBox::toggled, this, &VTPrefs::displayProfileChosen);

  auto* quality = new QHBoxLayout;
  quality->addWidget(mJpegQualitySlider);
  quality->addWidget(mJpegQualityField);
  auto* layout = new QFormLayout(this);
  layout->addRow("JPEG quality:", quality);
  layout->addRow(new QLabel("Higher is better and larger; 70 is the usual.", this));
  layout->addRow(mCheckerboardBox);
  layout->addRow("Undo history on disk:", mUndoHistoryField);
  layout->addRow(mDisplayProfileBox);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Closing hides the window and does not destroy it, as WA_DeleteOnClose is not set here, so the
  // shared object can be shown again.
  connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
  layout->addRow(buttons);
  closeWithKeys(this);
  autosaveFrame(this, "Prefs");
}

void VTPrefs::showStoredValues() {
  // Without the blockers, filling the widgets would run the slots, storing and announcing values
  // nobody chose. A stored value outside a widget's range is shown clamped and is not written
  // back.
  const QSignalBlocker blockField(mJpegQualityField), blockSlider(mJpegQualitySlider), blockBox(mCheckerboardBox),
      blockUndo(mUndoHistoryField), blockProfile(mDisplayProfileBox);
  const int quality = settings::jpegQuality();
  mJpegQualityField->setValue(quality);
  mJpegQualitySlider->setValue(quality);
  mCheckerboardBox->setChecked(settings::showTransparencyCheckerboard());
  mUndoHistoryField->setValue(settings::undoHistoryGB());
  mDisplayProfileBox->setChecked(settings::useDisplayColourProfile());
}

void VTPrefs::showWindow() {
  // Read again at each showing, so a setting changed elsewhere while the window was closed is up
  // to date.
  showStoredValues();
  show();
  raise();
  activateWindow();
}

void VTPrefs::jpegQualityChosen(int quality) {
  {
    // Either control may have sent the value, so both are set. Moving the slider to 85 puts 85 in
    // the field, and the blockers keep that from calling this slot again.
    const QSignalBlocker blockField(mJpegQualityField), blockSlider(mJpegQualitySlider);
    mJpegQualityField->setValue(quality);
    mJpegQualitySlider->setValue(quality);
  }
  // Choosing the stored value again neither writes it nor notifies observers.
  if (quality == settings::jpegQuality()) return;
  settings::setJpegQuality(quality);
  NotificationCenter::defaultCenter().post("VTPreferencesDidChange");
}

void VTPrefs::displayProfileChosen(bool on) {
  // No comparison with the stored value is needed for user clicks: toggled is emitted when the
  // state changes.
  settings::setUseDisplayColourProfile(on);
  NotificationCenter::defaultCenter().post("VTPreferencesDidChange");
}

void VTPrefs::checkerboardChosen(bool on) {
  settings::setShowTransparencyCheckerboard(on);
  NotificationCenter::defaultCenter().post("VTPreferencesDidChange");
}

void VTPrefs::undoHistoryChosen(int gigabytes) {
  if (gigabytes == settings::undoHistoryGB()) return;
  settings::setUndoHistoryGB(gigabytes);
  NotificationCenter::defaultCenter().post("VTPreferencesDidChange");
}

}  // namespace vt
