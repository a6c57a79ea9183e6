// Painting the canvas: gray background, the image, the tool preview, the
// floating selection and the marching ants. Only the part of the buffer that
// is on screen is converted, straight into a screen-sized image.
#include <QCursor>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "canvas/VTCanvas.h"
#include "platform/Keyboard.h"
#include "platform/Log.h"
#include "platform/QtImage.h"

namespace vt {

namespace {

constexpr uint32_t kGray = 128;  // the standard gray, white level 0.5
constexpr double kAntDash = 5.0;  // screen points drawn, then skipped

// One of our A,R,G,B words as Qt's native premultiplied 0xAARRGGBB,
// composited over gray when asked.
inline uint32_t screenWord(uint32_t word, bool overGray) {
  uint32_t argb = word;
  if constexpr (std::endian::native == std::endian::little) argb = __builtin_bswap32(word);
  const uint32_t a = argb >> 24;
  if (!overGray || a == 255) return argb;
  const uint32_t g = (kGray * (255 - a) + 127) / 255;
  const uint32_t r = ((argb >> 16) & 0xFF) + g, gr = ((argb >> 8) & 0xFF) + g, b = (argb & 0xFF) + g;
  return 0xFF000000u | (r << 16) | (gr << 8) | b;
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
  update();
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

void VTCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect device = event->rect();
  const bool brushStroke = mTool == Brush && !mDrawFinishedFlag;
  const bool erasing = mTool == Eraser && mPencilPath.has_value();
  if (mTool == Pencil && mPencilPath) VT_LOG("drawInRect tool 4");
  if (erasing) {
    VT_LOG("drawInRect tool 5");
    // Partial redraws during an eraser stroke leave the screen as it was.
    if (device != rect()) return;
  }
  QElapsedTimer timer;
  timer.start();
  // While a brush stroke renders only the dirty rectangle is drawn, with no
  // gray under it: transparent pixels keep what the screen showed.
  if (brushStroke)
    VT_LOG("dirty rect: {{%d, %d}, {%d, %d}}", device.x(), device.y(), device.width(), device.height());
  drawImageRegion(painter, device, !brushStroke);
  if (brushStroke) VT_LOG("mImage drawInRect rect: %f", timer.nsecsElapsed() / 1e9);
  drawToolPreview(painter);
  drawSelection(painter);
}

// Converts the device pixels of deviceRect from the buffer: each screen pixel
// takes the image pixel under its centre. At 100 % this is one byte swap per
// pixel; when zoomed out only the pixels that are shown are read.
void VTCanvas::drawImageRegion(QPainter& painter, const QRect& deviceRect, bool overGray) {
  const QRect area = deviceRect.intersected(rect());
  if (area.isEmpty()) return;
  const Bitmap* bitmap = mBitmapRep.get();
  if (!bitmap || bitmap->empty()) {
    painter.fillRect(area, QColor(kGray, kGray, kGray));
    return;
  }
  const double z = screenScale();
  QImage screen(area.size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<int> columns(area.width());
  for (int i = 0; i < area.width(); ++i)
    columns[i] = std::min(bitmap->width() - 1, int((area.left() + i + 0.5) / z));
  auto convertRows = [&](int from, int to) {
    for (int j = from; j < to; ++j) {
      const int y = std::min(bitmap->height() - 1, int((area.top() + j + 0.5) / z));
      const uint32_t* src = reinterpret_cast<const uint32_t*>(bitmap->row(y));
      uint32_t* dst = reinterpret_cast<uint32_t*>(screen.scanLine(j));
      if (z == 1.0) {
        src += area.left();
        for (int i = 0; i < area.width(); ++i) dst[i] = screenWord(src[i], overGray);
      } else {
        for (int i = 0; i < area.width(); ++i) dst[i] = screenWord(src[columns[i]], overGray);
      }
    }
  };
  // A full view is a few million pixels: share the rows among the cores.
  const int rows = area.height();
  const int parts = area.width() * rows > 250'000 ? std::clamp(int(std::thread::hardware_concurrency()), 1, 4) : 1;
  std::vector<std::thread> helpers;
  auto lock = lockBuffer();  // the brush's draw thread may be stamping into the buffer
  for (int p = 1; p < parts; ++p) helpers.emplace_back(convertRows, rows * p / parts, rows * (p + 1) / parts);
  convertRows(0, rows / parts);
  for (auto& t : helpers) t.join();
  painter.drawImage(area.topLeft(), screen);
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
    Path outline = shapeOutline(mPt1, mPt2, currentModifiers());
    outline.setLineWidth(1.0 / z);
    mSelectionPath = std::move(outline);
  }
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
    const Bitmap& shown = *shownSelectionImage();
    if (mSelectionImageAdjusted) VT_LOG("more than one rep 1");
    painter.drawImage(QRectF(dst.x, dst.y, dst.width, dst.height), toQImage(shown.view()),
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
