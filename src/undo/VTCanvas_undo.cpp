// The canvas side of undo: snapshot requests, undo and redo, the busy
// indicator while snapshots are written, and telling the user when one
// could not be. The store does the file work.
#include <QMetaObject>
#include <cstring>
#include <optional>

#include "canvas/VTCanvas.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "undo/SnapshotStore.h"

namespace vt {

void VTCanvas::setUndoFolder(const QString& folder) {
  mSnapshots.reset();  // finishes writing into the old folder
  // The folder is this canvas's alone: one it no longer uses would only be left behind.
  if (!mUndoFolder.isEmpty() && mUndoFolder != folder) paths::removeFolder(mUndoFolder);
  mUndoFolder = folder;
  if (folder.isEmpty()) return;
  // The writer reports on its own thread; the canvas hears of it on the main thread.
  mSnapshots = std::make_unique<SnapshotStore>(folder.toStdString(), [this](const SnapshotStore::Written&) {
    QMetaObject::invokeMethod(this, [this] { snapshotWritten(); }, Qt::QueuedConnection);
  });
  if (mDontTakeSnapshot) mSnapshots->dontTakeSnapshot();  // a new store keeps the setting
  mSnapshots->setDiskLimit(int64_t(settings::undoHistoryGB()) << 30);
}

void VTCanvas::applyUndoDiskLimit() {
  if (!mSnapshots) return;
  mSnapshots->setDiskLimit(int64_t(settings::undoHistoryGB()) << 30);
  tellOfDroppedSteps();
}

void VTCanvas::tellOfDroppedSteps() {
  const int dropped = mSnapshots ? mSnapshots->takeDroppedSteps() : 0;
  if (dropped == 0) return;
  const QString message =
      dropped == 1 ? QString("The oldest undo step was dropped to keep the undo history within %1 GB on disk.")
                         .arg(settings::undoHistoryGB())
                   : QString("The %1 oldest undo steps were dropped to keep the undo history within %2 GB on disk.")
                         .arg(dropped)
                         .arg(settings::undoHistoryGB());
  emit undoStepsDropped(message);
  emit documentStateChanged();  // Undo may have nothing left to go back to
}

void VTCanvas::snapshotWritten() {
  if (!mSnapshots) return;
  mSnapshots->collectWritten();
  emit busyChanged(mSnapshots->isWriting());
  tellOfFailedSnapshot();
  tellOfDroppedSteps();
}

// Once per run of failures, and never in the middle of a drag: the release
// tells it then.
void VTCanvas::tellOfFailedSnapshot() {
  if (!mSnapshots || mIsMouseDown) return;
  const std::optional<SnapshotStore::Written> failure = mSnapshots->takeFailureToReport();
  if (!failure) return;
  Ui::current().alert("The last change cannot be undone.",
                      QString("Its undo snapshot could not be written: %1.\n\nEarlier changes can still be undone. "
                              "The snapshots are kept in %2.")
                          .arg(QString::fromStdString(failure->reason), mUndoFolder));
}

void VTCanvas::ensureUndoFolder() {
  if (!mSnapshots) setUndoFolder(paths::makePrivateUndoFolder());
}

void VTCanvas::resetUndo() {
  ensureUndoFolder();
  if (mSnapshots) mSnapshots->reset();
}

bool VTCanvas::undoThreadRunning() const { return mSnapshots && mSnapshots->isWriting(); }
// The positions as the snapshots written so far have settled them.
int VTCanvas::undoIndex() const {
  if (!mSnapshots) return -1;
  mSnapshots->collectWritten();
  return mSnapshots->undoIndex();
}

int VTCanvas::undoRedoIndex() const {
  if (!mSnapshots) return -1;
  mSnapshots->collectWritten();
  return mSnapshots->undoRedoIndex();
}

void VTCanvas::dontTakeSnapshot() {
  mDontTakeSnapshot = true;
  if (mSnapshots) mSnapshots->dontTakeSnapshot();
}

void VTCanvas::takeSnapshotAgain() {
  mDontTakeSnapshot = false;
  if (mSnapshots) mSnapshots->takeSnapshotAgain();
}

void VTCanvas::takeSnapshot() {
  mFirstSnapshotPending = false;
  ensureUndoFolder();
  if (!mSnapshots || !mBitmapRep || mBitmapRep->empty()) return;
  const int positionBefore = undoRedoIndex();
  // A full queue is waited for before the lock, so the brush's draw thread
  // keeps painting meanwhile; the copy itself is made under the lock.
  mSnapshots->waitForRoom();
  SnapshotStore::Request request;
  {
    auto lock = lockBuffer();
    request = mSnapshots->takeSnapshot(*mBitmapRep);
  }
  if (request == SnapshotStore::Request::Started) emit busyChanged(true);
  if (request == SnapshotStore::Request::Refused) tellOfFailedSnapshot();
  documentChanged(positionBefore);
}

void VTCanvas::takeSnapshotT() {
  // A change made before the timer fired has already recorded the opened picture.
  if (!mFirstSnapshotPending) return;
  VT_LOG("takeSnapshot invoked with timer");
  takeSnapshot();
}

void VTCanvas::takeFirstSnapshotIfPending() {
  if (mFirstSnapshotPending) takeSnapshotT();
}

bool VTCanvas::canUndo() const {
  if (!mSnapshots) return false;
  mSnapshots->collectWritten();
  return mSnapshots->canUndo();
}

// Each ends a stroke still rendering first, so that its snapshot is in the
// history before the position moves.
void VTCanvas::undo() {
  if (refuseWhileSmartFilling()) return;
  if (!mSnapshots) return Ui::current().beep();
  finishBrushStroke();
  applyRestored(mSnapshots->undo());
}

void VTCanvas::redo() {
  if (refuseWhileSmartFilling()) return;
  if (!mSnapshots) return Ui::current().beep();
  finishBrushStroke();
  applyRestored(mSnapshots->redo());
}

void VTCanvas::restoreSnapshot(int index) {
  if (refuseWhileSmartFilling()) return;
  if (!mSnapshots) return Ui::current().beep();
  finishBrushStroke();
  applyRestored(mSnapshots->restoreSnapshot(index));
}

// A restored snapshot replaces the pixels; the selection stays unless the
// size changed, which makes a new buffer as for any new image.
void VTCanvas::applyRestored(SnapshotStore::Restore restored) {
  if (!restored.ok()) {
    if (restored.outcome != SnapshotStore::Outcome::NothingToDo)
      VT_LOG("restoreSnapshot: snapshot %d is missing or damaged", mSnapshots->undoRedoIndex());
    Ui::current().beep();
    return;
  }
  Bitmap& stored = *restored.bitmap;
  if (!mBitmapRep || stored.width() != mBitmapRep->width() || stored.height() != mBitmapRep->height()) {
    installBitmap(std::move(restored.bitmap));
    resetDocumentState();
  } else {
    auto lock = lockBuffer();
    std::memcpy(mBitmapRep->data(), stored.data(), stored.byteCount());
  }
  emit imageChanged();
  update();
  undoPositionMoved();
}

}  // namespace vt
