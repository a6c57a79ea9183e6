// The selection the user sees is the one the commands use: holes of the
// wand's outline, Shift-wand after other changes, how long a paste into's
// region lasts, the ants on the image border, one rounding of the bounds, a
// mask that cannot be had, and the screen against the stored outline and the
// anchored pixels at several zooms.
#include <QApplication>
#include <QClipboard>
#include <atomic>
#include <functional>
#include <new>
#include <set>

#include "canvas/test_tools_support.h"
#include "selection/Clipboard.h"
#include "selection/SelectionMask.h"

namespace vt::test {
// While not 0, every nothrow array allocation of exactly this many bytes
// fails, as it does for a picture too large for the memory left.
std::atomic<size_t> gRefusedArrayBytes{0};
}  // namespace vt::test

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  if (bytes != 0 && bytes == vt::test::gRefusedArrayBytes.load()) return nullptr;
  try {
    return ::operator new[](bytes);
  } catch (...) {
    return nullptr;
  }
}

namespace vt {
namespace {

using test::ToolsTest;

constexpr std::array<uint8_t, 4> kRed{255, 255, 0, 0}, kBlue{255, 0, 0, 255}, kGreen{255, 0, 200, 0};

class SeenTest : public ToolsTest {
 protected:
  void TearDown() override {
    test::gRefusedArrayBytes = 0;
    ToolsTest::TearDown();
  }

