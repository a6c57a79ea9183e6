// The Select menu and the floating selection: select all, none and inverse,
// float and anchor (opacity, Shift, undo), clearing to transparent and the
// info text of the selection bounds.
#include <cmath>
#include <functional>

#include "document/Document.h"
#include "canvas/SelectionFixture.h"
#include "selection/Clipboard.h"

namespace vt {
namespace {

using test::argbWord;
using test::patternWord;
using SelectionCommandsTest = test::SelectionTest;

// Runs the selection commands on a picture and checks outline, floating copy, mask, info text,
// sounds and pixels. In most tests makeImage draws a pattern whose colour at any point patternWord
// can tell, and select sets the outline. floatSelection then copies the pixels under the outline
// into mSelectionImage, with their place in mTransformRecord, and anchorSelection draws them back
// into the picture. Where undo steps are counted, settle comes first. The last two tests need no
// canvas: they call static functions of VTCanvas that turn bounds into text and back.
TEST_F(SelectionCommandsTest, SelectAllOutlinesTheImageAndPlacesTheFloatingSelection) {
  makeImage(640, 480);
  select(Path::rect({5, 5, 10, 10}));
  canvas->floatSelection();
  canvas->mPasteIntoSelectionPath = Path::rect({0, 0, 3, 3});
  canvas->setInfoText("as it was");

  canvas->selectAll();
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{0, 0, 640, 480}));
  EXPECT_FALSE(canvas->mSelectionImage);
  EXPECT_FALSE(canvas->mPasteIntoSelectionPath);
  EXPECT_TRUE(canvas->mSelectionTimer);
  EXPECT_EQ(canvas->infoText(), "{{0, 0}, {640, 480}}") << "the field tells the new bounds";
  // The floating image was anchored as an undo step of its own, not thrown away.
  EXPECT_EQ(canvas->document().stepName(canvas->undoRedoIndex()), "Anchor");
}

TEST_F(SelectionCommandsTest, InverseOfEverythingIsAnEmptyOutline) {
  makeImage(64, 48);
  canvas->selectAll();
  canvas->selectInverse();
  // An empty outline is still an outline: the optional holds a path without area, unlike the case
  // without a selection, where it holds nothing.
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_TRUE(canvas->mSelectionPath->isEmpty());
  EXPECT_TRUE(canvas->mSelectionPath->bounds().isEmpty());
}

TEST_F(SelectionCommandsTest, InverseTwiceGivesBackThePixelAlignedRectangle) {
  makeImage(100, 80);
  select(Path::rect({10, 20, 30, 15}));
  canvas->selectInverse();
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_FALSE(canvas->mSelectionPath->contains({25, 27}));
  EXPECT_TRUE(canvas->mSelectionPath->contains({5, 5}));
  // The inverse is a border around the rectangle, so its bounds are those of the whole picture.
  EXPECT_EQ(canvas->infoText(), "{{0, 0}, {100, 80}}");

  canvas->selectInverse();
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{10, 20, 30, 15}));
  EXPECT_EQ(canvas->infoText(), "{{10, 20}, {30, 15}}");
  // The mask is cleared first so that it shows the present outline alone.
  canvas->clearSelectionMask();
  canvas->selectionPathToMask();
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool inside = x >= 10 && x < 40 && y >= 20 && y < 35;
      // 0 marks a selected pixel and 255 one outside. The mask has one byte a pixel and rows of
      // exactly the picture's width, hence y * 100 + x.
      ASSERT_EQ(canvas->mSelectionMaskData[y * 100 + x], inside ? 0 : 255) << x << ", " << y;
    }
}

// The inverse outline is a border with a hole; clearing it must leave the hole.
TEST_F(SelectionCommandsTest, DeletingAnInverseSelectionKeepsTheHole) {
  makeImage(60, 40);
  select(Path::rect({10, 10, 20, 10}));
  canvas->selectInverse();
  canvas->deleteSelection();
  // (15, 15) lies in the hole, x 10 to 29 and y 10 to 19, and keeps its pattern.
  EXPECT_EQ(word(15, 15), patternWord(15, 15));
  EXPECT_EQ(word(5, 5), 0u);
  EXPECT_EQ(word(59, 39), 0u);
}

TEST_F(SelectionCommandsTest, InverseWithoutOutlineBeepsAndSelectsNothing) {
  makeImage(20, 20);
  canvas->selectInverse();
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_FALSE(canvas->mSelectionPath);
}

