// The document state as the window shows it; the document keeps it.
#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "platform/Paths.h"

namespace vt {

// Answers title and unsaved-state queries from the document and takes in recovered pictures,
// resetting the canvas state and emitting imageChanged only once the document has accepted the
// pixels.
bool VTCanvas::hasUnsavedChanges() const { return mDocument->unsaved(); }
QString VTCanvas::documentName() const { return mDocument->name(); }
QString VTCanvas::documentTitle() const { return mDocument->title(); }

// The bitmap is taken by value, so the caller has given it up even when this returns false.
bool VTCanvas::recoverPicture(std::unique_ptr<Bitmap> pixels, const QString& path) {
  if (refuseWhileSmartFilling() || !pixels || pixels->empty()) return false;
  if (!mDocument->recover(std::move(pixels), path)) return false;
  resetDocumentState();
  emit imageChanged();
  return true;
}

// The folder is claimed after the checks on the pixels, so a call refused there leaves it
// unclaimed, and before the document is given it.
bool VTCanvas::recoverHistory(const QString& folder, int position, std::unique_ptr<Bitmap> pixels,
                              const QString& path, int savedPosition) {
  if (refuseWhileSmartFilling() || !pixels || pixels->empty()) return false;
  if (!paths::claimUndoFolder(folder)) return false;  // another launch took it meanwhile
  if (!mDocument->recoverHistory(folder, position, std::move(pixels), path, savedPosition)) return false;
  resetDocumentState();
  emit imageChanged();
  return true;
}

}  // namespace vt
