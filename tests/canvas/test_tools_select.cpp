// The selection tools through real mouse events: the shape rubber band and
// its square and oval forms, the freehand and polygon lasso, union and
// difference with the old selection, moving, floating and cutting a grabbed
// selection, the magic wand, and the information field.
#include <QTimer>

#include "canvas/test_tools_support.h"
#include "panels/VTTextEditor.h"

namespace vt {
namespace {

using test::ToolsTest;

TEST_F(ToolsTest, AShapeDragSelectsItsRectangleAndAClickWithoutDragLeavesNothing) {
  canvas->mTool = ShapeSelection;
  // The outline spans the first point to the last: (10, 20) to (50, 60) is 40 x 40. The middle
  // drag point leaves no trace in it.
  stroke({{10, 20}, {30, 40}, {50, 60}});
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{10, 20, 40, 40}));
  EXPECT_TRUE(selected(10, 20));
  EXPECT_TRUE(selected(49, 59));
  // The far edges are exclusive: columns 10 to 49 are selected and 50 is the first one outside,
  // which is why (49, 59) above is still in.
  EXPECT_FALSE(selected(50, 30));
  EXPECT_EQ(canvas->infoText(), "{{10, 20}, {40, 40}}");
  EXPECT_TRUE(canvas->mSelectionTimer) << "the ants march again after the release";
  EXPECT_TRUE(ui.sounds.isEmpty());

  // A single point means a press and a release with no drag between. It lies outside the first
  // selection, so the old outline goes and nothing takes its place: the path is null, the mask is
  // flagged clear and the sound is played once.
  stroke({{70, 70}});
  EXPECT_FALSE(canvas->mSelectionPath);
  EXPECT_TRUE(canvas->mSelectionMaskClear);
  EXPECT_FALSE(selected(20, 30));
  EXPECT_EQ(ui.sounds, QStringList{"Frog"});
  EXPECT_EQ(canvas->infoText(), "");
}

TEST_F(ToolsTest, CommandMakesTheRubberBandASquareAndControlAnOval) {
  struct Case {
    int modifiers;
    QPoint from, to;
    RectF bounds;
    bool cornerSelected;  // the first pixel of the bounds: outside an oval
  };
  // Command cuts both sides to the shorter one and keeps the pressed corner fixed. Dragging from
  // (10, 10) to (4, 30) spans 6 x 20, so the square has side 6 and reaches left from x = 10 to x =
  // 4. With Control as well, 60 x 40 becomes a circle in a 40 x 40 box.
  const Case cases[] = {
      {0, {10, 10}, {4, 30}, {4, 10, 6, 20}, true},
      {kCommandKey, {10, 10}, {4, 30}, {4, 10, 6, 6}, true},
      {kCommandKey, {10, 10}, {60, 30}, {10, 10, 20, 20}, true},
      {kControlKey, {10, 10}, {70, 50}, {10, 10, 60, 40}, false},
      {kControlKey | kCommandKey, {10, 10}, {70, 50}, {10, 10, 40, 40}, false},
  };
  canvas->mTool = ShapeSelection;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modifiers);
    canvas->mSelectionPath.reset();  // so that the press starts a new band rather than grabbing
    stroke({c.from, c.to}, c.modifiers);
    ASSERT_TRUE(canvas->mSelectionPath);
    const RectF b = canvas->mSelectionPath->bounds();
    EXPECT_NEAR(b.x, c.bounds.x, 1e-6);
    EXPECT_NEAR(b.y, c.bounds.y, 1e-6);
    EXPECT_NEAR(b.width, c.bounds.width, 1e-6);
    EXPECT_NEAR(b.height, c.bounds.height, 1e-6);
    // An oval and a rectangle can share the same bounds, so the corner pixel is what tells them
    // apart; the centre belongs to both.
    EXPECT_EQ(selected(int(c.bounds.x), int(c.bounds.y)), c.cornerSelected);
    EXPECT_TRUE(selected(int(b.center().x), int(b.center().y)));
  }
}

