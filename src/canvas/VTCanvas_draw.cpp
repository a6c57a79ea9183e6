// Painting the canvas: gray background, the image, the tool preview, the
// floating selection and the marching ants. Only the part of the buffer that
// is on screen is converted, straight into a screen-sized image.
#include <QCursor>
#include <QElapsedTimer>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <bit>
#include <cmath>
#include <vector>

#include "canvas/VTCanvas.h"
#include "canvas/DisplayColor.h"
#include "canvas/ReducedView.h"
#include "document/Document.h"
#include "platform/Keyboard.h"
#include "platform/Log.h"
#include "platform/ColorProfile.h"
#include "platform/DisplayProfile.h"
#include "platform/QtImage.h"
#include "platform/Settings.h"
#include "platform/filters/ParallelRows.h"

namespace vt {

namespace {

constexpr uint32_t kGray = 128;  // the standard gray, white level 0.5
constexpr double kAntDash = 5.0;  // screen points drawn, then skipped
// The checkerboard behind transparent pixels, when the preference asks for it.
constexpr uint32_t kCheckerLight = 204, kCheckerDark = 153;
constexpr int kCheckerSquare = 8;  // screen points

// One of our A,R,G,B words as Qt's native premultiplied 0xAARRGGBB.
inline uint32_t qtWord(uint32_t word) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(word);
  return word;
}

// A premultiplied 0xAARRGGBB word over an opaque gray of level g.
inline uint32_t over(uint32_t argb, uint32_t g) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb;
  const uint32_t k = (g * (255 - a) + 127) / 255;
  const uint32_t r = ((argb >> 16) & 0xFF) + k, gr = ((argb >> 8) & 0xFF) + k, b = (argb & 0xFF) + k;
  return 0xFF000000u | (r << 16) | (gr << 8) | b;
}

// What transparent pixels show: gray, a checkerboard, or (during a brush
// stroke) nothing, so that they keep what the screen showed.
struct Backdrop {
  bool on = true;
  bool checkerboard = false;
  int square = kCheckerSquare;  // device pixels

  // Converts count words of one device row, starting at device column x0
  // of row y; read(i) gives the i-th word as premultiplied 0xAARRGGBB.
  template <class Read>
  void row(uint32_t* dst, int count, int x0, int y, Read read) const {
    if (!on) {
      for (int i = 0; i < count; ++i) dst[i] = read(i);
    } else if (!checkerboard) {
      for (int i = 0; i < count; ++i) dst[i] = over(read(i), kGray);
    } else {
      const int phase = y / square;
      for (int i = 0; i < count; ++i)
        dst[i] = over(read(i), (((x0 + i) / square + phase) & 1) ? kCheckerDark : kCheckerLight);
    }
  }
};

// The device pixels of `device` from the reduced copy, one to one; device
// pixels past its last one (rounding) are transparent.
void convertReduced(const QImage& reduced, const QRect& device, const Backdrop& backdrop, QImage& screen) {
  parallelRows(device.height(), device.width(), [&](int from, int to) {
    for (int j = from; j < to; ++j) {
      const int y = device.top() + j;
      uint32_t* dst = reinterpret_cast<uint32_t*>(screen.scanLine(j));
      const int inside = y < reduced.height() ? std::clamp(reduced.width() - device.left(), 0, device.width()) : 0;
      const uint32_t* src = inside ? reinterpret_cast<const uint32_t*>(reduced.constScanLine(y)) + device.left() : nullptr;
      backdrop.row(dst, inside, device.left(), y, [src](int i) { return src[i]; });
      backdrop.row(dst + inside, device.width() - inside, device.left() + inside, y, [](int) { return 0u; });
    }
  });
}