TEST_F(SelectionCommandsTest, SelectNoneDropsEverythingAndTheMenuPlaysFrog) {
  makeImage(40, 30);
  select(Path::rect({2, 2, 10, 10}));
  canvas->floatSelection();
  canvas->mPasteIntoSelectionPath = Path::rect({0, 0, 5, 5});
  canvas->mPolygonLasso = true;
  canvas->setInfoText("{{2, 2}, {10, 10}}");
  // The mask is put in place by hand and marked as not clear, so the checks below show that
  // selectNone both resets the flag and gives the buffer up.
  canvas->clearSelectionMaskINVERT();
  canvas->mSelectionMaskClear = false;

  canvas->selectNoneAction();
  EXPECT_FALSE(canvas->mSelectionPath);
  EXPECT_FALSE(canvas->mSelectionImage);
  EXPECT_FALSE(canvas->mPasteIntoSelectionPath);
  EXPECT_FALSE(canvas->mSelectionTimer);
  EXPECT_FALSE(canvas->mPolygonLasso);
  EXPECT_TRUE(canvas->infoText().isEmpty());
  EXPECT_TRUE(canvas->mSelectionMaskClear);
  EXPECT_FALSE(canvas->mSelectionMaskData) << "nothing selected keeps no mask";
  // Only the last sound is checked, as floating has already played one.
  EXPECT_EQ(ui.sounds.last(), "Frog");
}

TEST_F(SelectionCommandsTest, FloatCopiesTheBoundingRectangleAndPlacesItAtItsCentre) {
  makeImage(40, 30);
  select(Path::oval({4, 6, 10, 8}));
  canvas->floatSelection();
  ASSERT_TRUE(canvas->mSelectionImage);
  EXPECT_EQ(ui.sounds, QStringList{"Pop"});
  const Bitmap& f = *canvas->mSelectionImage;
  ASSERT_EQ(f.width(), 10);
  ASSERT_EQ(f.height(), 8);
  // The whole rectangle, corners outside the oval included.
  EXPECT_EQ(f.view().word(0, 0), patternWord(4, 6));
  // The copy's last pixel (9, 7) comes from the bounds' origin plus that offset: (4 + 9, 6 + 7) =
  // (13, 13).
  EXPECT_EQ(f.view().word(9, 7), patternWord(13, 13));
  // The position is the centre of the bounds, not their corner: (4 + 10 / 2, 6 + 8 / 2) = (9, 10).
  EXPECT_EQ(canvas->mTransformRecord.position, (PointF{9, 10}));
  EXPECT_EQ(canvas->mTransformRecord.scale, 1.0f);
  EXPECT_EQ(canvas->mTransformRecord.rotate, 0.0f);
  EXPECT_EQ(word(4, 6), patternWord(4, 6));  // floating copies, it does not cut
}

TEST_F(SelectionCommandsTest, FloatBeyondTheCanvasEdgeIsTransparentThere) {
  makeImage(20, 20);
  select(Path::rect({-5, -5, 10, 10}));
  canvas->floatSelection();
  ASSERT_TRUE(canvas->mSelectionImage);
  EXPECT_EQ(canvas->mSelectionImage->view().word(0, 0), 0u);
  // The copy begins at (-5, -5), so its pixel (7, 7) is the picture's (2, 2), while (0, 0) fell
  // outside and stayed transparent.
  EXPECT_EQ(canvas->mSelectionImage->view().word(7, 7), patternWord(2, 2));
}

TEST_F(SelectionCommandsTest, FloatRefusesAnOutlineWithNoArea) {
  makeImage(20, 20);
  // Width 0 and height 5: there is an outline, but no pixel to copy, so the float is refused with
  // a beep.
  select(Path::rect({3, 3, 0, 5}));
  canvas->floatSelection();
  EXPECT_FALSE(canvas->mSelectionImage);
  EXPECT_EQ(ui.beeps, 1);
}

TEST_F(SelectionCommandsTest, FloatThenAnchorLeavesAnOpaqueImageAsItWasAndTakesOneSnapshot) {
  makeImage(50, 40);
  const auto before = allWords();
  select(Path::rect({5, 6, 20, 10}));
  canvas->floatSelection();
  // Counted after floating, so the one step added below is the anchor's.
  const int snapshots = canvas->undoIndex();
  canvas->anchorSelection();
  // Opaque pixels drawn back where they came from change nothing.
  EXPECT_EQ(allWords(), before);
  EXPECT_FALSE(canvas->mSelectionImage);
  settle();
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
  EXPECT_EQ(ui.sounds, (QStringList{"Pop", "Pop"}));
}

