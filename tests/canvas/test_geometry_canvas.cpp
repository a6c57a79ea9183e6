// The canvas's whole-image geometry commands: the pixel rules of turns and
// flips as the canvas applies them, crop, resize, refused sizes, and what
// every command does to the selection, the mask and the undo history.
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "canvas/CanvasFixture.h"

namespace vt {
namespace {

using test::CanvasTest;

// A word no two pixels share, fully opaque: (x, y) can be read back from it.
uint32_t marker(int x, int y) { return 0xFFu | uint32_t(x) << 8 | uint32_t(y) << 20; }

// Fills images with marker words, so that a test can tell from any pixel which old pixel it came
// from, and waits for the snapshot writer before undo counts are read.
class GeometryTest : public CanvasTest {
 protected:
  void makeImage(int w, int h) {
    ASSERT_TRUE(canvas->newImageWithSize({double(w), double(h)}));
    // The view writes straight into the canvas's bitmap, past the drawing commands, so the markers
    // add no undo step of their own.
    const BitmapView v = canvas->bitmap()->view();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.setWord(x, y, marker(x, y));
    settle();
  }
  // Lets the snapshot writer finish.
  void settle() { ASSERT_TRUE(waitFor([&] { return !canvas->undoThreadRunning(); })); }
  uint32_t word(int x, int y) const { return canvas->bitmap()->view().word(x, y); }
  // Collects the pixels row by row without the spare bytes at the row ends, so images can be
  // compared whatever their row length.
  std::vector<uint32_t> allWords() const {
    std::vector<uint32_t> words;
    const BitmapView v = canvas->bitmap()->view();
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x) words.push_back(v.word(x, y));
    return words;
  }
};

using Command = bool (VTCanvas::*)();

// New pixel (x, y) of each command on an old W x H image names the old pixel.
struct TurnCase {
  const char* name;
  Command command;
  // True for quarter turns, where the new width is the old height.
  bool swapsSides;
  // Takes a pixel of the new image with the old image's W and H, and returns the old pixel that
  // belongs there.
  std::function<std::pair<int, int>(int x, int y, int W, int H)> source;
};

TEST_F(GeometryTest, TurnsAndFlipsMoveEveryPixelByTheirRule) {
  // On the 5 x 3 image, new pixel (0, 0) reads old (0, 2), the bottom left, after a clockwise
  // turn, and old (4, 0), the top right, after a counterclockwise one.
  const std::vector<TurnCase> cases = {
      {"rotateCW", &VTCanvas::rotateCW, true, [](int x, int y, int, int H) { return std::pair{y, H - 1 - x}; }},
      {"rotateCCW", &VTCanvas::rotateCCW, true, [](int x, int y, int W, int) { return std::pair{W - 1 - y, x}; }},
      {"flipV", &VTCanvas::flipV, false, [](int x, int y, int, int H) { return std::pair{x, H - 1 - y}; }},
      {"flipH", &VTCanvas::flipH, false, [](int x, int y, int W, int) { return std::pair{W - 1 - x, y}; }},
  };
  // Unequal sides make a mix-up of width and height fail; a square image would hide it.
  const int W = 5, H = 3;
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    makeImage(W, H);
    ASSERT_TRUE(std::invoke(c.command, *canvas));
    const int newW = c.swapsSides ? H : W, newH = c.swapsSides ? W : H;
    ASSERT_EQ(canvas->imageSize(), (SizeF{double(newW), double(newH)}));
    EXPECT_EQ(canvas->size(), QSize(newW, newH));  // the view follows the image
    for (int y = 0; y < newH; ++y)
      for (int x = 0; x < newW; ++x) {
        const auto [sx, sy] = c.source(x, y, W, H);
        ASSERT_EQ(word(x, y), marker(sx, sy)) << "at " << x << ", " << y;
      }
    settle();
  }
}

TEST_F(GeometryTest, ThreeByTwoClockwiseTopRowIsTheLeftColumnFromTheBottomUp) {
  makeImage(3, 2);
  ASSERT_TRUE(canvas->rotateCW());
  ASSERT_EQ(canvas->imageSize(), (SizeF{2, 3}));
  // Written out by hand and not through the source rules above, so a mistake in those rules cannot
  // hide here. The new top row is old (0, 1), (0, 0), and the new bottom row is old (2, 1), (2,
  // 0).
  EXPECT_EQ(word(0, 0), marker(0, 1));
  EXPECT_EQ(word(1, 0), marker(0, 0));
  EXPECT_EQ(word(0, 2), marker(2, 1));
  EXPECT_EQ(word(1, 2), marker(2, 0));
}

