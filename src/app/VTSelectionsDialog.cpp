/*
 * Runs two modal dialogs that pass names between the user and the canvas, which does the file
 * work. In each, the menu command blocks in exec() until a button's handler calls done(); a
 * handler that returns without it leaves the dialog open. Saving and loading both turn a name into
 * a path through savedSelectionPath. The load dialog refills its list at each opening, since the
 * folder may have changed in between.
 */
#include "app/VTSelectionsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "canvas/VTCanvas.h"
#include "platform/Ui.h"

namespace vt {
namespace {

// The size is settled first, because the centring works from the frame's width and height. Without
// a primary screen the dialog keeps its position.
void centreAndRaise(QDialog* dialog) {
  dialog->adjustSize();
  QRect frame = dialog->frameGeometry();
  if (QScreen* screen = QGuiApplication::primaryScreen()) frame.moveCenter(screen->availableGeometry().center());
  dialog->move(frame.topLeft());
  dialog->raise();
}

}  // namespace

VTSaveSelectionDialog::VTSaveSelectionDialog(VTCanvas& canvas, QWidget* parent) : QDialog(parent), mCanvas(canvas) {
  setWindowTitle("Save Selection");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Save the selection as:", this));
  mSaveSelection_NameField = new QLineEdit(this);
  mSaveSelection_NameField->setMinimumWidth(260);
  layout->addWidget(mSaveSelection_NameField);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QDialogButtonBox::Cancel);
  buttons->addButton(QDialogButtonBox::Save)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &VTSaveSelectionDialog::saveSelection_save);
  connect(buttons, &QDialogButtonBox::rejected, this, &VTSaveSelectionDialog::saveSelection_cancel);
  layout->addWidget(buttons);
}

// Nothing clears the name field, so a later opening still shows the text typed last.
void VTSaveSelectionDialog::saveSelection() {
  centreAndRaise(this);
  mSaveSelection_NameField->setFocus();
  exec();
}

void VTSaveSelectionDialog::saveSelection_save() {
  VTCanvas::ensureSelectionsFolder();
  const QString name = mSaveSelection_NameField->text();
  // Only a name with no characters stops here; one made of spaces goes on to savedSelectionPath.
  if (name.isEmpty()) {
    Ui::current().alert(AlertKind::Warning, "Please enter a valid name for the selection");
    return;
  }
  // The name becomes a file of the selections folder and must stay in it.
  const QString path = VTCanvas::savedSelectionPath(name);
  // An empty path is the sign of a refused name. Returning before done() keeps the typed text
  // there to be corrected.
  if (path.isEmpty()) {
    Ui::current().alert(AlertKind::Warning, "Please enter a valid name for the selection",
                        "The name cannot contain \u201C/\u201D or be \u201C.\u201D or \u201C..\u201D.");
    return;
  }
  mCanvas.saveSelection(path);  // beeps without a selection; the dialog closes all the same
  done(Accepted);
}

void VTSaveSelectionDialog::saveSelection_cancel() { done(Rejected); }

VTLoadSelectionDialog::VTLoadSelectionDialog(VTCanvas& canvas, QWidget* parent) : QDialog(parent), mCanvas(canvas) {
  setWindowTitle("Load Selection");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Saved selections:", this));
  mLoadSelection_PopUp = new QComboBox(this);
  mLoadSelection_PopUp->setMinimumWidth(260);
  layout->addWidget(mLoadSelection_PopUp);
  auto* buttons = new QDialogButtonBox(this);
  // A button of the destructive role sets off neither accepted nor rejected, so Delete needs its
  // own clicked connection.
  QPushButton* remove = buttons->addButton("Delete", QDialogButtonBox::DestructiveRole);
  // Push buttons in a dialog are auto-default and would take over Return when focused. Turning
  // that off for Delete and Cancel leaves Return to Load.
  remove->setAutoDefault(false);
  buttons->addButton(QDialogButtonBox::Cancel)->setAutoDefault(false);
  QPushButton* load = buttons->addButton("Load", QDialogButtonBox::AcceptRole);
  load->setDefault(true);
  connect(remove, &QPushButton::clicked, this, &VTLoadSelectionDialog::loadSelection_delete);
  connect(buttons, &QDialogButtonBox::accepted, this, &VTLoadSelectionDialog::loadSelection_load);
  connect(buttons, &QDialogButtonBox::rejected, this, &VTLoadSelectionDialog::loadSelection_cancel);
  layout->addWidget(buttons);
}

// Clearing first keeps a second opening from listing the names twice.
void VTLoadSelectionDialog::fillPopUp() {
  mLoadSelection_PopUp->clear();
  VTCanvas::ensureSelectionsFolder();
  mLoadSelection_PopUp->addItems(VTCanvas::savedSelectionNames());
}

void VTLoadSelectionDialog::loadSelection() {
  fillPopUp();
  centreAndRaise(this);
  exec();
}

void VTLoadSelectionDialog::loadSelection_load() {
  // With no items there is no name to make a path from, so Load leaves the dialog open.
  if (mLoadSelection_PopUp->count() == 0) return;
  const QString path = VTCanvas::savedSelectionPath(mLoadSelection_PopUp->currentText());
  done(Accepted);
  mCanvas.loadSelection(path);  // an alert for a damaged file comes after the dialog has gone
}

void VTLoadSelectionDialog::loadSelection_delete() {
  const int index = mLoadSelection_PopUp->currentIndex();
  // currentIndex() is -1 when nothing is selected, as in an empty pop-up.
  if (index < 0) return;
  VTCanvas::deleteSavedSelection(mLoadSelection_PopUp->itemText(index));
  // The combo box moves on to a neighbouring item, so Delete can be pressed repeatedly until the
  // list is empty.
  mLoadSelection_PopUp->removeItem(index);
}

void VTLoadSelectionDialog::loadSelection_cancel() { done(Rejected); }

}  // namespace vt
