// The canvas state: creation, and the operations that give it a new buffer
// (a blank image, one the undo store fills, one decoded from a file).
#include "canvas/VTCanvas.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>

#include "canvas/ReducedView.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"
#include "undo/SnapshotStore.h"

// The compiled-in resources live in a static library, so they are registered
// by hand before the first use.
static void registerResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)done;
}

namespace vt {

VTCanvas::VTCanvas(QWidget* parent) : QWidget(parent), _ptArray(new StrokePoint[kPointQueueCapacity]()) {
  registerResources();
  mBrushImage = QImage(":/brushes/Brush60.png");
  setAttribute(Qt::WA_OpaquePaintEvent);  // we paint every pixel we are asked for
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);  // the polygon lasso follows the pointer with the button up
  // Every change of pixels ends with a snapshot: the display is brought up
  // to date then too, for a command that changed pixels without a redraw.
  connect(this, &VTCanvas::busyChanged, this, [this](bool busy) {
    if (busy) update();
  });
  resize(0, 0);
  // A writer that is done may have moved the undo position the info file records.
  connect(this, &VTCanvas::busyChanged, this, [this](bool busy) {
    if (!busy) publishDocumentState();
  });
}

VTCanvas::~VTCanvas() {
  stopMarchingAnts();
  // Let a snapshot writer finish while the canvas is whole, then remove the
  // private snapshot folder: nobody else can use it.
  mSnapshots.reset();
  paths::removeFolder(mUndoFolder);
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTCanvas::awakeFromNib(const CanvasControls& controls) {
  mControls = controls;
  if (QScrollArea* area = scrollArea()) area->viewport()->setCursor(Qt::CrossCursor);
  setCursor(Qt::CrossCursor);
  NotificationCenter::defaultCenter().addObserver(this, "TextEditorNotif",
                                                  [this](const Notification&) { textEditorNotif(); });
  mCheckerboard = settings::showTransparencyCheckerboard();
  NotificationCenter::defaultCenter().addObserver(this, "VTPreferencesDidChange", [this](const Notification&) {
    mCheckerboard = settings::showTransparencyCheckerboard();
    updateOverlay();
    applyUndoDiskLimit();
  });
  // 2x display mode: exactly "YES" in the mode file turns it on.
  QFile file(paths::retinaModeFile());
  m2xRetina = file.open(QIODevice::ReadOnly) && file.readAll() == "YES";
  if (mControls.retinaMenuItem) mControls.retinaMenuItem->setChecked(m2xRetina);
  if (m2xRetina) {
    zoom();
    update();
  }
}

// ---- making a buffer ----

bool VTCanvas::installBitmap(std::unique_ptr<Bitmap> bitmap) {
  if (!bitmap) return false;
  finishBrushStroke();  // the draw thread must not outlive the buffer it stamps into
  mBitmapRep = std::move(bitmap);
  updateCanvasSize();
  update();
  return true;
}

void VTCanvas::replaceBitmap(std::unique_ptr<Bitmap> bitmap) {
  installBitmap(std::move(bitmap));
  emit imageChanged();
}

void VTCanvas::resetDocumentState() {
  releaseSelectionMask();
  createSelectionMask();
  mAuxSelectionPath.reset();
  mSelectionPath.reset();
  mPasteIntoSelectionPath.reset();
  stopMarchingAnts();
  mSelectionImage.reset();
  mSelectionImageAdjusted.reset();
  setInfoText({});
}

bool VTCanvas::newImageWithSize(SizeF size) {
  if (refuseWhileSmartFilling()) return false;
  std::string why;
  auto bitmap = Bitmap::create(static_cast<int>(size.width), static_cast<int>(size.height), &why);
  if (!bitmap) {
    Ui::current().alert("The new image cannot be made.", QString::fromStdString(why));
    return false;
  }
  installBitmap(std::move(bitmap));
  VT_LOG("newExif: { UserComment = \"%s\"; }", codecs::kEditComment);
  resetDocumentState();
  resetUndo();
  documentReplaced();
  emit imageChanged();
  takeSnapshot();
  return true;
}

bool VTCanvas::newImageForMeWithSize(SizeF size) {
  if (refuseWhileSmartFilling()) return false;
  auto bitmap = Bitmap::create(static_cast<int>(size.width), static_cast<int>(size.height));
  if (!bitmap) return false;
  installBitmap(std::move(bitmap));
  resetDocumentState();
  emit imageChanged();
  return true;
}

bool VTCanvas::setImagePath(const QString& path, DamagedPicture damaged) {
  if (path.isEmpty()) {
    mImagePath.clear();
    publishDocumentState();
    return true;
  }
  // The path becomes the image's only once the picture is in: a file that
  // cannot be read leaves the current image, its path and its history alone.
  if (!openIt(path, damaged)) return false;
  mImagePath = path;
  publishDocumentState();
  return true;
}

bool VTCanvas::openIt(const QString& path, DamagedPicture damaged) {
  if (refuseWhileSmartFilling()) return false;
  const QString expanded = paths::expandTilde(path);
  codecs::DecodeResult decoded =
      codecs::decodeFile(expanded.toStdString(), {damaged == DamagedPicture::ShowWithAlert});
  if (!decoded.ok()) {
    reportOpenFailure(expanded, decoded.error);
    return false;
  }
  const bool showDamage = decoded.damaged;
  const std::string damage = decoded.damage;
  installBitmap(std::move(decoded.bitmap));
  VT_LOG("newExif: { UserComment = \"%s\"; }", codecs::kEditComment);
  resetDocumentState();
  resetUndo();
  documentReplaced();
  emit imageChanged();
  // The first snapshot a moment later, so the window shows the picture first.
  mFirstSnapshotPending = true;
  QTimer::singleShot(300, this, [this] { takeSnapshotT(); });
  if (showDamage)
    Ui::current().alert(QString("The picture \u201C%1\u201D is damaged; the part that could be read is shown.")
                            .arg(QFileInfo(expanded).fileName()),
                        QString::fromStdString(damage));
  return true;
}

void VTCanvas::reportOpenFailure(const QString& path, const std::string& reason) {
  Ui::current().alert(QString("The picture \u201C%1\u201D could not be opened.").arg(QFileInfo(path).fileName()),
                      QString::fromStdString(reason));
}

bool VTCanvas::imageLoaded() const {
  const SizeF s = imageSize();
  return static_cast<int>(s.width) != 0 && static_cast<int>(s.height) != 0;
}

bool VTCanvas::imagePathNil() {
  if (!mImagePath.isEmpty() && !QFileInfo::exists(mImagePath)) mImagePath.clear();
  return mImagePath.isEmpty();
}

SizeF VTCanvas::imageSize() const {
  if (!mBitmapRep) return {0, 0};
  return {double(mBitmapRep->width()), double(mBitmapRep->height())};
}

void VTCanvas::setInfoText(const QString& text) {
  mInfoText = text;
  if (mControls.infoField) mControls.infoField->setText(text);
}

}  // namespace vt
