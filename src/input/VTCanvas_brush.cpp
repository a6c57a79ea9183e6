// The brush stroke. The press tints the tip and starts the draw thread; the
// main thread queues the pointer's positions (image coordinates, y down) from
// its mouse events, and the draw thread stamps the tip along each queued
// segment into the buffer, asks the main thread to show what it changed, and
// hands the end of the stroke (flag and snapshot) back to it.
#include <QComboBox>
#include <QMetaObject>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "input/BrushStamping.h"
#include "platform/DrawContext.h"
#include "platform/Keyboard.h"
#include "platform/Log.h"
#include "platform/QtImage.h"
#include "platform/Ui.h"

namespace vt {

namespace {

// Entries are used from index 1, so the queue holds one point fewer than its size.
constexpr uint32_t kLastIndex = VTCanvas::kPointQueueCapacity - 1;

uint64_t packPoint(PointF p) {
  const uint32_t x = std::bit_cast<uint32_t>(float(p.x)), y = std::bit_cast<uint32_t>(float(p.y));
  return (uint64_t(x) << 32) | y;
}

int16_t saturated16(int v) {
  return int16_t(std::clamp<int>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// The tip of the brush pop-up's item, or the starting tip without a pop-up.
QImage tipResource(const QComboBox* brushPopUp) {
  if (brushPopUp && brushPopUp->currentIndex() >= 0) {
    QImage tip(QString(":/brushes/B%1.png").arg(brushPopUp->currentIndex() + 1));
    if (!tip.isNull()) return tip;
  }
  return QImage(":/brushes/Brush60.png");
}

// A frame one pixel wide along the inside of a canvas rectangle, in opaque
// blue, replacing the pixels: the diagnostic view of a segment's reach.
void drawSegmentFrame(DrawContext& ctx, const RectF& r) {
  const Color blue{0, 0, 1, 1};
  ctx.save();
  ctx.setCompositeOp(CompositeOp::Copy);
  ctx.setOpacity(1);
  ctx.fillRect({r.x, r.y, r.width, 1}, blue);
  ctx.fillRect({r.x, r.maxY() - 1, r.width, 1}, blue);
  ctx.fillRect({r.x, r.y, 1, r.height}, blue);
  ctx.fillRect({r.maxX() - 1, r.y, 1, r.height}, blue);
  ctx.restore();
}

}  // namespace

// ---- the press ----

// The tip at the tool size, smoothly scaled, every pixel taking the paint
// colour while keeping its own alpha (source-in).
void VTCanvas::prepareBrushStroke() {
  const int side = std::max(1, int(mSize));
  QImage tip = tipResource(mControls.brushPopUp)
                   .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  {
    QPainter painter(&tip);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tip.rect(), QColor::fromRgbF(float(mColor.r), float(mColor.g), float(mColor.b), 1.0f));
  }
  mBrushImage = tip;
  mBrush.tip = fromQImage(tip);
  mBrush.target = bitmap();
  mBrush.width = bitmap() ? bitmap()->width() : 0;
  mBrush.height = bitmap() ? bitmap()->height() : 0;
  mBrush.toolSize = mSize;
  // The paint colour may change on the main thread while the stroke renders;
  // the stroke keeps the opacity it started with.
  mBrush.colorAlpha = mColor.a;
}

void VTCanvas::startBrushStroke(PointF point, int modifiers) {
  if (!bitmap() || bitmap()->empty()) return;
  prepareBrushStroke();
  if (!mBrush.tip) return Ui::current().beep();
  mBrush.join();  // nothing runs while mDrawFinishedFlag is set; this only makes sure
  _ptIndex.store(0, std::memory_order_release);
  mBrush.abandon = false;
  mBrush.pollFinished = false;
  mBrush.modifiers = modifiers;
  mBrush.haveLast = false;
  mUndoRect = {};  // this stroke's bounds, not the last one's
  queuePoint(point);  // the stroke starts where the button went down
  // Cleared here as well as by the draw thread, so no second press can slip in
  // before that thread has started.
  mDrawFinishedFlag = false;
  mBrush.active = true;
  startDrawThread();
}

void VTCanvas::renderQueuedStroke() {
  if (mBrush.active || !bitmap() || bitmap()->empty()) return;
  prepareBrushStroke();
  if (!mBrush.tip) return;
  mBrush.abandon = false;
  mBrush.pollFinished = true;  // every point is already in the queue
  mBrush.modifiers = 0;
  mDrawFinishedFlag = false;
  mBrush.active = true;
  startDrawThread();
}

void VTCanvas::startDrawThread() {
  const int serial = ++mBrush.serial;
  mBrush.draw = std::thread([this, serial] {
    drawThread();
    if (mBrush.abandon) return;
    QMetaObject::invokeMethod(this, "completeBrushStroke", Qt::QueuedConnection, Q_ARG(int, serial));
  });
}

void VTCanvas::publishPointer(PointF point) {
  mBrush.modifiers.store(heldModifiers(), std::memory_order_relaxed);
  if (!mBrush.pollFinished.load(std::memory_order_relaxed)) queuePoint(point);
}

// Main thread only: the draw thread reads a point once the count that
// follows it is published (release/acquire). A pointer that has not moved
// adds nothing; a full queue takes no more.
void VTCanvas::queuePoint(PointF point) {
  const uint64_t bits = packPoint(point);
  if (mBrush.haveLast && bits == mBrush.last) return;
  const uint32_t count = _ptIndex.load(std::memory_order_relaxed);
  if (count >= kLastIndex) return;
  _ptArray[count + 1] = {float(point.x), float(point.y)};
  _ptIndex.store(count + 1, std::memory_order_release);
  VT_LOG("queuePoint         %i", count + 1);
  mBrush.last = bits;
  mBrush.haveLast = true;
}

void VTCanvas::endPointQueue() { mBrush.pollFinished.store(true, std::memory_order_release); }

// ---- the end of a stroke, on the main thread ----

void VTCanvas::completeBrushStroke(int serial) {
  // A finish that arrives after the stroke was ended early belongs to no one.
  if (!mBrush.active || serial != mBrush.serial) return;
  mBrush.join();
  mBrush.active = false;
  mDrawFinishedFlag = true;
  // The segments were shown as they were drawn; the step records them.
  mDocument->recordDrawnStep(strokeRect(), "Brush Stroke");
}

// What the stroke covered, in image coordinates (its bounds count up from the bottom).
QRect VTCanvas::strokeRect() const {
  const int height = mBrush.height;
  return QRect(QPoint(mUndoRect.left, height - mUndoRect.top), QPoint(mUndoRect.right, height - mUndoRect.bottom))
      .normalized()
      .adjusted(-1, -1, 1, 1);
}

void VTCanvas::finishBrushStroke() { mDocument->finishStroke(); }

void VTCanvas::endRunningBrushStroke() {
  if (!mBrush.active) return;
  mIsMouseDown = false;
  endPointQueue();  // the draw thread drains the queue and ends
  mBrush.join();
  completeBrushStroke(mBrush.serial);
}

// ---- the draw thread ----

void VTCanvas::drawThread() {
  mDrawFinishedFlag = false;
  mRect.fill({});
  const brush::StrokeConstants k = brush::strokeConstants(mBrush.toolSize, mBrush.colorAlpha);
  const int width = mBrush.width, height = mBrush.height;
  const BitmapView tip = mBrush.tip->view();
  const RectF tipRect{0, 0, double(k.size), double(k.size)};
  DrawContext ctx(*mBrush.target);
  ctx.setInterpolation(false);
  ctx.setOpacity(k.opacity);
  VT_LOG("w=%i h=%i", k.size, k.size);

  uint32_t i = 1;
  auto segmentReady = [&] { return i < _ptIndex.load(std::memory_order_acquire); };
  auto pollDone = [&] { return mBrush.pollFinished.load(std::memory_order_acquire); };
  // A nap of up to ms that ends as soon as the poll thread is done, so the
  // stroke and its snapshot end right after the release and a quick next
  // press does not have to wait out the nap.
  auto nap = [&](int ms) {
    constexpr int kSlice = 5;
    for (int slept = 0; slept < ms && !pollDone() && !segmentReady() && !mBrush.abandon; slept += kSlice)
      std::this_thread::sleep_for(std::chrono::milliseconds(kSlice));
  };
  // Sleeps while the pointer rests; false once the poll thread is done and
  // every queued segment is drawn.
  auto waitForSegment = [&] {
    if (segmentReady()) return true;
    VT_LOG("waiting... 0.05");
    nap(50);
    if (segmentReady()) return true;
    while (!mBrush.abandon) {
      const bool done = pollDone();
      if (segmentReady()) return true;
      if (done) return false;
      VT_LOG("waiting... 0.1");
      nap(100);
    }
    return false;
  };

  brush::StampWalker walker(k.step);
  brush::StrokeBounds bounds;
  int batch = 0;
  bool queueFull = false;
  while (!mBrush.abandon && waitForSegment()) {
    VT_LOG("drawThread %i %i", int(i), int(_ptIndex.load(std::memory_order_acquire)));
    // Queued in image coordinates; the stamping counts y up from the bottom.
    const PointF p0{_ptArray[i].x, height - _ptArray[i].y}, p1{_ptArray[i + 1].x, height - _ptArray[i + 1].y};
    const int modifiers = mBrush.modifiers.load(std::memory_order_relaxed);
    {
      auto lock = lockBuffer();
      // Every pixel a tip stamped along the segment (or its frame) may touch.
      const RectF reach{std::min(p0.x, p1.x), height - std::max(p0.y, p1.y), std::fabs(p1.x - p0.x),
                        std::fabs(p1.y - p0.y)};
      mDocument->beforeChange(enclosingPixels(reach, k.size + k.pad + 2));
      walker.walk(brush::stampCorner(p0.x, p0.y, k.half), brush::stampCorner(p1.x, p1.y, k.half),
                  [&](int x, int y) {
                    // Lower-left corner (x, y) up from the bottom: top row H - y - S.
                    ctx.drawImage(tip, tipRect, {double(x), double(height - y - k.size), tipRect.width, tipRect.height});
                  });
      if (modifiers & kControlKey) {
        const RectF b = brush::segmentBitmapRect(p0, p1, k.pad);
        drawSegmentFrame(ctx, {b.x, height - b.maxY(), b.width, b.height});
      }
    }
    ++i;

    if (i == 2) {
      bounds = brush::firstSegmentBounds(p0, k.pad);
      VT_LOG("takeSnapshot: mUndoRect: %i %i %i %i", bounds.left, bounds.top, bounds.right, bounds.bottom);
    }
    bounds = brush::widenedBounds(bounds, p0, p1, k.pad, width, height);
    mUndoRect = {saturated16(bounds.top), saturated16(bounds.left), saturated16(bounds.bottom),
                 saturated16(bounds.right)};

    const RectF r = brush::segmentRedrawRect(p0, p1, k.pad, height);
    if (modifiers & kControlKey) {
      // The display runs four segments behind the painting.
      if (std::trunc(height - p0.y) == std::trunc(height - p1.y) && p0.x == p1.x) {
        VT_LOG("equal points");
        QMetaObject::invokeMethod(this, [] { Ui::current().beep(); }, Qt::QueuedConnection);
      } else {
        postCanvasUpdate(mRect[0]);
        std::rotate(mRect.begin(), mRect.begin() + 1, mRect.end());
        mRect[4] = r;
      }
    } else if (modifiers & kOptionKey) {
      // Redraws in batches of five segments.
      mRect[0] = mRect[0].united(r);
      if (++batch == 5) {
        postCanvasUpdate(mRect[0]);
        mRect[0] = {};
        batch = 0;
      }
    } else {
      postCanvasUpdate(r);
    }
    if (i >= kLastIndex) {
      queueFull = true;
      break;
    }
  }
  if (!queueFull) VT_LOG("draw thread finish");
  // The main thread sets mDrawFinishedFlag again once it has taken the snapshot.
}

// Calls from worker threads go by name with their arguments, which Qt copies
// into its own event: a queued lambda is made and freed on the posting thread
// under Qt's own reference count, which the thread checker cannot see and
// so reports as a race when the main thread ran it first.
void VTCanvas::postCanvasUpdate(const RectF& r) {
  if (r.isEmpty()) return;
  QMetaObject::invokeMethod(this, "updateImageRect", Qt::QueuedConnection, Q_ARG(double, r.x), Q_ARG(double, r.y),
                            Q_ARG(double, r.width), Q_ARG(double, r.height));
}

void VTCanvas::updateImageRect(double x, double y, double width, double height) {
  update(widgetRectOf(RectF{x, y, width, height}));
}

}  // namespace vt
