// The document state as the window shows it; the document keeps it.
#include "canvas/VTCanvas.h"
#include "document/Document.h"

namespace vt {

bool VTCanvas::hasUnsavedChanges() const { return mDocument->unsaved(); }
QString VTCanvas::documentName() const { return mDocument->name(); }
QString VTCanvas::documentTitle() const { return mDocument->title(); }

bool VTCanvas::recoverPicture(std::unique_ptr<Bitmap> pixels, const QString& path) {
  if (refuseWhileSmartFilling() || !pixels || pixels->empty()) return false;
  if (!mDocument->recover(std::move(pixels), path)) return false;
  resetDocumentState();
  emit imageChanged();
  return true;
}

}  // namespace vt