  // The pixels the current outline selects, as its mask says (0 = selected).
  std::set<std::pair<int, int>> selectedPixels() {
    std::set<std::pair<int, int>> pixels;
    if (!canvas->mSelectionPath) return pixels;
    Path outline = *canvas->mSelectionPath;
    std::vector<uint8_t> mask(size_t(kWidth) * kHeight, 255);
    selectionPathToMask({mask.data(), kWidth, kHeight}, &outline);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (mask[size_t(y) * kWidth + x] == 0) pixels.insert({x, y});
    return pixels;
  }
  static std::set<std::pair<int, int>> pixelsOf(std::initializer_list<RectI> rects) {
    std::set<std::pair<int, int>> pixels;
    for (const RectI& r : rects)
        for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) pixels.insert({x, y});
    return pixels;
  }
  void wandAt(int x, int y, int modifiers = 0) {
    canvas->mTool = MagicWand;
    press(x, y, modifiers);
    release(x, y, modifiers);
    waitIdle();
  }
  void drag(QPoint from, QPoint to, int modifiers = 0) {
    press(from.x(), from.y(), modifiers);
    dragTo((from.x() + to.x()) / 2, (from.y() + to.y()) / 2, modifiers);
    dragTo(to.x(), to.y(), modifiers);
    release(to.x(), to.y(), modifiers);
    waitIdle();
  }
  QImage screen() { return canvas->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // The screen pixels the marching ants cover (the image holds no black or white).
  static std::set<std::pair<int, int>> antPixels(const QImage& img) {
    std::set<std::pair<int, int>> ants;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QRgb c = img.pixel(x, y) & 0xFFFFFF;
        if (c == 0 || c == 0xFFFFFF) ants.insert({x, y});
      }
    return ants;
  }
};

// ---- the wand's outline ----

TEST_F(SeenTest, AWandHoleTouchingTheOutsideAtACornerSurvivesDelete) {
  // The red region has a hole at (3, 3) whose corner touches the white
  // outside at (4, 4); the tracer may walk the hole the same way round as
  // the region, which the non-zero rule would count as selected.
  const char* rows[] = {".#.#", ".###", ".#.#", "###."};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      if (rows[y][x] == '#') setPixel(x + 1, y + 1, kRed);
  wandAt(2, 1);
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_FALSE(canvas->mSelectionPath->contains({3.5, 3.5}));
  canvas->deleteSelection();
  EXPECT_EQ(argb(3, 3), (std::array<int, 4>{255, 255, 255, 255}));  // the hole keeps its pixel
  EXPECT_EQ(argb(2, 1), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(argb(3, 4), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(argb(4, 4), (std::array<int, 4>{255, 255, 255, 255}));
}

// ---- Shift + wand ----

TEST_F(SeenTest, ShiftWandGrowsTheSelectionOnScreenWhateverTheMaskHeld) {
  // Three squares on white: A and B red, C green.
  const RectI a{10, 10, 20, 20}, b{40, 10, 50, 20}, c{70, 10, 80, 20}, movedA{10, 60, 20, 70};
  fillRect(a.left, a.top, a.right, a.bottom, kRed);
  fillRect(b.left, b.top, b.right, b.bottom, kRed);
  fillRect(c.left, c.top, c.right, c.bottom, kGreen);
  struct Case {
    const char* name;
    std::function<void()> before;  // leaves A, or A moved, as the selection
    RectI expectedA;
  };
  const std::vector<Case> cases = {
      {"after an Option-wand difference",
       [&] {
         wandAt(15, 15);
         wandAt(45, 15, kShiftKey);
         wandAt(45, 15, kOptionKey);  // the mask now holds only B
       },
       a},
      {"after moving the outline",
       [&] {
         wandAt(15, 15);
         canvas->mTool = MagicWand;
         drag({15, 15}, {15, 65});  // the mask still holds A where it was
       },
       movedA},
      {"after a smart fill left the mask inverted",
       [&] {
         wandAt(15, 15);
         canvas->clearSelectionMaskINVERT();
         canvas->selectionPathToMaskINVERT();
       },
       a},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    canvas->selectNone();
    k.before();
    ASSERT_EQ(selectedPixels(), pixelsOf({k.expectedA}));
    wandAt(75, 15, kShiftKey);
    EXPECT_EQ(selectedPixels(), pixelsOf({k.expectedA, c}));
  }
}

// ---- the paste-into region ----

class SeenClipboardTest : public SeenTest {
 protected:
  void SetUp() override {
    SeenTest::SetUp();
    auto picture = Bitmap::create(20, 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) std::memcpy(picture->pixel(x, y), kRed.data(), 4);
    ASSERT_TRUE(clipboard::putPicture(std::move(picture)));
  }
  void pasteIntoSmallSquare() {
    canvas->mSelectionPath = Path::rect({100, 60, 4, 4});
    canvas->pasteInto();
    ASSERT_TRUE(canvas->mPasteIntoSelectionPath);
  }
};

TEST_F(SeenClipboardTest, APlainPasteAfterPasteIntoIsNotClippedToTheOldRegion) {
  pasteIntoSmallSquare();
  canvas->paste();
  EXPECT_FALSE(canvas->mPasteIntoSelectionPath);
  canvas->anchorSelection();
  EXPECT_EQ(argb(0, 0), (std::array<int, 4>{255, 255, 0, 0}));
  EXPECT_EQ(argb(19, 19), (std::array<int, 4>{255, 255, 0, 0}));
}

TEST_F(SeenClipboardTest, EveryCommandThatReplacesTheOutlineDropsThePasteIntoRegion) {
  ASSERT_TRUE(VTCanvas::ensureSelectionsFolder());
  const QString saved = VTCanvas::savedSelectionPath("square");
  canvas->mSelectionPath = Path::rect({5, 5, 10, 10});
  ASSERT_TRUE(canvas->saveSelection(saved));
  const std::vector<std::pair<const char*, std::function<void()>>> commands = {
      {"select none", [&] { canvas->selectNone(); }},
      {"select all", [&] { canvas->selectAll(); }},
      {"select inverse", [&] { canvas->selectInverse(); }},
      {"load selection", [&] { canvas->loadSelection(saved); }},
      {"a new shape selection",
       [&] {
         canvas->mTool = ShapeSelection;
         drag({2, 80}, {30, 95});
       }},
      {"a new lasso",
       [&] {
         canvas->mTool = Lasso;
         drag({2, 80}, {30, 95});
       }},
      {"a new wand selection", [&] { wandAt(2, 90); }},
      {"rotate", [&] { canvas->rotateCW(); }},
      {"flip", [&] { canvas->flipH(); }},
      {"resize", [&] { canvas->setImageSize({kWidth, kHeight}, false); }},
      {"crop", [&] { canvas->cropToSelection(); }},
  };
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    pasteIntoSmallSquare();
    command();
    waitIdle();
    EXPECT_FALSE(canvas->mPasteIntoSelectionPath);
  }
}

// ---- Select All's ants ----

TEST_F(SeenTest, SelectAllShowsItsAntsOnAllFourEdges) {
  fill(255, 200, 10, 30);
  for (int zoomIndex : {4, 6}) {  // 100 % and 200 %
    setZoomIndex(zoomIndex);
    canvas->selectAll();
    const QImage img = screen();
    SCOPED_TRACE(testing::Message() << img.width() << " x " << img.height());
    const auto ants = antPixels(img);
    auto coverage = [&](bool column, int at) {
      const int length = column ? img.height() : img.width();
      int covered = 0;
      for (int i = 0; i < length; ++i) covered += ants.count(column ? std::pair{at, i} : std::pair{i, at});
      return double(covered) / length;
    };
    EXPECT_GT(coverage(true, 0), 0.9) << "left";
    EXPECT_GT(coverage(true, img.width() - 1), 0.9) << "right";
    EXPECT_GT(coverage(false, 0), 0.9) << "top";
    EXPECT_GT(coverage(false, img.height() - 1), 0.9) << "bottom";
  }
}

// ---- one rounding of the bounds ----

TEST_F(SeenTest, ASelectionMovedThereAndBackKeepsEveryColumn) {
  for (int x = 0; x < kWidth; ++x) fillRect(x, 0, x + 1, kHeight, {255, uint8_t(x), 100, 50});
  canvas->mSelectionPath = Path::rect({10, 10, 20, 10});
  // Moves that do not cancel exactly in floating point, as a turn does not.
  for (double step : {0.1, 2.3, -0.1, -2.3}) canvas->mSelectionPath->transform(agg::trans_affine_translation(step, 0));
  ASSERT_NE(canvas->mSelectionPath->bounds(), (RectF{10, 10, 20, 10}));  // a hair off
  EXPECT_EQ(VTCanvas::selectionInfoText(canvas->mSelectionPath), "{{10, 10}, {20, 10}}");
  canvas->floatSelection();
  ASSERT_TRUE(canvas->mSelectionImage);
  EXPECT_EQ(canvas->mSelectionImage->width(), 20);
  EXPECT_EQ(canvas->mSelectionImage->pixel(0, 0)[1], 10);
  EXPECT_EQ(canvas->mSelectionImage->pixel(19, 0)[1], 29);
  canvas->copy();
  auto copied = clipboard::clipboardPicture();
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->width(), 20);
  ASSERT_TRUE(canvas->cropToSelection());
  ASSERT_EQ(canvas->imageSize(), (SizeF{20, 10}));
  EXPECT_EQ(argb(0, 0)[1], 10);
  EXPECT_EQ(argb(19, 9)[1], 29);
}

// ---- a mask that cannot be had ----

TEST_F(SeenTest, AMaskThatCannotBeHadIsReportedAndNothingChanges) {
  const char* title = "The picture is too large for a selection here.";
  select({20, 20, 20, 20});
  canvas->releaseSelectionMask();  // as a failed allocation leaves it
  test::gRefusedArrayBytes = size_t(kWidth) * kHeight;
  const auto pixelsBefore = [&] {
    std::vector<std::array<int, 4>> all;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) all.push_back(argb(x, y));
    return all;
  }();
  const RectF bounds = canvas->mSelectionPath->bounds();