// The device pixels of `device` at sd device pixels per image pixel (sd >= 1,
// or any scale when no reduced copy can be had), each from the image pixel
// under its centre. At one to one this is a byte swap per pixel.
void convertNearest(const Bitmap& bitmap, double sd, const QRect& device, const Backdrop& backdrop, QImage& screen) {
  std::vector<int> columns(device.width());
  for (int i = 0; i < device.width(); ++i) columns[i] = std::min(bitmap.width() - 1, int((device.left() + i + 0.5) / sd));
  const bool straightCopy = sd == 1.0 && device.right() < bitmap.width();
  parallelRows(device.height(), device.width(), [&](int from, int to) {
    for (int j = from; j < to; ++j) {
      const int y = device.top() + j;
      const uint32_t* src = reinterpret_cast<const uint32_t*>(bitmap.row(std::min(bitmap.height() - 1, int((y + 0.5) / sd))));
      uint32_t* dst = reinterpret_cast<uint32_t*>(screen.scanLine(j));
      if (straightCopy) {
        src += device.left();
        backdrop.row(dst, device.width(), device.left(), y, [src](int i) { return qtWord(src[i]); });
      } else {
        backdrop.row(dst, device.width(), device.left(), y, [&](int i) { return qtWord(src[columns[i]]); });
      }
    }
  });
}

QColor toQColor(const Color& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

Qt::PenJoinStyle toQt(LineJoin j) {
  return j == LineJoin::Round ? Qt::RoundJoin : j == LineJoin::Bevel ? Qt::BevelJoin : Qt::MiterJoin;
}
Qt::PenCapStyle toQt(LineCap c) {
  return c == LineCap::Round ? Qt::RoundCap : c == LineCap::Square ? Qt::SquareCap : Qt::FlatCap;
}

}  // namespace

double VTCanvas::screenScale() const { return m2xRetina ? mZoom * 0.5 : mZoom; }

void VTCanvas::selectionTimerFired() {
  mSelectionPhase += 2.5f;
  if (!(mSelectionPhase < 10.0f)) mSelectionPhase = 0.0f;
  refreshSelectionInfo();  // a nudge or a turn moved the outline
  updateOverlay();
}

void VTCanvas::restartMarchingAnts() {
  stopMarchingAnts();
  mSelectionTimer = new QTimer(this);
  connect(mSelectionTimer, &QTimer::timeout, this, &VTCanvas::selectionTimerFired);
  mSelectionTimer->start(200);
}

void VTCanvas::stopMarchingAnts() {
  if (!mSelectionTimer) return;
  mSelectionTimer->stop();
  delete mSelectionTimer;
  mSelectionTimer = nullptr;
}

Path VTCanvas::shapeOutline(PointF p1, PointF p2, int modifiers) {
  RectF r{std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::fabs(p2.x - p1.x), std::fabs(p2.y - p1.y)};
  if (modifiers & kCommandKey) {
    const int x1 = int(p1.x), y1 = int(p1.y), x2 = int(p2.x), y2 = int(p2.y);
    const int side = std::min(std::abs(int(p1.x - p2.x)), std::abs(int(p1.y - p2.y)));
    r = {double(x2 > x1 ? x1 : x1 - side), double(y2 <= y1 ? y1 - side : y1), double(side), double(side)};
  }
  return modifiers & kControlKey ? Path::oval(r) : Path::rect(r);
}

// ---- redraw requests ----

void VTCanvas::update() {
  if (mReducedView) mReducedView->markAllDirty();
  if (mDisplayColor) mDisplayColor->markAllDirty();
  // Every command that changes the selection asks for a whole redraw.
  refreshSelectionInfo();
  QWidget::update();
}

void VTCanvas::update(const QRect& widgetRect) {
  const double z = screenScale();
  imageDirty({widgetRect.x() / z, widgetRect.y() / z, widgetRect.width() / z, widgetRect.height() / z});
  QWidget::update(widgetRect);
}

void VTCanvas::update(const QRegion& widgetRegion) {
  for (const QRect& r : widgetRegion) update(r);
}

void VTCanvas::repaint() {
  if (mReducedView) mReducedView->markAllDirty();
  if (mDisplayColor) mDisplayColor->markAllDirty();
  QWidget::repaint();
}

void VTCanvas::updateOverlay(const QRect& widgetRect) {
  if (widgetRect.isNull()) QWidget::update();
  else QWidget::update(widgetRect);
}

void VTCanvas::imageDirty(const RectF& imageRect) {
  if (mReducedView) mReducedView->markDirty(imageRect);
  if (mDisplayColor)
    mDisplayColor->markDirty(QRect(QPoint(int(std::floor(imageRect.x)) - 1, int(std::floor(imageRect.y)) - 1),
                                   QPoint(int(std::ceil(imageRect.x + imageRect.width)) + 1,
                                          int(std::ceil(imageRect.y + imageRect.height)) + 1)));
}