TEST_F(GeometryTest, SequencesThatUndoEachOtherGiveBackThePixels) {
  struct Sequence {
    const char* name;
    std::vector<Command> commands;
    std::vector<Command> equals;  // empty: the starting image
  };
  const std::vector<Sequence> sequences = {
      {"cw then ccw", {&VTCanvas::rotateCW, &VTCanvas::rotateCCW}, {}},
      {"two vertical flips", {&VTCanvas::flipV, &VTCanvas::flipV}, {}},
      {"two horizontal flips", {&VTCanvas::flipH, &VTCanvas::flipH}, {}},
      {"four cw", {&VTCanvas::rotateCW, &VTCanvas::rotateCW, &VTCanvas::rotateCW, &VTCanvas::rotateCW}, {}},
      {"four ccw", {&VTCanvas::rotateCCW, &VTCanvas::rotateCCW, &VTCanvas::rotateCCW, &VTCanvas::rotateCCW}, {}},
      {"vertical then horizontal is 180 degrees", {&VTCanvas::flipV, &VTCanvas::flipH},
       {&VTCanvas::rotateCW, &VTCanvas::rotateCW}},
  };
  // Starts from a fresh 7 x 4 image on every call, so both sides of a comparison begin with the
  // same pixels. An empty list gives the untouched image.
  auto apply = [&](const std::vector<Command>& commands) {
    makeImage(7, 4);
    for (Command c : commands) {
      // EXPECT and not ASSERT, because the lambda returns a value.
      EXPECT_TRUE(std::invoke(c, *canvas));
      settle();
    }
    return std::pair{canvas->imageSize(), allWords()};
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    const auto expected = apply(s.equals);
    const auto result = apply(s.commands);
    EXPECT_EQ(result.first, expected.first);
    EXPECT_TRUE(result.second == expected.second);
  }
}