TEST_F(SelectionCommandsTest, HalfTransparentPaintColourBlendsTheFloatingPixels) {
  ASSERT_TRUE(canvas->newImageWithSize({80, 20}));
  fill(255, 0, 0, 255);  // blue
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) canvas->bitmap()->view().setWord(x, y, argbWord(255, 255, 0, 0));  // red
  settle();
  select(Path::rect({0, 0, 10, 10}));
  canvas->floatSelection();
  // The red 10 x 10 copy moves from x 0 to 9 over to x 50 to 59, on blue ground.
  moveFloating(50, 0);
  // The alpha of the paint colour acts as the opacity of the anchored pixels: half of red 255 and
  // half of blue 255 give about 128 each, with one step allowed for rounding.
  canvas->mColor.a = 0.5;
  canvas->anchorSelection();
  const uint8_t* p = px(55, 5);
  EXPECT_EQ(p[0], 255);
  EXPECT_NEAR(p[1], 128, 1);
  EXPECT_EQ(p[2], 0);
  EXPECT_NEAR(p[3], 128, 1);
  EXPECT_EQ(word(45, 5), argbWord(255, 0, 0, 255));  // outside the outline
  EXPECT_EQ(word(5, 5), argbWord(255, 255, 0, 0));   // the source stays
}

TEST_F(SelectionCommandsTest, ShiftKeepsTheOutlineAndItsAnts) {
  struct Case {
    const char* name;
    int modifiers;
    bool keeps;
  };
  for (const Case& c : {Case{"plain", 0, false}, Case{"shift", kShiftKey, true}}) {
    SCOPED_TRACE(c.name);
    makeImage(40, 30);
    select(Path::rect({5, 6, 20, 10}));
    canvas->floatSelection();
    canvas->mPasteIntoSelectionPath = Path::rect({0, 0, 40, 30});
    overrideModifiers(c.modifiers);
    canvas->anchorSelection();
    // The override would otherwise last into the checks and the next case.
    overrideModifiers(std::nullopt);
    EXPECT_EQ(bool(canvas->mSelectionPath), c.keeps);
    // The timer that moves the ants lives exactly as long as the outline does.
    EXPECT_EQ(bool(canvas->mSelectionTimer), c.keeps);
    EXPECT_EQ(canvas->infoText(), c.keeps ? "{{5, 6}, {20, 10}}" : "");
    EXPECT_FALSE(canvas->mSelectionImage);
    // The paste-into outline goes even with Shift, which keeps only the selection's own.
    EXPECT_FALSE(canvas->mPasteIntoSelectionPath);
    settle();
  }
}

TEST_F(SelectionCommandsTest, TheMenuItemFloatsThenAnchors) {
  makeImage(30, 30);
  select(Path::rect({1, 1, 5, 5}));
  // The same command does both: without a floating image it makes one, with one it anchors it.
  canvas->anchorSelectionAction();
  EXPECT_TRUE(canvas->mSelectionImage);
  canvas->anchorSelectionAction();
  EXPECT_FALSE(canvas->mSelectionImage);
  EXPECT_FALSE(canvas->mSelectionPath);
}

TEST_F(SelectionCommandsTest, ClearingMakesThePixelsInsideTransparentNotWhite) {
  makeImage(40, 40);
  select(Path::oval({0, 0, 40, 40}));
  canvas->clearSelection();
  EXPECT_EQ(word(20, 20), 0u);
  EXPECT_EQ(word(0, 0), patternWord(0, 0));  // a corner of the bounds, outside the oval
  EXPECT_EQ(word(39, 39), patternWord(39, 39));
  // The anti-aliased edge is cleared in proportion.
  bool partly = false;
  // Row 20 from the left edge to the middle crosses the oval's border, where at least one alpha
  // must lie strictly between 0 and 255.
  for (int x = 0; x < 20; ++x) partly |= px(x, 20)[0] > 0 && px(x, 20)[0] < 255;
  EXPECT_TRUE(partly);
  EXPECT_TRUE(canvas->mSelectionPath);
}

TEST_F(SelectionCommandsTest, DeleteClearsAndSnapshotsAndBeepsWithoutOutline) {
  makeImage(30, 30);
  canvas->deleteSelection();
  EXPECT_EQ(ui.beeps, 1);
  // Taken after the refused delete, so only the second delete accounts for the new undo step.
  const int snapshots = canvas->undoIndex();
  select(Path::rect({10, 10, 5, 5}));
  canvas->deleteSelection();
  EXPECT_EQ(word(12, 12), 0u);
  EXPECT_EQ(word(9, 12), patternWord(9, 12));
  settle();
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
  EXPECT_TRUE(canvas->mSelectionPath);
}

