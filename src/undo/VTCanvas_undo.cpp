// The canvas side of undo: snapshot requests, undo and redo, and the busy
// indicator while a snapshot is written. The store does the file work.
#include <QMetaObject>
#include <cstring>

#include "canvas/VTCanvas.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "undo/SnapshotStore.h"

namespace vt {

void VTCanvas::setUndoFolder(const QString& folder) {
  mSnapshots.reset();  // waits for a writer of the old folder
  mUndoFolder = folder;
  if (folder.isEmpty()) return;
  // The writer reports on its own thread; the canvas hears of it on the main thread.
  mSnapshots = std::make_unique<SnapshotStore>(folder.toStdString(), [this](const SnapshotStore::Written& w) {
    QMetaObject::invokeMethod(
        this,
        [this, w] {
          if (!w.ok) VT_LOG("takeSnapshot: snapshot %d not written: %s", w.index, w.error.c_str());
          emit busyChanged(false);
        },
        Qt::QueuedConnection);
  });
  if (mDontTakeSnapshot) mSnapshots->dontTakeSnapshot();  // a new store keeps the setting
}

void VTCanvas::ensureUndoFolder() {
  if (!mSnapshots) setUndoFolder(paths::makePrivateUndoFolder());
}

void VTCanvas::resetUndo() {
  ensureUndoFolder();
  if (mSnapshots) mSnapshots->reset();
}

bool VTCanvas::undoThreadRunning() const { return mSnapshots && mSnapshots->isWriting(); }
int VTCanvas::undoIndex() const { return mSnapshots ? mSnapshots->undoIndex() : -1; }
int VTCanvas::undoRedoIndex() const { return mSnapshots ? mSnapshots->undoRedoIndex() : -1; }

void VTCanvas::dontTakeSnapshot() {
  mDontTakeSnapshot = true;
  if (mSnapshots) mSnapshots->dontTakeSnapshot();
}

void VTCanvas::takeSnapshotAgain() {
  mDontTakeSnapshot = false;
  if (mSnapshots) mSnapshots->takeSnapshotAgain();
}

void VTCanvas::takeSnapshot() {
  ensureUndoFolder();
  if (!mSnapshots || !mBitmapRep || mBitmapRep->empty()) return;
  const int positionBefore = undoRedoIndex();
  if (mSnapshots->takeSnapshot(*mBitmapRep) == SnapshotStore::Request::Started) emit busyChanged(true);
  documentChanged(positionBefore);
}

void VTCanvas::takeSnapshotT() {
  VT_LOG("takeSnapshot invoked with timer");
  takeSnapshot();
}

void VTCanvas::undo() {
  if (refuseWhileSmartFilling()) return;
  if (!mSnapshots) return Ui::current().beep();
  applyRestored(mSnapshots->undo());
}

void VTCanvas::redo() {
  if (refuseWhileSmartFilling()) return;
  if (!mSnapshots) return Ui::current().beep();
  applyRestored(mSnapshots->redo());
}

void VTCanvas::restoreSnapshot(int index) {
  if (refuseWhileSmartFilling()) return;
  if (!mSnapshots) return Ui::current().beep();
  applyRestored(mSnapshots->restoreSnapshot(index));
}

// A restored snapshot replaces the pixels; the selection stays unless the
// size changed, which makes a new buffer as for any new image.
void VTCanvas::applyRestored(SnapshotStore::Restore restored) {
  finishBrushStroke();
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
    std::memcpy(mBitmapRep->data(), stored.data(), stored.byteCount());
  }
  emit imageChanged();
  update();
  undoPositionMoved();
}

}  // namespace vt