void VTCanvas::readScreenProfile() {
  std::vector<uint8_t> profile = settings::useDisplayColourProfile() ? xDisplayProfile() : std::vector<uint8_t>{};
  if (!profile.empty() && color::profileColourSpace(profile) != color::kRgbSpace) {
    VT_LOG("the display's colour profile cannot be used; the screen is taken as sRGB");
    profile.clear();
  }
  mScreenProfile = std::move(profile);
}

// The pixels to show over the device rectangle: the buffer itself, or its
// copy in the screen's colours when the picture's profile is not the screen's.
const Bitmap& VTCanvas::shownPixels(const Bitmap& bitmap, const QRect& device, double sd) {
  if (!mDisplayColor) mDisplayColor = std::make_unique<DisplayColorCopy>();
  const std::vector<uint8_t>& profile = document().iccProfile();
  if (!mDisplayColor->sameProfiles(profile, mScreenProfile)) {
    mDisplayColor->setProfiles(profile, mScreenProfile);
    if (mReducedView) mReducedView->markAllDirty();
  }
  if (!mDisplayColor->active()) return bitmap;
  const QRect needed(QPoint(int(std::floor(device.left() / sd)) - 1, int(std::floor(device.top() / sd)) - 1),
                     QPoint(int(std::ceil((device.right() + 1) / sd)) + 1, int(std::ceil((device.bottom() + 1) / sd)) + 1));
  const Bitmap* converted = mDisplayColor->refresh(bitmap.view(), needed);
  return converted ? *converted : bitmap;
}

// ---- painting ----

void VTCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect dirty = event->rect();
  const bool brushStroke = mTool == Brush && !mDrawFinishedFlag;
  if (mTool == Pencil && mPencilPath) VT_LOG("drawInRect tool 4");
  // The eraser's partial redraws show the image under its gray trail, as
  // the pencil's do under its line.
  if (mTool == Eraser && mPencilPath) VT_LOG("drawInRect tool 5");
  QElapsedTimer timer;
  timer.start();
  // While a brush stroke renders only the dirty rectangle is drawn, with no
  // gray under it: transparent pixels keep what the screen showed.
  if (brushStroke)
    VT_LOG("dirty rect: {{%d, %d}, {%d, %d}}", dirty.x(), dirty.y(), dirty.width(), dirty.height());
  drawImageRegion(painter, dirty, !brushStroke);
  if (brushStroke) VT_LOG("mImage drawInRect rect: %f", timer.nsecsElapsed() / 1e9);
  drawToolPreview(painter);
  drawCloneMarker(painter);
  drawSelection(painter);
  drawSizeOutline(painter);
}

namespace {

// A circle (with a cross in it when asked), black under white, so it shows
// on any picture.
void drawTwoToneCircle(QPainter& painter, QPointF c, double radius, bool withCross) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  for (const auto& [color, width] : {std::pair{QColor(Qt::black), 3.0}, std::pair{QColor(Qt::white), 1.0}}) {
    painter.setPen(QPen(color, width));
    painter.drawEllipse(c, radius, radius);
    if (!withCross) continue;
    painter.drawLine(c - QPointF(radius / 2, 0), c + QPointF(radius / 2, 0));
    painter.drawLine(c - QPointF(0, radius / 2), c + QPointF(0, radius / 2));
  }
  painter.restore();
}

}  // namespace

// The painting tool's size around the pointer: a circle of its diameter.
void VTCanvas::drawSizeOutline(QPainter& painter) {
  if (!showsSizeOutline()) return;
  const double z = screenScale();
  drawTwoToneCircle(painter, QPointF(mSizeOutlineAt->x * z, mSizeOutlineAt->y * z), std::max(1.0, mSize * z / 2),
                    false);
}

