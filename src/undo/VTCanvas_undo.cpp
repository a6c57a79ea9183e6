// The canvas side of undo: the busy indicator while snapshots are written,
// and telling the user when one could not be. The document keeps the history.
#include <optional>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "platform/Settings.h"
#include "platform/Ui.h"

namespace vt {

void VTCanvas::setUndoFolder(const QString& folder) { mDocument->setUndoFolder(folder); }
const QString& VTCanvas::undoFolder() const { return mDocument->undoFolder(); }
SnapshotStore* VTCanvas::snapshotStore() const { return mDocument->snapshotStore(); }
void VTCanvas::resetUndo() { mDocument->resetUndo(); }
bool VTCanvas::undoThreadRunning() const { return mDocument->undoThreadRunning(); }
int VTCanvas::undoIndex() const { return mDocument->undoIndex(); }
int VTCanvas::undoRedoIndex() const { return mDocument->undoRedoIndex(); }
bool VTCanvas::canUndo() const { return mDocument->canUndo(); }
void VTCanvas::dontTakeSnapshot() { mDocument->dontTakeSnapshot(); }
void VTCanvas::takeSnapshotAgain() { mDocument->takeSnapshotAgain(); }
void VTCanvas::takeSnapshot() { mDocument->takeSnapshot(); }
void VTCanvas::takeFirstSnapshotIfPending() { mDocument->takeFirstSnapshotIfPending(); }
// A change made before the timer fired has already recorded the opened picture.
void VTCanvas::takeSnapshotT() { mDocument->takeFirstSnapshotIfPending(); }

// Once per run of failures, and never in the middle of a drag: the release
// tells it then.
void VTCanvas::tellOfFailedSnapshot() {
  if (mIsMouseDown) return;
  const std::optional<SnapshotStore::Written> failure = mDocument->takeFailureToReport();
  if (!failure) return;
  Ui::current().alert(AlertKind::Critical, "The last change cannot be undone.",
                      QString("Its undo snapshot could not be written: %1.\n\nEarlier changes can still be undone. "
                              "The snapshots are kept in %2.")
                          .arg(QString::fromStdString(failure->reason), undoFolder()));
}

void VTCanvas::applyUndoDiskLimit() { mDocument->setUndoDiskLimit(int64_t(settings::undoHistoryGB()) << 30); }

void VTCanvas::tellOfDroppedSteps(int dropped) {
  const int limit = settings::undoHistoryGB();
  emit undoStepsDropped(
      dropped == 1
          ? QString("The oldest undo step was dropped to keep the undo history within %1 GB on disk.").arg(limit)
          : QString("The %1 oldest undo steps were dropped to keep the undo history within %2 GB on disk.")
                .arg(dropped)
                .arg(limit));
}

// A floating image is the newest step when one holds it, or a copy of what
// the picture shows otherwise: moving through the history lets it go.
void VTCanvas::undo() {
  if (refuseWhileSmartFilling()) return;
  dropFloatingImage();
  if (!mDocument->undo()) Ui::current().beep();
}

void VTCanvas::redo() {
  if (refuseWhileSmartFilling()) return;
  dropFloatingImage();
  if (!mDocument->redo()) Ui::current().beep();
}

void VTCanvas::goToStep(int index) {
  if (refuseWhileSmartFilling()) return;
  dropFloatingImage();
  if (!mDocument->goToStep(index)) Ui::current().beep();
}

void VTCanvas::restoreSnapshot(int index) {
  if (refuseWhileSmartFilling()) return;
  dropFloatingImage();
  if (!mDocument->restoreSnapshot(index)) Ui::current().beep();
}

}  // namespace vt