// Every command: no outline, no auxiliary outline, no ants, a fresh cleared
// mask of the new size, an empty information field, and exactly one snapshot.
TEST_F(GeometryTest, EveryCommandResetsTheSelectionAndTakesOneSnapshot) {
  struct Case {
    const char* name;
    std::function<bool(VTCanvas&)> run;
    SizeF newSize;
  };
  const std::vector<Case> cases = {
      {"resize with scale", [](VTCanvas& c) { return c.setImageSize({20, 10}, true); }, {20, 10}},
      {"resize canvas only", [](VTCanvas& c) { return c.setImageSize({50, 35}, false); }, {50, 35}},
      {"crop", [](VTCanvas& c) { return c.cropToSelection(); }, {20, 12}},
      {"rotateCW", [](VTCanvas& c) { return c.rotateCW(); }, {30, 40}},
      {"rotateCCW", [](VTCanvas& c) { return c.rotateCCW(); }, {30, 40}},
      {"flipV", [](VTCanvas& c) { return c.flipV(); }, {40, 30}},
      {"flipH", [](VTCanvas& c) { return c.flipH(); }, {40, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeImage(40, 30);
    canvas->mSelectionPath = Path::oval({5, 6, 20, 12});
    canvas->mAuxSelectionPath = Path::rect({1, 1, 3, 3});
    canvas->restartMarchingAnts();
    canvas->setInfoText("{{5, 6}, {20, 12}}");
    canvas->clearSelectionMaskINVERT();
    canvas->mSelectionMaskClear = false;
    const int before = canvas->undoIndex();

    ASSERT_TRUE(c.run(*canvas));
    EXPECT_EQ(canvas->imageSize(), c.newSize);
    EXPECT_FALSE(canvas->mSelectionPath);
    EXPECT_FALSE(canvas->mAuxSelectionPath);
    EXPECT_FALSE(canvas->mSelectionTimer);
    EXPECT_TRUE(canvas->infoText().isEmpty());
    EXPECT_TRUE(canvas->mSelectionMaskClear);
    EXPECT_FALSE(canvas->mSelectionMaskData) << "the mask goes with the outline";
    settle();
    EXPECT_EQ(canvas->undoIndex(), before + 1);
    EXPECT_EQ(canvas->undoRedoIndex(), before + 1);
  }
}

// A floating selection would vanish with the outline: every command anchors
// it first, so its pixels are in the result, and the anchoring is an undo
// step of its own before the command's.
TEST_F(GeometryTest, EveryCommandAnchorsAFloatingSelectionFirst) {
  struct Case {
    const char* name;
    std::function<bool(VTCanvas&)> run;
  };
  const std::vector<Case> cases = {
      {"resize with scale", [](VTCanvas& c) { return c.setImageSize({20, 16}, true); }},
      {"resize canvas only", [](VTCanvas& c) { return c.setImageSize({50, 35}, false); }},
      {"crop", [](VTCanvas& c) { return c.cropToSelection(); }},
      {"rotateCW", [](VTCanvas& c) { return c.rotateCW(); }},
      {"rotateCCW", [](VTCanvas& c) { return c.rotateCCW(); }},
      {"flipV", [](VTCanvas& c) { return c.flipV(); }},
      {"flipH", [](VTCanvas& c) { return c.flipH(); }},
  };
  constexpr uint32_t kRed = 0x0000FFFF;  // A, R, G, B = 255, 255, 0, 0
  // Where the pixels were picked up. With the outline moved by (10, 8) they cover x 18 to 29 and y
  // 14 to 23.
  const RectF lifted{8, 6, 12, 10};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeImage(40, 30);
    // Red pixels float over the marked picture, moved by (+10, +8) with their outline.
    auto red = Bitmap::create(12, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) red->view().setWord(x, y, kRed);
    canvas->mSelectionPath = Path::rect({lifted.x + 10, lifted.y + 8, lifted.width, lifted.height});
    canvas->startFloating(std::move(red), lifted);
    // Done after startFloating, since it shifts the position set there. The position is a centre:
    // (14, 11) moves to (24, 19), the pixel tested after the undos.
    canvas->mTransformRecord.position.x += 10;
    canvas->mTransformRecord.position.y += 8;
    const int before = canvas->undoIndex();

    ASSERT_TRUE(c.run(*canvas));
    EXPECT_FALSE(canvas->mSelectionImage);
    // Each command puts the red somewhere else, so the whole picture is searched. An exact match
    // is enough, as even the scaled picture keeps unblended red inside the block.
    const std::vector<uint32_t> words = allWords();
    EXPECT_NE(std::find(words.begin(), words.end(), kRed), words.end()) << "the floating pixels are in the picture";
    settle();
    // One step for the anchoring and one for the command.
    EXPECT_EQ(canvas->undoIndex(), before + 2);

    // Snapshots come back through JPEG: red is told from the marker (red 24) roughly.
    auto redAt = [&](int x, int y) { return (word(x, y) >> 8 & 0xFF) > 200; };
    canvas->undo();  // the anchored picture, before the command
    EXPECT_EQ(canvas->imageSize(), (SizeF{40, 30}));
    EXPECT_TRUE(redAt(24, 19));
    canvas->undo();  // the picture before the anchoring
    EXPECT_FALSE(redAt(24, 19));
  }
}

TEST_F(GeometryTest, UndoAfterARotationBringsBackTheOldSize) {
  makeImage(12, 8);
  ASSERT_TRUE(canvas->rotateCW());
  settle();
  canvas->undo();
  EXPECT_EQ(canvas->imageSize(), (SizeF{12, 8}));
}

TEST_F(GeometryTest, CropNeedsAnOutlineOfAtLeastFourByFour) {
  struct Case {
    const char* name;
    std::optional<Path> outline;
    bool crops;
    SizeF size;
  };
  // The limit applies to the outline's own fractional size, on each side separately, so 3.9 is
  // refused although it touches four pixels. The fractional outline that passes spans x 1.5 to
  // 12.2, pixels 1 to 12, and y 2.5 to 8.7, pixels 2 to 8, which gives 12 x 7.
  const std::vector<Case> cases = {
      {"no outline", std::nullopt, false, {30, 20}},
      {"3.9 wide", Path::rect({2, 2, 3.9, 10}), false, {30, 20}},
      {"3.9 high", Path::rect({2, 2, 10, 3.9}), false, {30, 20}},
      {"exactly 4 x 4", Path::rect({2, 3, 4, 4}), true, {4, 4}},
      // Every pixel the outline touches, as copy and the information field count them.
      {"off the pixel grid", Path::rect({1.5, 2.5, 10.7, 6.2}), true, {12, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeImage(30, 20);
    canvas->mSelectionPath = c.outline;
    const int beeps = ui.beeps, undo = canvas->undoIndex();
    EXPECT_EQ(canvas->cropToSelection(), c.crops);
    EXPECT_EQ(canvas->imageSize(), c.size);
    // A refusal beeps exactly once and an accepted crop stays silent.
    EXPECT_EQ(ui.beeps, beeps + (c.crops ? 0 : 1));
    if (c.crops) {
      // Truncation finds the first touched pixel, as the coordinates are positive: (1.5, 2.5)
      // starts at (1, 2).
      EXPECT_EQ(word(0, 0), marker(int(c.outline->bounds().x), int(c.outline->bounds().y)));  // unresampled
    } else {
      EXPECT_EQ(word(29, 19), marker(29, 19));
      EXPECT_EQ(canvas->mSelectionPath.has_value(), c.outline.has_value());  // nothing changed
      settle();
      EXPECT_EQ(canvas->undoIndex(), undo);
    }
  }
}

TEST_F(GeometryTest, CropKeepsTheWholeBoundingRectangleOfAnEllipse) {
  makeImage(30, 20);
  // The ellipse's bounds are exactly the smallest size a crop accepts.
  canvas->mSelectionPath = Path::oval({10, 5, 4, 4});
  ASSERT_TRUE(canvas->cropToSelection());
  ASSERT_EQ(canvas->imageSize(), (SizeF{4, 4}));
  // The corners lie outside the ellipse and are kept all the same.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(word(x, y), marker(10 + x, 5 + y)) << x << ", " << y;
}

TEST_F(GeometryTest, ResizingTheCanvasOnlyKeepsTheTopLeftPixels) {
  makeImage(100, 100);
  // One side grows while the other shrinks, so a single call shows both padding and cutting.
  ASSERT_TRUE(canvas->setImageSize({150, 80}, false));
  ASSERT_EQ(canvas->imageSize(), (SizeF{150, 80}));
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 100; ++x) ASSERT_EQ(word(x, y), marker(x, y));
    // Added columns are fully transparent, with zero colour too.
    for (int x = 100; x < 150; ++x) ASSERT_EQ(word(x, y), 0u);
  }
}

TEST_F(GeometryTest, RowLengthOfTheNewBufferFollowsTheWidth) {
  makeImage(40, 10);
  // At four bytes a pixel, 15 pixels take 60 bytes and fit a row of 64, while 16 fill 64 exactly
  // and still get 128. The row length is thus not the plain rounding up to a multiple of 64.
  for (auto [width, rowBytes] : {std::pair{16, 128}, std::pair{15, 64}, std::pair{1, 64}}) {
    ASSERT_TRUE(canvas->setImageSize({double(width), 10.7}, true));
    EXPECT_EQ(canvas->bitmap()->width(), width);
    EXPECT_EQ(canvas->bitmap()->height(), 10);  // truncated
    EXPECT_EQ(canvas->bitmap()->rowBytes(), rowBytes);
    settle();
  }
}

// Left half red, right half blue: scaling to half keeps the boundary in the
// middle, resizing the canvas only keeps the left half.
TEST_F(GeometryTest, ScaleResamplesTheWholePictureWhileCanvasOnlyCuts) {
  for (bool scale : {true, false}) {
    SCOPED_TRACE(scale ? "scale" : "canvas only");
    makeImage(60, 40);
    fill(255, 255, 0, 0);
    const BitmapView v = canvas->bitmap()->view();
    for (int y = 0; y < 40; ++y)
      for (int x = 30; x < 60; ++x) v.pixel(x, y)[1] = 0, v.pixel(x, y)[3] = 255;
    ASSERT_TRUE(canvas->setImageSize({30, 20}, scale));
    // Pixel 28 of 30 comes from about column 57 of the old 60 when scaled, which is blue. When
    // only the canvas is cut it is old column 28, still left of the boundary at 30 and red.
    const uint8_t* right = canvas->bitmap()->pixel(28, 10);
    EXPECT_EQ(right[0], 255);
    // Comparing with the flag checks both directions: blue must be there after scaling and must be
    // missing otherwise.
    EXPECT_EQ(right[3] > 200, scale);  // blue only when the picture was scaled
    EXPECT_EQ(right[1] > 200, !scale);
    settle();
  }
}

TEST_F(GeometryTest, RefusedSizesAlertAndChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 0.9 is positive but truncates to no pixels at all. NaN is false in every ordered comparison,
  // so a check like "less than 1" alone would let it through.
  std::vector<SizeF> sizes = {{0, 100}, {100, 0}, {-5, 10}, {0.9, 10}, {nan, 10}, {10, inf}, {70000, 10}};
  // The largest square joins the list only where it needs more than half of the physical memory,
  // as a larger machine might accept it. The cast keeps the product in 64 bits.
  if (uint64_t(rowBytesForWidth(kMaxImageSide)) * kMaxImageSide > physicalMemoryBytes() / 2)
    sizes.push_back({double(kMaxImageSide), double(kMaxImageSide)});  // more than memory allows
  makeImage(30, 20);
  canvas->mSelectionPath = Path::rect({1, 1, 10, 10});
  const int undo = canvas->undoIndex();
  for (const SizeF& size : sizes) {
    for (bool scale : {true, false}) {
      SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << (scale ? " scaled" : ""));
      const size_t alerts = ui.alerts.size();
      EXPECT_FALSE(canvas->setImageSize(size, scale));
      // One alert for each refusal, so the count is taken again for every call.
      ASSERT_EQ(ui.alerts.size(), alerts + 1);
      EXPECT_EQ(ui.alerts.back().title, "The image cannot be resized.");
      EXPECT_FALSE(ui.alerts.back().message.isEmpty());
    }
  }
  EXPECT_EQ(canvas->imageSize(), (SizeF{30, 20}));
  EXPECT_EQ(word(29, 19), marker(29, 19));
  EXPECT_TRUE(canvas->mSelectionPath);
  settle();
  EXPECT_EQ(canvas->undoIndex(), undo);
}