  canvas->mColor = Color{1, 0, 0, 1};
  canvas->mTool = FloodFill;  // the whole white picture is one region
  press(30, 30);
  release(30, 30);
  canvas->mTool = MagicWand;
  press(100, 50);
  release(100, 50);
  canvas->selectInverse();
  waitIdle();
  int alerts = 0;
  for (const auto& a : ui.alerts) alerts += a.title == title;
  EXPECT_EQ(alerts, 3);
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_EQ(canvas->mSelectionPath->bounds(), bounds);
  EXPECT_FALSE(canvas->mIsMouseDown);
  for (int y = 0, i = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x, ++i) ASSERT_EQ(argb(x, y), pixelsBefore[i]) << x << "," << y;

  // Once the memory is there the mask is made when it is needed.
  test::gRefusedArrayBytes = 0;
  canvas->mTool = FloodFill;
  press(30, 30);
  release(30, 30);
  waitIdle();
  EXPECT_EQ(argb(30, 30), (std::array<int, 4>{255, 255, 0, 0}));
  EXPECT_EQ(argb(50, 50), (std::array<int, 4>{255, 255, 255, 255}));
}

// ---- the screen, the stored outline and the pixels at every zoom ----

TEST_F(SeenTest, TheRubberBandIsTheStoredOutlineAndItsPixelsAtEveryZoom) {
  fill(255, 200, 10, 30);
  const std::vector<QPoint> lassoWay = {{93, 15}, {93, 61}, {21, 61}, {21, 15}};
  for (int zoomIndex : {3, 4, 5, 6, 7}) {  // 66 %, 100 %, 150 %, 200 %, 400 %
    for (int tool : {ShapeSelection, Lasso}) {
      SCOPED_TRACE(testing::Message() << "zoom index " << zoomIndex << " tool " << tool);
      canvas->selectNone();
      setZoomIndex(zoomIndex);
      canvas->mTool = tool;
      // Odd screen points: above 100 % they fall inside image pixels.
      press(21, 15);
      if (tool == ShapeSelection) dragTo(60, 40), dragTo(93, 61);
      for (const QPoint& q : lassoWay)
        if (tool == Lasso) dragTo(q.x(), q.y());
      const auto preview = antPixels(screen());
      tool == ShapeSelection ? release(93, 61) : release(21, 15);
      waitIdle();
      ASSERT_TRUE(canvas->mSelectionPath);
      EXPECT_EQ(antPixels(screen()), preview);

      // The outline runs along pixel edges: every pixel is in or out.
      const RectF b = canvas->mSelectionPath->bounds();
      EXPECT_EQ(b, VTCanvas::pixelBounds(*canvas->mSelectionPath));
      canvas->clearSelectionMask();
      canvas->selectionPathToMask();
      int inside = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const uint8_t m = canvas->mSelectionMaskData[size_t(y) * kWidth + x];
          ASSERT_TRUE(m == 0 || m == 255) << x << "," << y << " holds " << int(m);
          inside += m == 0;
        }
      EXPECT_EQ(inside, int(b.width * b.height));
    }
  }
}