TEST_F(ToolsTest, TheRubberBandIsBuiltWhileTheCanvasIsDrawnDuringTheDrag) {
  canvas->mTool = ShapeSelection;
  press(10, 10);
  dragTo(40, 30);
  // The paint is forced while the button is still down, so the outline checked below cannot come
  // from the release.
  canvas->grab();  // draws the canvas now
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{10, 10, 30, 20}));
  release(40, 30);
}

TEST_F(ToolsTest, ALassoOfOneDragEventIsDroppedAndOfTwoIsKept) {
  canvas->mTool = Lasso;
  stroke({{10, 10}, {60, 10}});
  EXPECT_FALSE(canvas->mSelectionPath);
  EXPECT_EQ(ui.sounds, QStringList{"Frog"});

  // The three points make a triangle whose long side is the line y = x: (50, 20) lies above it and
  // is selected, (20, 50) lies below it and is not. The sound count stays at the one from the
  // dropped lasso.
  stroke({{10, 10}, {60, 10}, {60, 60}});
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_EQ(canvas->mSelectionPath->elementCount(), 4);
  EXPECT_TRUE(selected(50, 20));
  EXPECT_FALSE(selected(20, 50));
  EXPECT_EQ(ui.sounds.size(), 1);
}

TEST_F(ToolsTest, ShiftAddsTheNewOutlineAndOptionTakesItAway) {
  struct Case {
    int pressKeys, releaseKeys;
    RectF bounds;
    bool inNewOnly, inOverlap, inOldOnly;
  };
  // The old square covers 10 to 50 and the new one 30 to 80 on both axes. Their union spans 10 to
  // 80, hence 70; the difference only loses its lower right corner, so its bounds stay 40 x 40.
  const Case cases[] = {
      {kShiftKey, kShiftKey, {10, 10, 70, 70}, true, true, true},
      {kOptionKey, kOptionKey, {10, 10, 40, 40}, false, false, true},
      // The key at the release decides; with none held the press's choice stands.
      {kShiftKey, kOptionKey, {10, 10, 40, 40}, false, false, true},
      {kShiftKey, 0, {10, 10, 70, 70}, true, true, true},
  };
  canvas->mTool = ShapeSelection;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pressKeys << " " << c.releaseKeys);
    canvas->mSelectionPath.reset();
    stroke({{10, 10}, {50, 50}});
    // The press lands inside the old square. With Shift or Option held it starts a new band there
    // instead of grabbing the selection to move it.
    press(30, 30, c.pressKeys);
    EXPECT_TRUE(canvas->mAuxSelectionPath) << "the old outline waits aside";
    dragTo(80, 80, c.pressKeys);
    release(80, 80, c.releaseKeys);
    EXPECT_FALSE(canvas->mAuxSelectionPath);
    ASSERT_TRUE(canvas->mSelectionPath);
    const RectF b = canvas->mSelectionPath->bounds();
    EXPECT_NEAR(b.x, c.bounds.x, 1e-3);
    EXPECT_NEAR(b.maxX(), c.bounds.maxX(), 1e-3);
    EXPECT_NEAR(b.maxY(), c.bounds.maxY(), 1e-3);
    EXPECT_EQ(selected(70, 70), c.inNewOnly);
    EXPECT_EQ(selected(40, 40), c.inOverlap);
    EXPECT_EQ(selected(15, 15), c.inOldOnly);
    // This point is in neither square but within the bounds of their union, so it would catch a
    // mask filled from the bounds instead of the outline.
    EXPECT_FALSE(selected(70, 15));
  }
}

TEST_F(ToolsTest, TakingAwayEverythingLeavesNoSelection) {
  canvas->mTool = ShapeSelection;
  stroke({{20, 20}, {40, 40}});
  // The new square, 10 to 60, covers the old one, 20 to 40, completely. The empty difference must
  // end as a null path, not as a path without area.
  stroke({{10, 10}, {60, 60}}, kOptionKey);
  EXPECT_FALSE(canvas->mSelectionPath);
  EXPECT_EQ(canvas->infoText(), "");
}