TEST_F(GeometryTest, CropOfAnOutlineTooLargeForMemoryAlerts) {
  makeImage(30, 20);
  // The outline reaches far beyond the 30 x 20 image, and its own width is what gets refused.
  // Being large enough to crop, it raises an alert where a tiny outline only beeps.
  canvas->mSelectionPath = Path::rect({0, 0, 80000, 10});
  EXPECT_FALSE(canvas->cropToSelection());
  EXPECT_TRUE(ui.alerted("The image cannot be cropped."));
  EXPECT_EQ(canvas->imageSize(), (SizeF{30, 20}));
}

TEST_F(GeometryTest, CommandsBeepWithoutAnImageOrDuringAStroke) {
  // The lambdas look at the canvas when they are called, so the same list serves before an image
  // exists and after.
  const std::vector<std::function<bool()>> commands = {
      [&] { return canvas->setImageSize({10, 10}, true); }, [&] { return canvas->cropToSelection(); },
      [&] { return canvas->rotateCW(); }, [&] { return canvas->rotateCCW(); },
      [&] { return canvas->flipV(); }, [&] { return canvas->flipH(); }};
  for (const auto& command : commands) EXPECT_FALSE(command());
  EXPECT_EQ(ui.beeps, int(commands.size()));
  EXPECT_FALSE(canvas->bitmap());

  // A brush stroke still drawing into the buffer keeps it in place.
  makeImage(30, 20);
  // With a valid outline in place, the crop can only be refused because of the stroke.
  canvas->mSelectionPath = Path::rect({1, 1, 10, 10});
  canvas->mDrawFinishedFlag = false;
  for (const auto& command : commands) EXPECT_FALSE(command());
  // The count goes on from the first round: one more beep for each command.
  EXPECT_EQ(ui.beeps, 2 * int(commands.size()));
  EXPECT_EQ(canvas->imageSize(), (SizeF{30, 20}));
  // Put back so that the fixture is not torn down with a stroke still marked as running.
  canvas->mDrawFinishedFlag = true;
}

}  // namespace
}  // namespace vt
