// The preferences window: the unit in which sizes are shown. An ordinary
// window whose frame is kept under the name "Prefs".
#pragma once
#include <QWidget>

class QComboBox;

namespace vt {

class VTPrefs : public QWidget {
  Q_OBJECT
 public:
  static VTPrefs& sharedPrefs();
  void showWindow();

  QComboBox* mUnitPopUp = nullptr;

 private:
  VTPrefs();
  void unitChosen(int index);
};

}  // namespace vt