TEST_F(ToolsTest, APolygonLassoAddsAVertexPerPressAndReturnClosesItAtTheStart) {
  canvas->mTool = Lasso;
  // Control is needed for the first press only; the later ones carry no modifier and still add
  // vertices, because the canvas stays in polygon mode until Return.
  stroke({{10, 10}}, kControlKey);
  EXPECT_TRUE(canvas->mPolygonLasso);
  // Between presses the floating vertex follows the pointer.
  dragTo(50, 10);
  stroke({{50, 10}});
  dragTo(50, 40);
  stroke({{50, 40}});
  dragTo(48, 43);
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_EQ(canvas->mSelectionPath->currentPoint(), (PointF{48, 43}));
  key(Qt::Key_Return);

  EXPECT_FALSE(canvas->mPolygonLasso);
  const auto& e = canvas->mSelectionPath->elements();
  // A move, two lines, a line back to the start and the close. The floating vertex at (48, 43) was
  // never pressed, so it must not survive as a corner.
  ASSERT_EQ(e.size(), 5u);
  const PointF expected[] = {{10, 10}, {50, 10}, {50, 40}, {10, 10}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e[i].pts[0], expected[i]) << i;
  EXPECT_EQ(e[0].op, PathOp::MoveTo);
  EXPECT_EQ(e[4].op, PathOp::Close);
}

TEST_F(ToolsTest, DraggingAGrabbedSelectionMovesItsOutlineAndTheFloatingPlacement) {
  canvas->mTool = ShapeSelection;
  stroke({{20, 20}, {60, 50}});
  key(Qt::Key_Return);  // floats it
  ASSERT_TRUE(canvas->mSelectionImage);
  const PointF before = canvas->mTransformRecord.position;
  // The two drag steps, (3, -1) and (4, -2), must add up to exactly (7, -3). Outline and floating
  // placement shift by the same amount, or the pixels would part from their ants.
  stroke({{30, 30}, {33, 29}, {37, 27}});
  EXPECT_EQ(canvas->mTransformRecord.position, (PointF{before.x + 7, before.y - 3}));
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{27, 17, 40, 30}));
  EXPECT_EQ(canvas->infoText(), "{{27, 17}, {40, 30}}");
  EXPECT_FALSE(canvas->mMove);
  EXPECT_TRUE(canvas->mSelectionImage) << "moving keeps the floating pixels";
}

TEST_F(ToolsTest, CommandDragFloatsACopyAndCommandShiftCutsTheSource) {
  struct Case {
    int modifiers;
    int sourceAlpha;  // of a pixel the selection was lifted from
  };
  canvas->mTool = ShapeSelection;
  for (const Case& c : {Case{kCommandKey, 255}, Case{kCommandKey | kShiftKey, 0}}) {
    SCOPED_TRACE(c.modifiers);
    fillRect(20, 20, 40, 40, {255, 255, 0, 0});
    // Both cases share one canvas, so the floating image of the first has to go before the second
    // selects and lifts its own.
    canvas->dropFloatingImage();
    stroke({{20, 20}, {40, 40}});
    // The drag is 50 to the right, which takes the outline from x = 20 to x = 70. The source pixel
    // (30, 30) is clear of the destination, so its alpha shows only whether the lift cut it.
    stroke({{30, 30}, {50, 30}, {80, 30}}, c.modifiers);
    ASSERT_TRUE(canvas->mSelectionImage);
    EXPECT_EQ(canvas->mSelectionImage->pixel(5, 5)[1], 255) << "the floating pixels are the red square";
    EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{70, 20, 20, 20}));
    EXPECT_EQ(argb(30, 30)[0], c.sourceAlpha);
    EXPECT_EQ(argb(75, 30), (std::array<int, 4>{255, 255, 255, 255})) << "nothing is anchored yet";
  }
}

