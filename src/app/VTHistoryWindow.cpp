/*
 * Mirrors the document's undo steps as list rows and turns a chosen row into a jump to that step.
 * The canvas's signals trigger refresh(), which rebuilds the whole list, and goTo() sends the
 * choice back through the canvas. The step number stored in each row ties the two together.
 */
#include "app/VTHistoryWindow.h"

#include <QFont>
#include <QListWidget>
#include <QVBoxLayout>

#include "canvas/VTCanvas.h"
#include "document/Document.h"

namespace vt {

VTHistoryWindow::VTHistoryWindow(VTCanvas& canvas, QWidget* parent)
    : QWidget(parent, Qt::Tool), mCanvas(canvas), mList(new QListWidget(this)) {
  setWindowTitle("History");
  setObjectName("historyWindow");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(mList);
  mList->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(mList, &QListWidget::itemClicked, this, &VTHistoryWindow::goTo);
  connect(mList, &QListWidget::itemActivated, this, &VTHistoryWindow::goTo);
  // The list follows every step taken, undone or written.
  connect(&canvas, &VTCanvas::documentStateChanged, this, &VTHistoryWindow::refresh);
  connect(&canvas, &VTCanvas::busyChanged, this, &VTHistoryWindow::refresh);
  resize(220, 320);
  refresh();
}

QString VTHistoryWindow::rowText(const QString& stepName, int index) {
  if (!stepName.isEmpty()) return stepName;
  return index == 0 ? QString("Original") : QString("Change");
}

void VTHistoryWindow::refresh() {
  // The constructor's own call gets past this test because the list is still empty.
  if (!isVisible() && mList->count() > 0) return;  // brought up to date when shown
  const Document& doc = mCanvas.document();
  const int current = doc.undoRedoIndex();
  mList->blockSignals(true);
  mList->clear();
  for (int i : doc.stepIndices()) {
    auto* row = new QListWidgetItem(rowText(doc.stepName(i), i), mList);
    row->setData(Qt::UserRole, i);
    // Steps past the one shown are the redo steps: shown, but dimmed.
    if (i > current) row->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    if (i == current) {
      QFont bold = row->font();
      bold.setBold(true);
      row->setFont(bold);
      mList->setCurrentItem(row);
    }
  }
  mList->blockSignals(false);
}

void VTHistoryWindow::goTo(QListWidgetItem* item) {
  if (!item) return;
  // Read out first: a refresh set off by the jump clears the list, which deletes item.
  const int index = item->data(Qt::UserRole).toInt();
  // A double click can arrive as both a click and an activation; the second then finds its step
  // already shown.
  if (index != mCanvas.undoRedoIndex()) mCanvas.goToStep(index);
  refresh();
}

}  // namespace vt
