// The quick save: a free name proposed in the image library folder, edited in
// a small window, and the picture saved there as TIFF.
#pragma once
#include <QDialog>
#include <QString>

class QLineEdit;

namespace vt {

class VTCanvas;

// The first "My Great Image <i>.tiff" that does not exist in folder, for
// i = 1 ... 99; the one for 99 when all are taken.
QString proposeQuickSavePath(const QString& folder);

// Checks the typed name and saves; false while the window must stay open
// (empty or unsafe name, overwrite declined, failed write).
bool quickSaveNamed(VTCanvas& canvas, const QString& folder, const QString& typedName);

class VTQuickSaveDialog : public QDialog {
  Q_OBJECT
 public:
  VTQuickSaveDialog(VTCanvas& canvas, QWidget* parent = nullptr);
  QLineEdit* mName_Name_Field = nullptr;
  void name_save();

 private:
  VTCanvas& mCanvas;
};

}  // namespace vt