TEST_F(SeenTest, APolygonLassoAddsItsVerticesOnPixelCornersAtAZoom) {
  setZoomIndex(6);  // 200 %: odd screen points fall inside image pixels
  canvas->mTool = Lasso;
  for (const QPoint& q : {QPoint(21, 15), QPoint(93, 15), QPoint(93, 61)}) {
    dragTo(q.x(), q.y(), kControlKey);  // the button is up: the rubber band follows
    press(q.x(), q.y(), kControlKey);
    release(q.x(), q.y(), kControlKey);
  }
  key(Qt::Key_Return);
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_FALSE(canvas->mPolygonLasso);
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{11, 8, 36, 23}));
}

// The screen shows what anchoring draws, for a rectangle and for a wand
// outline with a hole, moved by a drag that is not a whole number of pixels.
TEST_F(SeenTest, AMovedSelectionIsShownWhereItIsAnchoredAtEveryZoom) {
  auto colourAt = [](int x) { return (x / 3) % 2 ? kRed : kBlue; };  // stripes 3 wide
  const char* blob[] = {".#.#", ".###", ".#.#", "###."};                  // with its corner hole
  struct Case {
    const char* name;
    std::function<void(QPoint onBlob)> select;
  };
  const std::vector<Case> cases = {
      {"rectangle", [&](QPoint) { select({20, 20, 30, 20}); }},
      {"wand", [&](QPoint onBlob) { wandAt(onBlob.x(), onBlob.y()); }},
  };
  for (int zoomIndex : {4, 5, 6}) {  // 100 %, 150 %, 200 %
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " zoom index " << zoomIndex);
      canvas->selectNone();
      setZoomIndex(zoomIndex);
      const double z = canvas->screenScale();
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) setPixel(x, y, colourAt(x));
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
          if (blob[y / 3][x / 3] == '#') setPixel(30 + x, 30 + y, kGreen);
      // The screen point over the middle of the green pixel (34, 32).
      const QPoint grab(int(34.5 * z), int(32.5 * z));
      c.select(grab);
      ASSERT_TRUE(canvas->mSelectionPath);
      // A Command drag floats a copy and moves it by 7 and 5 screen points.
      canvas->mTool = c.name[0] == 'w' ? MagicWand : ShapeSelection;
      press(grab.x(), grab.y(), kCommandKey);
      dragTo(grab.x() + 7, grab.y() + 5, kCommandKey);
      release(grab.x() + 7, grab.y() + 5, kCommandKey);
      waitIdle();
      ASSERT_TRUE(canvas->mSelectionImage);
      const QImage shown = screen();
      canvas->anchorSelection();
      waitIdle();

      const std::set<std::array<int, 4>> fixtureColours = {
          {kRed[0], kRed[1], kRed[2], kRed[3]},
          {kBlue[0], kBlue[1], kBlue[2], kBlue[3]},
          {kGreen[0], kGreen[1], kGreen[2], kGreen[3]}};
      for (int y = 1; y + 1 < kHeight; ++y)
        for (int x = 1; x + 1 < kWidth; ++x) {
          ASSERT_TRUE(fixtureColours.count(argb(x, y))) << "resampled at " << x << "," << y;
          bool uniform = true;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) uniform &= argb(x + dx, y + dy) == argb(x, y);
          const QRgb s = shown.pixel(int((x + 0.5) * z), int((y + 0.5) * z)) & 0xFFFFFF;
          if (!uniform || s == 0 || s == 0xFFFFFF) continue;  // an edge, or the ants
          ASSERT_NEAR(qRed(s), argb(x, y)[1], 2) << x << "," << y;
          ASSERT_NEAR(qGreen(s), argb(x, y)[2], 2) << x << "," << y;
          ASSERT_NEAR(qBlue(s), argb(x, y)[3], 2) << x << "," << y;
        }
    }
  }
}

}  // namespace
}  // namespace vt
