/*
 * Proposes a file name in the image library folder and saves the canvas there under the name the
 * user settles on. The dialog holds the text, while quickSaveNamed does the checks, the overwrite
 * question and the write, and its result decides whether the dialog closes. It takes the folder as
 * a parameter, so it works without the dialog.
 */
#include "app/VTQuickSave.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "canvas/VTCanvas.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Ui.h"

namespace vt {

QString proposeQuickSavePath(const QString& folder) {
  QString path;
  // With 1 and 2 taken, the loop stops at 3. When all 99 exist, path keeps the last one, and
  // saving under it leads to the overwrite question.
  for (int i = 1; i <= 99; ++i) {
    path = QString("%1/My Great Image %2.%3").arg(folder).arg(i).arg("tiff");
    if (!QFileInfo::exists(path)) break;
  }
  return path;
}

bool quickSaveNamed(VTCanvas& canvas, const QString& folder, const QString& typedName) {
  Ui& ui = Ui::current();
  if (typedName.isEmpty()) {
    ui.alert(AlertKind::Warning, "Please enter a proper file name.", "File extension must be .tiff.");
    return false;
  }
  // The picture must land in the library folder, nowhere else.
  if (!paths::isPlainFileName(typedName)) {
    ui.alert(AlertKind::Warning, "Please enter a proper file name.", "The name cannot contain \u201C/\u201D or be \u201C.\u201D or \u201C..\u201D.");
    return false;
  }
  // The existence check and the save both use this final path, not the typed text, so the question
  // concerns the very file that would be written.
  const QString target = VTCanvas::targetName(folder + "/" + typedName, "tiff");
  if (QFileInfo::exists(target) &&
      ui.alert(AlertKind::Warning, "File already exists", "Do you want to overwrite the existing file?", {"Yes", "No"}) != 0)
    return false;
  // A failed write returns before the notification, so observers are told to reload after a
  // successful save and not otherwise.
  if (!canvas.quickSave(target)) return false;
  NotificationCenter::defaultCenter().post("ReloadTableDataNotif");
  return true;
}

VTQuickSaveDialog::VTQuickSaveDialog(VTCanvas& canvas, QWidget* parent) : QDialog(parent), mCanvas(canvas) {
  setWindowTitle("Quick Save");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Save the image into the image library as:", this));
  mName_Name_Field = new QLineEdit(this);
  mName_Name_Field->setMinimumWidth(320);
  layout->addWidget(mName_Name_Field);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Save", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &VTQuickSaveDialog::name_save);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  const QString proposal = proposeQuickSavePath(paths::imageLibraryFolder());
  // The field holds the bare file name; name_save adds the library folder again, and a typed "/"
  // would be refused.
  mName_Name_Field->setText(QFileInfo(proposal).fileName());
}

void VTQuickSaveDialog::name_save() {
  // On false the dialog stays open with the typed text, ready to be corrected.
  if (quickSaveNamed(mCanvas, paths::imageLibraryFolder(), mName_Name_Field->text())) accept();
}

}  // namespace vt
