// The canvas state: creation, and the operations that give it a new buffer
// (a blank image, one the undo store fills, one decoded from a file).
#include "canvas/VTCanvas.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>

#include "canvas/BusyWork.h"
#include "canvas/DisplayColor.h"
#include "canvas/ReducedView.h"
#include "document/Document.h"
#include "document/PictureMemory.h"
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

VTCanvas::VTCanvas(QWidget* parent)
    : QWidget(parent), _ptArray(new StrokePoint[kPointQueueCapacity]()) {
  registerResources();
  connectDocument();
  mBrushImage = QImage(":/brushes/Brush60.png");
  setAttribute(Qt::WA_OpaquePaintEvent);  // we paint every pixel we are asked for
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);  // the polygon lasso follows the pointer with the button up
  resize(0, 0);
}

// The view follows the document: the rectangles a change reports are redrawn
// (and brought up to date in the reduced view), a new buffer resizes the view.
void VTCanvas::connectDocument() {
  Document* doc = mDocument.get();
  connect(doc, &Document::pixelsChanged, this, [this](const QRect& r) {
    const RectF changed{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
    imageDirty(changed);
    QWidget::update(widgetRectOf(changed));
  });
  connect(doc, &Document::bitmapReplaced, this, [this] {
    updateCanvasSize();
    update();
  });
  connect(doc, &Document::restored, this, [this] { emit imageChanged(); });
  connect(doc, &Document::busyChanged, this, &VTCanvas::busyChanged);
  connect(doc, &Document::stateChanged, this, &VTCanvas::documentStateChanged);
  connect(doc, &Document::snapshotFailed, this, [this] { tellOfFailedSnapshot(); });
  connect(doc, &Document::undoStepsDropped, this, &VTCanvas::tellOfDroppedSteps);
  connect(doc, &Document::floatingChanged, this, &VTCanvas::floatingChanged);
  doc->setStrokeFinisher([this] { endRunningBrushStroke(); });
  doc->setLongWorkRunner([this](const std::function<void()>& work) { runShowingBusy(*this, work); });
  doc->setOpenWorkRunner([this](const QString& path, const std::function<void()>& decode, std::atomic<bool>& cancel) {
    runWithCancel(*this, QString("Opening \u201C%1\u201D\u2026").arg(QFileInfo(path).fileName()), decode, cancel);
  });
}

VTCanvas::~VTCanvas() {
  stopMarchingAnts();
  // The stroke's threads end before the document they paint into goes.
  mBrush.abandon = true;
  mBrush.join();
  mDocument->setStrokeFinisher({});
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTCanvas::awakeFromNib(const CanvasControls& controls) {
  mControls = controls;
  if (QScrollArea* area = scrollArea()) area->viewport()->setCursor(Qt::CrossCursor);
  setCursor(Qt::CrossCursor);
  NotificationCenter::defaultCenter().addObserver(this, "TextEditorNotif",
                                                  [this](const Notification&) { textEditorNotif(); });
  mCheckerboard = settings::showTransparencyCheckerboard();
  applyUndoDiskLimit();
  readScreenProfile();
  NotificationCenter::defaultCenter().addObserver(this, "VTPreferencesDidChange", [this](const Notification&) {
    mCheckerboard = settings::showTransparencyCheckerboard();
    readScreenProfile();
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
  mDocument->installBitmap(std::move(bitmap));  // ends a running stroke first
  return true;
}

void VTCanvas::replaceBitmap(std::unique_ptr<Bitmap> bitmap) {
  installBitmap(std::move(bitmap));
  emit imageChanged();
}

void VTCanvas::resetDocumentState() {
  mOpenedDamaged.clear();
  releaseSelectionMask();  // a selection command makes the next one when it needs it
  mAuxSelectionPath.reset();
  mSelectionPath.reset();
  mPasteIntoSelectionPath.reset();
  stopMarchingAnts();
  dropFloatingImage();  // and the status bar hears that nothing floats
  setInfoText({});
}

bool VTCanvas::pictureFits(int64_t width, int64_t height, const std::vector<uint8_t>& profile,
                           std::string* why) const {
  const auto shown = DisplayColorCopy::converts(profile, mScreenProfile) ? picture_memory::Shown::Converted
                                                                         : picture_memory::Shown::AsItIs;
  return picture_memory::fits(picture_memory::pictureNeed(width, height, shown), width, height, why);
}

bool VTCanvas::newImageWithSize(SizeF size) {
  if (refuseWhileSmartFilling()) return false;
  std::string why;
  const int64_t width = int64_t(size.width), height = int64_t(size.height);
  // A size the buffer may not have is left to it: it says why.
  if (bitmapSizeAllowed(width, height) && !pictureFits(width, height, {}, &why)) {
    Ui::current().alert(AlertKind::Critical, "The new image cannot be made.", QString::fromStdString(why));
    return false;
  }
  if (!mDocument->newBlank(static_cast<int>(size.width), static_cast<int>(size.height), &why)) {
    Ui::current().alert(AlertKind::Critical, "The new image cannot be made.", QString::fromStdString(why));
    return false;
  }
  VT_LOG("newExif: { UserComment = \"%s\"; }", codecs::kEditComment);
  resetDocumentState();
  emit imageChanged();
  return true;
}

bool VTCanvas::newImageForMeWithSize(SizeF size) {
  if (refuseWhileSmartFilling()) return false;
  auto bitmap = Bitmap::create(static_cast<int>(size.width), static_cast<int>(size.height));
  if (!bitmap) return false;
  installBitmap(std::move(bitmap));
  mDocument->clearFileData();
  resetDocumentState();
  emit imageChanged();
  return true;
}

bool VTCanvas::setImagePath(const QString& path, DamagedPicture damaged) {
  if (path.isEmpty()) {
    mDocument->setPath({});
    return true;
  }
  // The path becomes the image's only once the picture is in: a file that
  // cannot be read leaves the current image, its path and its history alone.
  if (!openIt(path, damaged)) return false;
  mDocument->setPath(path);
  return true;
}

namespace {

// Whether the picture the file's header describes, and the file itself while
// it is decoded, fit in the memory left. A header that cannot be read is left
// to the decoder, which says what is wrong with the file.
bool openedPictureFits(const QString& path, std::string* why) {
  const std::string name = paths::encodeName(path).toStdString();
  int width = 0, height = 0;
  if (!codecs::readDimensions(name, &width, &height)) return true;
  const uint64_t fileBytes = uint64_t(std::max<qint64>(QFileInfo(path).size(), 0));
  return picture_memory::fits(picture_memory::pictureNeed(width, height) + fileBytes, width, height, why);
}

}  // namespace

bool VTCanvas::openIt(const QString& path, DamagedPicture damaged) {
  if (refuseWhileSmartFilling()) return false;
  const QString expanded = paths::expandTilde(path);
  finishBrushStroke();
  if (std::string why; !openedPictureFits(expanded, &why)) {
    reportOpenFailure(expanded, why);
    return false;
  }
  const Document::OpenResult decoded = mDocument->open(expanded, damaged == DamagedPicture::ShowWithAlert);
  if (decoded.cancelled) return false;  // the user's own choice: nothing to tell
  if (!decoded.ok) {
    reportOpenFailure(expanded, decoded.error);
    return false;
  }
  const bool showDamage = decoded.damaged;
  const std::string damage = decoded.damage;
  VT_LOG("newExif: { UserComment = \"%s\"; }", codecs::kEditComment);
  resetDocumentState();
  if (showDamage) mOpenedDamaged = QFileInfo(expanded).absoluteFilePath();
  emit imageChanged();
  // The first snapshot a moment later, so the window shows the picture first.
  QTimer::singleShot(300, this, [this] { takeSnapshotT(); });
  if (!decoded.notice.empty()) emit openNotice(QString::fromStdString(decoded.notice));
  if (showDamage)
    Ui::current().alert(AlertKind::Warning, QString("The picture \u201C%1\u201D is damaged; the part that could be read is shown.")
                            .arg(QFileInfo(expanded).fileName()),
                        QString::fromStdString(damage));
  return true;
}

void VTCanvas::reportOpenFailure(const QString& path, const std::string& reason) {
  Ui::current().alert(AlertKind::Critical, QString("The picture \u201C%1\u201D could not be opened.").arg(QFileInfo(path).fileName()),
                      QString::fromStdString(reason));
}

bool VTCanvas::imageLoaded() const {
  const SizeF s = imageSize();
  return static_cast<int>(s.width) != 0 && static_cast<int>(s.height) != 0;
}

bool VTCanvas::imagePathNil() {
  if (!imagePath().isEmpty() && !QFileInfo::exists(imagePath())) mDocument->setPath({});
  return imagePath().isEmpty();
}

SizeF VTCanvas::imageSize() const { return {double(mDocument->width()), double(mDocument->height())}; }

Bitmap* VTCanvas::bitmap() { return mDocument->bitmap(); }
const Bitmap* VTCanvas::bitmap() const { return mDocument->bitmap(); }
const QString& VTCanvas::imagePath() const { return mDocument->path(); }
void VTCanvas::setImagePathOnly(const QString& path) { mDocument->setPath(path); }
std::unique_lock<std::recursive_mutex> VTCanvas::lockBuffer() const { return mDocument->lockBuffer(); }

void VTCanvas::setInfoText(const QString& text) {
  mInfoText = text;
  // What the user is typing there stays until it is entered or dropped.
  if (mControls.infoField && !mControls.infoField->hasFocus()) mControls.infoField->setText(infoTextInWords(text));
}

QString VTCanvas::infoTextInWords(const QString& info) {
  static const QRegularExpression rect(R"(^\{\{(-?[0-9.]+), (-?[0-9.]+)\}, \{(-?[0-9.]+), (-?[0-9.]+)\}\}$)");
  const auto m = rect.match(info);
  if (!m.hasMatch()) return info;
  return QString("x %1, y %2, %3 \u00D7 %4 px").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
}

std::optional<RectF> VTCanvas::parseBounds(const QString& typed) {
  static const QRegularExpression number(R"(-?[0-9]+(?:\.[0-9]+)?)");
  QList<double> values;
  for (auto it = number.globalMatch(typed); it.hasNext();) values << it.next().captured().toDouble();
  // Only the words of the field's own text may stand between the numbers.
  QString rest = typed;
  rest.remove(number);
  static const QRegularExpression words(R"(^[\sxXyY,×*px]*$)");
  if (values.size() != 4 || !words.match(rest).hasMatch()) return std::nullopt;
  return RectF{values[0], values[1], values[2], values[3]};
}

}  // namespace vt