// Fills the device pixels under widgetRect from the buffer. At and above one
// device pixel per image pixel each device pixel shows the image pixel under
// its centre, so pixels stay sharp; below it each shows the average of the
// image area it covers, taken from the reduced copy.
void VTCanvas::drawImageRegion(QPainter& painter, const QRect& widgetRect, bool overBackground) {
  const QRect area = widgetRect.intersected(rect());
  if (area.isEmpty()) return;
  const Bitmap* bitmap = this->bitmap();
  if (!bitmap || bitmap->empty()) {
    painter.fillRect(area, QColor(kGray, kGray, kGray));
    return;
  }
  // The paint device's own ratio: a HiDPI screen, or an image that is rendered into.
  const double dpr = painter.paintEngine()->paintDevice()->devicePixelRatioF();
  const double sd = deviceScale(dpr);
  const QRect device(QPoint(int(std::floor(area.left() * dpr)), int(std::floor(area.top() * dpr))),
                     QPoint(int(std::ceil((area.right() + 1) * dpr)) - 1, int(std::ceil((area.bottom() + 1) * dpr)) - 1));
  // Over a backdrop every pixel comes out opaque, and an opaque image is
  // copied to the screen rather than blended.
  QImage screen(device.size(), overBackground ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  screen.setDevicePixelRatio(dpr);
  Backdrop backdrop;
  backdrop.on = overBackground;
  backdrop.checkerboard = mCheckerboard;
  backdrop.square = std::max(1, int(std::lround(kCheckerSquare * dpr)));

  auto lock = lockBuffer();  // the brush's draw thread may be stamping into the buffer
  if (sd < 1.0 && (!mReducedView || !mReducedView->fits(bitmap->width(), bitmap->height(), sd)))
    mReducedView = std::make_unique<ReducedView>(bitmap->width(), bitmap->height(), sd);
  const Bitmap& shown = shownPixels(*bitmap, device, sd);
  // Without memory for the reduced copy the nearest pixels stand in.
  if (sd < 1.0 && mReducedView->valid()) {
    mReducedView->refresh(shown.view(), device);
    convertReduced(mReducedView->image(), device, backdrop, screen);
  } else {
    convertNearest(shown, sd, device, backdrop, screen);
  }
  lock.unlock();
  painter.drawImage(QPointF(device.left() / dpr, device.top() / dpr), screen);
}

void VTCanvas::drawToolPreview(QPainter& painter) {
  const double z = screenScale();
  const bool pencilOrEraser = mTool == Pencil || mTool == Eraser;
  const QColor ink = mTool == Pencil ? toQColor(mColor) : QColor(kGray, kGray, kGray);
  if (pencilOrEraser && mIsMouseDown) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (mPencilPath) {
      if (mSelectionPath) painter.setClipPath(toQPainterPath(*mSelectionPath, z));
      QPen pen(ink, mPencilPath->lineWidth() * z, Qt::SolidLine, toQt(mPencilPath->lineCap()),
               toQt(mPencilPath->lineJoin()));
      painter.strokePath(toQPainterPath(*mPencilPath, z), pen);
    } else {
      painter.setPen(QPen(ink, mSize * z, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.drawLine(QPointF(mPt1.x * z, mPt1.y * z), QPointF(mPt2.x * z, mPt2.y * z));
    }
    painter.restore();
  } else if (mTool == Lasso && mPolygonLasso && !mIsMouseDown && mSelectionPath) {
    // The rubber-band edge of an open polygon follows the pointer.
    const QPointF p = mapFromGlobal(QCursor::pos()).toPointF() / z;
    mSelectionPath->setLastPoint(pixelCorner({p.x(), p.y()}));
  } else if (mTool == ShapeSelection && mIsMouseDown && !mMove) {
    Path outline = shapeOutline(mPt1, mPt2, shapeModifiers());
    outline.setLineWidth(1.0 / z);
    mSelectionPath = std::move(outline);
  }
}

int VTCanvas::shapeModifiers() const {
  return (heldModifiers() & (kCommandKey | kControlKey)) | (mPressChoices.square ? kCommandKey : 0) |
         (mPressChoices.oval ? kControlKey : 0);
}

std::optional<PointF> VTCanvas::cloneSourceMarker() const {
  if (mTool != CloneStamp || !mCloneSourceSet) return std::nullopt;
  // While painting the source moves with the pointer; a press that sets the
  // source shows the new source itself.
  if (mIsMouseDown && !mIntent.setSource && !(heldModifiers() & kOptionKey))
    return PointF{mCloneStampRefPt.x + mPt2.x - mPt1.x, mCloneStampRefPt.y + mPt2.y - mPt1.y};
  return mCloneStampRefPt;
}

QRect VTCanvas::cloneMarkerRect() const {
  const auto source = cloneSourceMarker();
  if (!source) return {};
  const double z = screenScale();
  const double radius = std::max(6.0, mSize * z / 2) + 2;
  const QPointF c(source->x * z, source->y * z);
  return QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius).toAlignedRect().adjusted(-1, -1, 1, 1);
}

// A circle of the stamp's size with a cross in it.
void VTCanvas::drawCloneMarker(QPainter& painter) {
  const auto source = cloneSourceMarker();
  mCloneMarkerShown = cloneMarkerRect();
  if (!source) return;
  const double z = screenScale();
  drawTwoToneCircle(painter, QPointF(source->x * z, source->y * z), std::max(6.0, mSize * z / 2), true);
}

void VTCanvas::drawSelection(QPainter& painter) {
  if (!mSelectionPath) return;
  const double z = screenScale();
  if (mSelectionImage) {
    painter.save();
    // Neither turned nor scaled, the floating pixels are shown as the image
    // is, one block per pixel: smoothing would blend in neighbours that the
    // outline clips away when they are anchored.
    const bool asLifted = mTransformRecord.scale == 1.0f && mTransformRecord.rotate == 0.0f;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !asLifted);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip = toQPainterPath(*mSelectionPath, z);
    if (mPasteIntoSelectionPath) clip = clip.intersected(toQPainterPath(*mPasteIntoSelectionPath, z));
    painter.setClipPath(clip);
    const agg::trans_affine m = placementMatrix(mTransformRecord);
    painter.setTransform(QTransform(m.sx, m.shy, m.shx, m.sy, m.tx, m.ty) * QTransform::fromScale(z, z));
    painter.setOpacity(mColor.a);
    // The image's size may be fractional (a rectangle lifted from a
    // fractional outline): its bitmap covers it, and only that size is drawn.
    const SizeF size = selectionImageSize();
    const RectF dst = placementRect(mTransformRecord, size);
    // The adjusted version, when there is one, stands in for the pixels;
    // it has their size and maps onto the same rectangle.
    const Bitmap* shown = shownSelectionImage();
    // In the screen's colours too, like the picture under it.
    std::unique_ptr<Bitmap> inScreenColours;
    if (mDisplayColor && mDisplayColor->active() && (inScreenColours = shown->clone()) &&
        color::convertRgb(*inScreenColours, document().iccProfile(), mScreenProfile))
      shown = inScreenColours.get();
    if (mSelectionImageAdjusted) VT_LOG("more than one rep 1");
    painter.drawImage(QRectF(dst.x, dst.y, dst.width, dst.height), toQImage(shown->view()),
                      QRectF(0, 0, size.width, size.height));
    if (mSelectionImageAdjusted) VT_LOG("CIImageRep drawn 1");
    painter.restore();
  }
  drawAnts(painter, *mSelectionPath, mSelectionPhase);
  if (mAuxSelectionPath) drawAnts(painter, *mAuxSelectionPath, 0.0);  // these ants stand still
}

