// What the canvas shows at each zoom and pixel ratio: an area-averaged
// reduction below 100 % that follows changes of the pixels, one image pixel
// per device pixel in 2x mode on a 2x device, the eraser's trail in partial
// redraws, the checkerboard preference and the clone stamp's source marker.
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <cmath>
#include <set>

#include "canvas/CanvasFixture.h"
#include "platform/Keyboard.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace vt {
namespace {

using test::CanvasTest;

QImage grabOf(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The canvas painted on a device of the given pixel ratio, optionally only
// the widget rectangle part (a partial redraw).
QImage renderAt(VTCanvas* canvas, double ratio, const QRect& part = {}) {
  QImage target((QSizeF(canvas->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(ratio);
  target.fill(Qt::transparent);
  const QRect source = part.isNull() ? canvas->rect() : part;
  canvas->render(&target, source.topLeft(), QRegion(source));
  return target;
}

void setGray(Bitmap& bm, int x, int y, uint8_t v) {
  uint8_t* p = bm.pixel(x, y);
  p[0] = 255, p[1] = p[2] = p[3] = v;
}

class DisplayTest : public CanvasTest {
 protected:
  // Presses are refused while the new image's first snapshot is written.
  void waitIdle() { ASSERT_TRUE(waitFor([&] { return !canvas->undoThreadRunning(); })); }
  void TearDown() override {
    overrideModifiers(std::nullopt);
    CanvasTest::TearDown();
  }
};

TEST_F(DisplayTest, AZonePlateAt25PercentMatchesTheAreaAverage) {
  constexpr int W = 2400, H = 1600;
  area->resize(800, 600);
  ASSERT_TRUE(canvas->newImageWithSize({W, H}));
  Bitmap& bm = *canvas->bitmap();
  std::vector<double> gray(size_t(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double dx = x - W / 2.0, dy = y - H / 2.0;
      const auto v = uint8_t(std::lround(127.5 + 127.5 * std::cos(M_PI * (dx * dx + dy * dy) / W)));
      setGray(bm, x, y, v);
      gray[size_t(y) * W + x] = v;
    }
  canvas->update();
  setZoomIndex(0);  // 25 %
  ASSERT_EQ(canvas->size(), QSize(W / 4, H / 4));
  // On a 2x device each device pixel covers 2 x 2 image pixels.
  for (const int ratio : {1, 2}) {
    const QImage shown = renderAt(canvas, ratio);
    const int n = 4 / ratio;  // image pixels per device pixel and direction
    double squaredError = 0;
    for (int Y = 0; Y < H / n; ++Y)
      for (int X = 0; X < W / n; ++X) {
        double mean = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) mean += gray[size_t(n * Y + j) * W + n * X + i] / (n * n);
        const double d = qGreen(shown.pixel(X, Y)) - mean;
        squaredError += d * d;
      }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squaredError / (W / n * H / n)));
    EXPECT_GE(psnr, 28.0) << "ratio " << ratio;
  }
}

TEST_F(DisplayTest, TheReducedViewFollowsChangedPixels) {
  ASSERT_TRUE(canvas->newImageWithSize({300, 200}));
  fill(255, 0, 0, 0);
  canvas->update();
  setZoomIndex(1);  // 33 %: reduced pixels straddle image pixels
  EXPECT_EQ(grabOf(canvas).pixel(50, 30) & 0xFFFFFF, 0u);
  // A white block painted and announced as a partial redraw.
  for (int y = 60; y < 120; ++y)
    for (int x = 120; x < 200; ++x) setGray(*canvas->bitmap(), x, y, 255);
  canvas->update(canvas->widgetRectOf({120, 60, 80, 60}));
  QImage img = grabOf(canvas);
  EXPECT_EQ(img.pixel(50, 30) & 0xFFFFFF, 0xFFFFFFu) << "inside the block";
  EXPECT_EQ(img.pixel(20, 10) & 0xFFFFFF, 0u) << "outside it";
  // Reduced column 39 covers image columns 118.2 to 121.2, 40 % of it white.
  EXPECT_NEAR(qRed(img.pixel(39, 30)), 255 * 0.4, 8) << "the edge pixel averages";
  // A command of the selection menu that draws into the buffer.
  canvas->mSelectionPath = Path::rect({0, 0, 30, 30});
  canvas->mColor = {1, 0, 0, 1};
  canvas->fill();
  EXPECT_EQ(grabOf(canvas).pixel(4, 4) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(DisplayTest, The2xModeOnA2xDeviceShowsOneImagePixelPerDevicePixel) {
  ASSERT_TRUE(canvas->newImageWithSize({40, 30}));
  Bitmap& bm = *canvas->bitmap();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) setGray(bm, x, y, (x + y) % 2 ? 255 : 0);
  canvas->update();
  for (bool twoX : {true, false}) {
    retinaItem->setChecked(twoX);
    canvas->m2xRetina = twoX;
    setZoomIndex(4);  // 100 %
    const QImage img = renderAt(canvas, 2.0);
    const int perPixel = twoX ? 1 : 2;  // device pixels per image pixel
    ASSERT_EQ(img.width(), 40 * 2 / (twoX ? 2 : 1));
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const int expected = (x / perPixel + y / perPixel) % 2 ? 255 : 0;
        ASSERT_EQ(qGreen(img.pixel(x, y)), expected) << x << "," << y << " 2x " << twoX;
      }
  }
}

TEST_F(DisplayTest, PartialRedrawsOfAnEraserStrokeShowItsGrayTrail) {
  ASSERT_TRUE(canvas->newImageWithSize({100, 60}));
  fill(255, 255, 255, 255);
  waitIdle();
  canvas->mTool = Eraser;
  canvas->mSize = 10;
  canvas->mouseDown({10, 30});
  canvas->mouseDragged({60, 30});
  const QImage img = renderAt(canvas, 1.0, canvas->widgetRectOf({30, 20, 20, 20}));
  EXPECT_EQ(img.pixel(40, 30) & 0xFFFFFF, 0x808080u) << "the trail";
  EXPECT_EQ(img.pixel(40, 22) & 0xFFFFFF, 0xFFFFFFu) << "the image beside it";
  canvas->mouseUp({60, 30});
}

TEST_F(DisplayTest, TransparencyShowsAsACheckerboardWhenThePreferenceSaysSo) {
  ASSERT_TRUE(canvas->newImageWithSize({64, 64}));
  auto levels = [&] {
    std::set<int> seen;
    const QImage img = grabOf(canvas);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) seen.insert(qGreen(img.pixel(x, y)));
    return seen;
  };
  EXPECT_EQ(levels(), std::set<int>{128});
  settings::setShowTransparencyCheckerboard(true);
  NotificationCenter::defaultCenter().post("VTPreferencesDidChange");
  EXPECT_EQ(levels(), (std::set<int>{153, 204}));
  settings::setShowTransparencyCheckerboard(false);
  NotificationCenter::defaultCenter().post("VTPreferencesDidChange");
  EXPECT_EQ(levels(), std::set<int>{128});
}

TEST_F(DisplayTest, TheCloneSourceIsMarkedAndFollowsThePointerWhilePainting) {
  ASSERT_TRUE(canvas->newImageWithSize({200, 100}));
  fill(255, 128, 128, 128);
  canvas->update();
  waitIdle();
  canvas->mTool = CloneStamp;
  canvas->mSize = 20;
  EXPECT_FALSE(canvas->cloneSourceMarker()) << "no source yet";
  overrideModifiers(kOptionKey);
  canvas->mouseDown({40, 50});
  canvas->mouseUp({40, 50});
  overrideModifiers(0);
  ASSERT_TRUE(canvas->cloneSourceMarker());
  // The ring of radius 10 around the source, black and white over the gray
  // picture; nothing but the picture halfway to it.
  QImage img = grabOf(canvas);
  const auto ringAt = [&](const QImage& i, int x, int y) {
    for (int d = -2; d <= 2; ++d)
      if (std::abs(qGreen(i.pixel(x + d, y)) - 128) > 60) return true;
    return false;
  };
  EXPECT_TRUE(ringAt(img, 50, 50));
  EXPECT_FALSE(ringAt(img, 30 - 5, 20));
  canvas->mouseDown({100, 50});
  canvas->mouseDragged({130, 50});
  EXPECT_EQ(*canvas->cloneSourceMarker(), (PointF{70, 50}));
  img = grabOf(canvas);
  EXPECT_TRUE(ringAt(img, 80, 50));
  canvas->mouseUp({130, 50});
}

TEST_F(DisplayTest, PaintingToolsShowTheirSizeAroundThePointer) {
  ASSERT_TRUE(canvas->newImageWithSize({200, 100}));
  fill(255, 128, 128, 128);
  canvas->update();
  waitIdle();
  canvas->mSize = 30;
  const auto ringAt = [&](const QImage& i, int x, int y) {
    for (int d = -2; d <= 2; ++d)
      if (std::abs(qGreen(i.pixel(x + d, y)) - 128) > 60) return true;
    return false;
  };
  const struct {
    int tool;
    bool outline;
  } cases[] = {{Brush, true}, {Pencil, true}, {Eraser, true}, {CloneStamp, true}, {ShapeSelection, false}, {Lasso, false}};
  for (const auto& c : cases) {
    canvas->mTool = c.tool;
    QTest::mouseMove(canvas, QPoint(100, 50));
    const QImage img = grabOf(canvas);
    EXPECT_EQ(ringAt(img, 115, 50), c.outline) << c.tool << ": a circle of radius 15 around the pointer";
    EXPECT_FALSE(ringAt(img, 125, 50)) << c.tool;
  }
  // It follows the pointer, scales with the zoom and goes when the pointer leaves.
  canvas->mTool = Pencil;
  setZoomIndex(6);  // 200 %
  QTest::mouseMove(canvas, QPoint(100, 80));
  EXPECT_TRUE(ringAt(grabOf(canvas), 130, 80));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(canvas, &leave);
  EXPECT_TRUE(canvas->sizeOutlineRect().isNull());
  EXPECT_FALSE(ringAt(grabOf(canvas), 130, 80));
}

}  // namespace
}  // namespace vt
