// The document state: whether the picture has changes its file does not
// hold, the window title that shows it, and the info file in the undo folder
// from which the next launch can recover the work after a crash.
//
// The state follows the undo history: the position whose snapshot matches
// the file is remembered, so undoing back to it makes the picture clean
// again, and a new snapshot that replaces it in the history forgets it.
#include <QFileInfo>

#include "canvas/DocumentInfo.h"
#include "canvas/VTCanvas.h"
#include "platform/Paths.h"

namespace vt {

QString VTCanvas::documentName() const {
  if (!imageLoaded()) return {};
  return mImagePath.isEmpty() ? QString("Untitled") : QFileInfo(mImagePath).fileName();
}

QString VTCanvas::documentTitle() const {
  const QString name = documentName();
  if (name.isEmpty()) return "Vantelo";
  return (mUnsaved ? "*" : "") + name + " \u2014 Vantelo";
}

// Published by what follows: the path set by setImagePath, or the first snapshot.
void VTCanvas::documentReplaced() {
  mRestampPicture = true;
  mSavedUndoPosition = -1;  // the first snapshot, number 0, will be the picture as it came
  mUnsaved = false;
}

void VTCanvas::documentChanged(int positionBefore) {
  const int position = undoRedoIndex();
  const bool firstOfFreshPicture = positionBefore == -1 && mSavedUndoPosition == -1 && !mUnsaved;
  if (firstOfFreshPicture) {
    // The snapshot of a picture just opened or made holds what its file holds.
    if (position == 0) mSavedUndoPosition = 0;
  } else {
    // A snapshot numbered at or below the saved one has cut that one out of
    // the history; a change that got no snapshot of its own matches none.
    if (position == positionBefore || position <= mSavedUndoPosition) mSavedUndoPosition = kNoSavedPosition;
    mUnsaved = true;
  }
  publishDocumentState();
}

void VTCanvas::undoPositionMoved() {
  mUnsaved = undoRedoIndex() != mSavedUndoPosition;
  publishDocumentState();
}

void VTCanvas::documentSaved(int writtenPosition) {
  mRestampPicture = true;
  mSavedUndoPosition = writtenPosition;
  mUnsaved = undoRedoIndex() != writtenPosition;
  publishDocumentState();
}

void VTCanvas::publishDocumentState() {
  emit documentStateChanged();
  if (mSnapshots) mSnapshots->setSavedIndex(mSavedUndoPosition);
  if (mUndoFolder.isEmpty() || !imageLoaded()) return;
  DocumentInfo info{mImagePath, mUnsaved, undoRedoIndex(), mSavedUndoPosition};
  if (mRestampPicture || mStampedPath != mImagePath) {
    info.stampPicture();
    mStampedPath = mImagePath;
    mStampedModified = info.fileModified;
    mStampedSize = info.fileSize;
    mRestampPicture = false;
  }
  info.fileModified = mStampedModified;
  info.fileSize = mStampedSize;
  const QByteArray encoded = info.encode();
  // Written only when it says something new.
  const QByteArray published = mUndoFolder.toUtf8() + '\n' + encoded;
  if (published == mPublishedInfo) return;
  if (DocumentInfo::write(mUndoFolder, encoded)) mPublishedInfo = published;
}

bool VTCanvas::recoverPicture(std::unique_ptr<Bitmap> pixels, const QString& path) {
  if (refuseWhileSmartFilling() || !pixels || pixels->empty()) return false;
  installBitmap(std::move(pixels));
  resetDocumentState();
  resetUndo();
  mImagePath = path;
  // Unsaved from the start, and no snapshot matches the file.
  mSavedUndoPosition = kNoSavedPosition;
  mUnsaved = true;
  emit imageChanged();
  takeSnapshot();
  publishDocumentState();
  return true;
}

bool VTCanvas::recoverHistory(const QString& folder, int position, std::unique_ptr<Bitmap> pixels,
                              const QString& path, int savedPosition) {
  if (refuseWhileSmartFilling() || !pixels || pixels->empty()) return false;
  if (!paths::claimUndoFolder(folder)) return false;  // another launch took it meanwhile
  installBitmap(std::move(pixels));
  resetDocumentState();
  mFirstSnapshotPending = false;
  setUndoFolder(folder);
  if (!mSnapshots || mSnapshots->adoptHistory(position) != position) {
    // Its files went meanwhile: the picture stays, with a history of its own.
    resetUndo();
    takeSnapshot();
    savedPosition = kNoSavedPosition;
  } else {
    // Read once more, so that the store knows the picture shown and the next
    // step writes only what it changes.
    mSnapshots->restoreSnapshot(position);
  }
  mImagePath = path;
  mSavedUndoPosition = savedPosition;
  mUnsaved = undoRedoIndex() != savedPosition;
  mRestampPicture = true;
  emit imageChanged();
  update();
  publishDocumentState();
  return true;
}

}  // namespace vt