// A one-point pen lies right of and below its line, so an edge on the image's
// right or bottom border (Select All) would be drawn just past the last pixel
// and clipped away: such edges are drawn on the last pixel column and row.
static QPainterPath pulledInsideFarBorders(QPainterPath path, double right, double bottom) {
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const double x = e.x > right - 1 && e.x < right + 1 ? right - 1 : e.x;
    const double y = e.y > bottom - 1 && e.y < bottom + 1 ? bottom - 1 : e.y;
    if (x != e.x || y != e.y) path.setElementPositionAt(i, x, y);
  }
  return path;
}

// Black dashes and white dashes in their gaps, 5 screen points each, 1 point
// wide, whatever the zoom.
void VTCanvas::drawAnts(QPainter& painter, const Path& outline, double phase) {
  const double z = screenScale();
  const SizeF image = imageSize();
  const QPainterPath screenPath =
      pulledInsideFarBorders(toQPainterPath(outline, z), image.width * z, image.height * z);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  for (int pass = 0; pass < 2; ++pass) {
    QPen pen(pass == 0 ? Qt::black : Qt::white, 1.0, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({kAntDash, kAntDash});
    pen.setDashOffset(phase + pass * kAntDash);
    painter.setPen(pen);
    painter.drawPath(screenPath);
  }
  painter.restore();
}

}  // namespace vt
