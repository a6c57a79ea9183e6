// The two small dialogs of saved selections: one asks for the name to save
// the selection under, the other offers the saved names in a pop-up to load
// or delete one.
#pragma once
#include <QDialog>

class QComboBox;
class QLineEdit;

namespace vt {

class VTCanvas;

class VTSaveSelectionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit VTSaveSelectionDialog(VTCanvas& canvas, QWidget* parent = nullptr);

  // The menu command: centres the dialog and runs it modally.
  void saveSelection();
  // Saves under the typed name and closes; an empty name, or one that would
  // leave the selections folder, is refused with an alert and the dialog stays.
  void saveSelection_save();
  void saveSelection_cancel();

  QLineEdit* mSaveSelection_NameField = nullptr;

 private:
  VTCanvas& mCanvas;
};

class VTLoadSelectionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit VTLoadSelectionDialog(VTCanvas& canvas, QWidget* parent = nullptr);

  // The menu command: fills the pop-up, centres the dialog, runs it modally.
  void loadSelection();
  // Makes the pop-up list the saved names (and the folder exist).
  void fillPopUp();
  // Each does nothing while the pop-up is empty. Load closes the dialog;
  // Delete removes the file and its item and leaves the dialog open.
  void loadSelection_load();
  void loadSelection_delete();
  void loadSelection_cancel();

  QComboBox* mLoadSelection_PopUp = nullptr;

 private:
  VTCanvas& mCanvas;
};

}  // namespace vt
