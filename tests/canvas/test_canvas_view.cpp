// What the canvas shows: gray without an image or under transparency, the
// marching ants at the zoom, the shape rubber band, and the zoom and 2x
// arithmetic of the scroll view.
#include <QFile>
#include <QPixmap>

#include "canvas/CanvasFixture.h"
#include "platform/Keyboard.h"
#include "platform/Paths.h"

namespace vt {
namespace {

using test::CanvasTest;

// Most tests here change the canvas or its pixels, paint it into an image with grabOf and measure
// colours, run lengths or positions in widget pixels; the remaining ones check the geometry and
// zoom arithmetic directly. Colours are compared without their top byte, which holds no colour in
// RGB32. Painting is more than output: during a shape drag it also sets the selection, so a grab
// can be the step under test. setZoomIndex picks an entry of the zoom list, with 2 for 50 % and 6
// for 200 %.
QImage grabOf(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Lengths of the runs of equal colour along a row, between x0 and x1.
std::vector<std::pair<QRgb, int>> runsAlongRow(const QImage& img, int y, int x0, int x1) {
  // Column x1 is not included, and the first and last runs may be cut short by the limits. Colours
  // A, A, B give {A, 2}, {B, 1}.
  std::vector<std::pair<QRgb, int>> runs;
  for (int x = x0; x < x1; ++x) {
    const QRgb c = img.pixel(x, y) & 0xFFFFFF;
    if (!runs.empty() && runs.back().first == c)
      ++runs.back().second;
    else
      runs.push_back({c, 1});
  }
  return runs;
}

// The row of the top edge of the ants: the first row with black in the middle columns.
int antsRow(const QImage& img, int xMid, int yFrom, int yTo) {
  // Dashes are 5 pixels long and alternate between black and white, so 12 columns in a row must
  // contain some black wherever the pattern starts.
  for (int y = yFrom; y <= yTo; ++y)
    for (int x = xMid; x < xMid + 12; ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == 0) return y;
  // No row matched; callers must check for this before using the result as a row.
  return -1;
}

TEST_F(CanvasTest, WithoutAnImageOnlyGrayIsShown) {
  // Without an image nothing determines the canvas size, so the test sets one.
  canvas->setFixedSize(50, 40);
  const QImage img = grabOf(canvas);
  for (int y = 0; y < img.height(); y += 7)
    for (int x = 0; x < img.width(); x += 7) ASSERT_EQ(img.pixel(x, y) & 0xFFFFFF, 0x808080u);
}

TEST_F(CanvasTest, TransparentPixelsShowGrayAndOpaqueOnesTheirColour) {
  ASSERT_TRUE(canvas->newImageWithSize({40, 30}));
  EXPECT_EQ(grabOf(canvas).pixel(20, 15) & 0xFFFFFF, 0x808080u);
  fill(255, 200, 10, 30);
  canvas->bitmap()->pixel(5, 5)[0] = 128;  // half-transparent black: 128 over gray = 64
  canvas->bitmap()->pixel(5, 5)[1] = canvas->bitmap()->pixel(5, 5)[2] = canvas->bitmap()->pixel(5, 5)[3] = 0;
  const QImage img = grabOf(canvas);
  EXPECT_EQ(img.pixel(20, 15) & 0xFFFFFF, qRgb(200, 10, 30) & 0xFFFFFF);
  // Alpha 128 lets 127/255 of the gray through: 128 x 127 / 255 is about 63.75. The tolerance of 1
  // covers rounding.
  EXPECT_NEAR(qRed(img.pixel(5, 5)), 64, 1);
}

TEST_F(CanvasTest, ZoomShowsEachImagePixelAsZScreenPixels) {
  ASSERT_TRUE(canvas->newImageWithSize({20, 10}));
  fill(255, 0, 0, 0);
  canvas->bitmap()->pixel(3, 2)[1] = 255;  // one red pixel
  setZoomIndex(6);                         // 200 %
  EXPECT_EQ(canvas->size(), QSize(40, 20));
  QImage img = grabOf(canvas);
  // At 200 % image pixel (3, 2) covers columns 6 and 7 and rows 4 and 5; column 8 already belongs
  // to its black neighbour.
  for (int y = 4; y < 6; ++y)
    for (int x = 6; x < 8; ++x) EXPECT_EQ(img.pixel(x, y) & 0xFFFFFF, 0xFF0000u) << x << "," << y;
  EXPECT_EQ(img.pixel(8, 4) & 0xFFFFFF, 0u);
  setZoomIndex(2);  // 50 %
  EXPECT_EQ(canvas->size(), QSize(10, 5));
}

TEST_F(CanvasTest, AntsAreFiveScreenPointsLongAtAnyZoomAndIn2xMode) {
  ASSERT_TRUE(canvas->newImageWithSize({100, 60}));
  fill(255, 128, 128, 128);
  canvas->mSelectionPath = Path::rect({10, 10, 60, 30});
  for (bool twoX : {false, true}) {
    retinaItem->setChecked(twoX);
    canvas->m2xRetina = twoX;
    setZoomIndex(6);  // 200 %: z = 2, or 1 in 2x mode
    // In 2x mode the scale is halved, so the selection's edge at 10 lies at widget row 20 without
    // it and at row 10 with it.
    const int z = twoX ? 1 : 2;
    const QImage img = grabOf(canvas);
    // The line may be drawn on either side of the edge, hence the search one row up and down.
    const int row = antsRow(img, 30 * z, 10 * z - 1, 10 * z + 1);
    ASSERT_GE(row, 0) << "2x " << twoX;
    // The selection spans 10 to 70, so 12 to 68 stays clear of the corners, where the vertical
    // edges would disturb the runs.
    const auto runs = runsAlongRow(img, row, 12 * z, 68 * z);
    ASSERT_GT(runs.size(), 4u);
    // The first and last runs are skipped because the window may cut through a dash.
    for (size_t i = 1; i + 1 < runs.size(); ++i) {
      EXPECT_EQ(runs[i].second, 5) << "run " << i << " 2x " << twoX;
      EXPECT_TRUE(runs[i].first == 0 || runs[i].first == 0xFFFFFF);
    }
  }
}

TEST_F(CanvasTest, TheAntsPhaseIsBackAtZeroAfterFourTicks) {
  // Each tick adds 2.5, and at 10, the length of one black and one white dash, the phase wraps to
  // 0. Multiples of 2.5 are exact in a float, so plain equality works.
  const float expected[] = {2.5f, 5.0f, 7.5f, 0.0f};
  for (float phase : expected) {
    canvas->selectionTimerFired();
    EXPECT_EQ(canvas->selectionPhase(), phase);
  }
}

TEST(ShapeOutline, CommandMakesASquareAndControlAnOval) {
  const RectF plain = VTCanvas::shapeOutline({10, 10}, {4, 30}, 0).bounds();
  EXPECT_EQ(plain, (RectF{4, 10, 6, 20}));
  // The drag is 6 wide and 20 high; the shorter side wins and the square stays attached to the
  // press point, covering x 4 to 10 and y 10 to 16.
  const RectF square = VTCanvas::shapeOutline({10, 10}, {4, 30}, kCommandKey).bounds();
  EXPECT_EQ(square, (RectF{4, 10, 6, 6}));
  // Dragging up and left by 8 and 5 gives side 5, so the square grows from (10, 10) back to (5,
  // 5).
  const RectF upLeft = VTCanvas::shapeOutline({10, 10}, {2, 5}, kCommandKey).bounds();
  EXPECT_EQ(upLeft, (RectF{5, 5, 5, 5}));
  const Path oval = VTCanvas::shapeOutline({10, 10}, {4, 30}, kControlKey);
  EXPECT_EQ(oval.elements()[1].op, PathOp::CurveTo);
  EXPECT_FALSE(oval.contains({4.2, 10.2}));  // a corner of the rectangle is outside the oval
  EXPECT_TRUE(oval.contains({7, 20}));
}

TEST_F(CanvasTest, TheShapeRubberBandBecomesTheSelectionWhileDragging) {
  ASSERT_TRUE(canvas->newImageWithSize({100, 60}));
  canvas->mTool = ShapeSelection;
  // The drag is set up directly in the fields, without mouse events, so that only painting can
  // produce the selection.
  canvas->mIsMouseDown = true;
  canvas->mPt1 = {10, 10};
  canvas->mPt2 = {4, 30};
  overrideModifiers(kCommandKey);
  // The image is thrown away: painting is what turns the two points into the selection. The
  // modifier keys are read during it, so the override has to surround this call.
  grabOf(canvas);
  overrideModifiers(std::nullopt);
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{4, 10, 6, 6}));
  EXPECT_DOUBLE_EQ(canvas->mSelectionPath->lineWidth(), 1.0);
  canvas->mIsMouseDown = false;
}

TEST_F(CanvasTest, ZoomAndThe2xModeScaleTheVisibleArea) {
  // The picture is larger than the view at every zoom used here, so the visible area is limited by
  // the view and not by the image.
  ASSERT_TRUE(canvas->newImageWithSize({2000, 2000}));
  setZoomIndex(6);
  EXPECT_EQ(canvas->mZoom, 2.0f);
  EXPECT_EQ(canvas->clipBoundsSize(), (SizeF{400, 300}));
  // The menu item is set first because retina() takes the new mode from it.
  retinaItem->setChecked(true);
  canvas->retina();
  EXPECT_TRUE(canvas->m2xRetina);
  // 2x mode halves the effective zoom from 2 to 1, so twice as many image pixels fit in each
  // direction.
  EXPECT_EQ(canvas->clipBoundsSize(), (SizeF{800, 600}));
  retinaItem->setChecked(false);
  canvas->retina();
  EXPECT_EQ(canvas->clipBoundsSize(), (SizeF{400, 300}));
  EXPECT_TRUE(ui.alerted("You have enabled 2x retina display mode."));
  EXPECT_TRUE(ui.alerted("You have disabled 2x retina display mode."));
  EXPECT_EQ(VTCanvas::zoomFactorFromTitle("33 %"), 0.33);
  // A title without a number gives 0, which callers must not use as a scale.
  EXPECT_EQ(VTCanvas::zoomFactorFromTitle("zoom"), 0.0);
}

TEST_F(CanvasTest, The2xModeFileSwitchesTheModeOnlyWhenItHoldsExactlyYes) {
  QDir().mkpath(paths::configFolder());
  // A trailing newline is enough to leave the mode off, as the content is compared whole and not
  // trimmed.
  for (const auto& [content, on] : {std::pair<QByteArray, bool>{"YES", true}, {"YES\n", false}, {"NO", false}}) {
    QFile f(paths::retinaModeFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    // Closing flushes the bytes to disk before the new canvas reads them.
    f.close();
    // The file is read during awakeFromNib, so each content needs a canvas of its own; the menu
    // item must end up agreeing with the mode.
    VTCanvas fresh;
    QAction item;
    item.setCheckable(true);
    CanvasControls controls;
    controls.retinaMenuItem = &item;
    fresh.awakeFromNib(controls);
    EXPECT_EQ(fresh.m2xRetina, on) << content.constData();
    EXPECT_EQ(item.isChecked(), on);
  }
}

}  // namespace
}  // namespace vt