TEST_F(ToolsTest, APressOutsideTheSelectionDiscardsItAndItsFloatingPixels) {
  canvas->mTool = ShapeSelection;
  stroke({{20, 20}, {40, 40}});
  key(Qt::Key_Return);
  ASSERT_TRUE(canvas->mSelectionImage);
  // The checks come before the release: the press alone discards the selection.
  press(100, 80);
  EXPECT_FALSE(canvas->mSelectionImage);
  EXPECT_FALSE(canvas->mSelectionPath);
  release(100, 80);
}

TEST_F(ToolsTest, TheMagicWandSelectsSimilarColourAndShiftAddsAnotherRegion) {
  fillRect(10, 10, 30, 30, {255, 255, 0, 0});
  fillRect(100, 50, 120, 70, {255, 255, 0, 0});
  canvas->mTool = MagicWand;
  stroke({{15, 15}});
  ASSERT_TRUE(canvas->mSelectionPath);
  // The second square has the same red but does not touch the first, so the wand takes only the
  // connected region around the press.
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{10, 10, 20, 20}));
  EXPECT_FALSE(canvas->mSelectionMaskClear);

  stroke({{110, 60}}, kShiftKey);
  ASSERT_TRUE(canvas->mSelectionPath);
  // The bounds run from (10, 10) to (120, 70) and enclose both squares; the white pixel (60, 40)
  // between them must stay unselected.
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{10, 10, 110, 60}));
  EXPECT_TRUE(selected(15, 15));
  EXPECT_TRUE(selected(110, 60));
  EXPECT_FALSE(selected(60, 40));

  // Without Shift a new region replaces the old one.
  fillRect(60, 70, 70, 80, {255, 0, 255, 0});
  stroke({{65, 75}});
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{60, 70, 10, 10}));
  EXPECT_FALSE(selected(15, 15));
}

TEST_F(ToolsTest, ALassoPressWhileABrushStrokeRendersEndsTheStrokeFirst) {
  const int snapshots = canvas->undoIndex();
  canvas->mTool = Brush;
  stroke({{20, 20}});
  // This has to follow the stroke directly: rendering outlasts the release only briefly, and the
  // test needs it still going at the lasso press.
  ASSERT_TRUE(canvas->brushStrokeRendering()) << "the draw thread waits a little before it ends";
  canvas->mTool = Lasso;
  // The outline is assigned directly because dragging one out would take a press of its own, and
  // the lasso press below must be the first after the brush stroke.
  canvas->mSelectionPath = Path::rect({50, 50, 10, 10});
  press(30, 30, kShiftKey);
  EXPECT_EQ(ui.beeps, 0);
  EXPECT_FALSE(canvas->brushStrokeRendering());
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1) << "the stroke is in the history";
  EXPECT_TRUE(canvas->mIsMouseDown);
  ASSERT_TRUE(canvas->mAuxSelectionPath) << "the old selection is set aside to be combined";
  EXPECT_EQ(canvas->mAuxSelectionPath->bounds(), (RectF{50, 50, 10, 10}));
  release(30, 30);
  waitIdle();
}

TEST_F(ToolsTest, ATextPressRunsThePanelAndACancelLeavesNoSelectionAndNoButtonDown) {
  canvas->mTool = Text;
  canvas->mSize = 20.4f;
  bool panelShown = false;
  // The press does not return until the panel closes, so the cancel is queued beforehand and runs
  // from the event loop while the panel is up. Queued after the press, it would never get its
  // turn.
  QTimer::singleShot(0, [&] {
    panelShown = VTTextEditor::sharedInstance().isVisible();
    VTTextEditor::sharedInstance().cancel();
  });
  press(40, 60);
  EXPECT_TRUE(panelShown);
  // The tool size of 20.4 reaches the panel as a whole number.
  EXPECT_EQ(VTTextEditor::sharedInstance().fontSize(), 20);
  EXPECT_FALSE(canvas->mSelectionPath);
  EXPECT_FALSE(canvas->mIsMouseDown) << "the panel took the release";
  // This release has no pressed button to match, since the panel already ended the press; it must
  // not bring a selection back.
  release(40, 60);
  EXPECT_FALSE(canvas->mSelectionPath);
}

}  // namespace
}  // namespace vt