// Its result lands on the pixels it was given, so nothing may change them.
TEST_F(SelectionCommandsTest, WhileASmartFillWorksCommandsOnPixelsOrMaskAreRefused) {
  struct Case {
    const char* name;
    void (VTCanvas::*command)();
  };
  const std::vector<Case> cases = {
      {"anchor", &VTCanvas::anchorSelection},   {"selectAll", &VTCanvas::selectAll},
      {"selectNone", &VTCanvas::selectNone},     {"selectInverse", &VTCanvas::selectInverse},
      {"cut", &VTCanvas::cut},                   {"delete", &VTCanvas::deleteSelection},
      {"paste", &VTCanvas::paste},               {"pasteInto", &VTCanvas::pasteInto},
  };
  makeImage(30, 30);
  // With a picture on the clipboard, the beep from paste cannot come from having nothing to paste.
  ASSERT_TRUE(clipboard::putPicture(Bitmap::create(4, 4)));
  select(Path::rect({1, 1, 5, 5}));
  canvas->floatSelection();
  moveFloating(10, 10);
  const auto before = allWords();
  // Only the flag is set; no fill runs, so it has to be taken back by hand at the end.
  canvas->mSmartFillRunning = true;
  // The cases share one state, which works because a refused command changes nothing; one that got
  // through would disturb those after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int beeps = ui.beeps;
    std::invoke(c.command, *canvas);
    EXPECT_EQ(ui.beeps, beeps + 1);
    ASSERT_TRUE(canvas->mSelectionPath);
    // The outline moved along with the floating image, from (1, 1) to (11, 11), and must stay
    // there.
    EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{11, 11, 5, 5}));
    EXPECT_TRUE(canvas->mSelectionImage);
    EXPECT_EQ(allWords(), before);
  }
  canvas->mSmartFillRunning = false;
}

TEST(SelectionInfoText, BoundsEnlargedToWholePixels) {
  struct Case {
    Path outline;
    const char* text;
  };
  Path lasso;
  lasso.moveTo({10.5, 3});
  lasso.lineTo({20.2, 3});
  lasso.lineTo({15, 8});
  lasso.close();
  // The origin is rounded down and the far edge up: the lasso spans x 10.5 to 20.2, so 10 to 21
  // and a width of 11. Values very close to a whole number count as that number; without this, x
  // from 9.9999999 to 29.9999999 would give 9 and a width of 21.
  const std::vector<Case> cases = {
      {lasso, "{{10, 3}, {11, 5}}"},
      {Path::rect({0, 5, 40, 20}), "{{0, 5}, {40, 20}}"},
      {Path::rect({-2.5, -0.5, 3, 1}), "{{-3, -1}, {4, 2}}"},
      // A hair beside whole pixels, as a turn there and back leaves it.
      {Path::rect({9.9999999, 10.0000001, 20, 10}), "{{10, 10}, {20, 10}}"},
      {Path(), "{{0, 0}, {0, 0}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(VTCanvas::selectionInfoText(c.outline), c.text);
  // No outline gives an empty text, whereas an empty outline gives four zeros.
  EXPECT_TRUE(VTCanvas::selectionInfoText(std::nullopt).isEmpty());
  EXPECT_EQ(VTCanvas::infoTextInWords("{{40, 40}, {220, 220}}"), "x 40, y 40, 220 \u00D7 220 px");
}

TEST(BoundsEntry, FourNumbersInOrderAndOnlyTheFieldsOwnWordsBetween) {
  // The first entry has the form infoTextInWords shows, so what the field displays can be typed
  // back. Three numbers, five numbers or a foreign word give no bounds at all, not a partial
  // result.
  const struct {
    const char* typed;
    std::optional<RectF> bounds;
  } cases[] = {{"x 40, y 40, 220 \u00D7 220 px", RectF{40, 40, 220, 220}},
               {"10 20 30 40", RectF{10, 20, 30, 40}},
               {"10,20,30x40", RectF{10, 20, 30, 40}},
               {"x 1.5, y 2, 3 * 4", RectF{1.5, 2, 3, 4}},
               {"10, 20, 30", std::nullopt},
               {"10, 20, 30, 40, 50", std::nullopt},
               {"ten, 20, 30, 40", std::nullopt},
               {"", std::nullopt}};
  // The multiplication sign takes more than one byte in the literal, so the text has to be read as
  // UTF-8.
  for (const auto& c : cases) EXPECT_EQ(VTCanvas::parseBounds(QString::fromUtf8(c.typed)), c.bounds) << c.typed;
}

}  // namespace
}  // namespace vt
