// The preferences window: the JPEG quality of the saves, whether
// transparency is shown as a checkerboard and how much disk the undo
// history may use. An ordinary window whose frame is
// kept under the name "Prefs"; every change is stored at once and announced
// with "VTPreferencesDidChange".
#pragma once
#include <QWidget>

class QCheckBox;
class QSlider;
class QSpinBox;

namespace vt {

class VTPrefs : public QWidget {
  Q_OBJECT
 public:
  static VTPrefs& sharedPrefs();
  void showWindow();

  // The quality as a number field and a slider that stay in step.
  QSpinBox* mJpegQualityField = nullptr;
  QSlider* mJpegQualitySlider = nullptr;
  QCheckBox* mCheckerboardBox = nullptr;
  QSpinBox* mUndoHistoryField = nullptr;  // gigabytes
  QCheckBox* mDisplayProfileBox = nullptr;

 private:
  VTPrefs();
  void showStoredValues();
  void jpegQualityChosen(int quality);
  void checkerboardChosen(bool on);
  void undoHistoryChosen(int gigabytes);
  void displayProfileChosen(bool on);
};

}  // namespace vt
