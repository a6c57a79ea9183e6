// Every command that changes pixels goes through the document's edit gate:
// it marks the picture unsaved, takes exactly one step named after the
// command, and first ends a brush stroke still being drawn, whose own step
// comes before it.
#include <algorithm>
#include <functional>
#include <vector>

#include "canvas/test_tools_support.h"
#include "document/Document.h"

namespace vt {
namespace {

class EditGateTest : public test::ToolsTest {
 protected:
  // A brush stroke whose button is still down: its threads are drawing.
  void startBrushStroke() {
    canvas->mTool = Brush;
    press(20, 20);
    dragTo(40, 30);
    ASSERT_TRUE(waitFor([&] { return canvas->_ptIndex.load() >= 2; }));
    ASSERT_TRUE(canvas->brushStrokeRendering());
  }
  QStringList newSteps(int before) {
    QStringList names = canvas->document().stepNames();
    return names.mid(before + 1);
  }
};

struct GateCase {
  const char* step;  // the command's own step, after the stroke's (and a float's)
  std::function<void()> run;
};

TEST_F(EditGateTest, EachCommandMarksUnsavedTakesOneNamedStepAndEndsTheStrokeFirst) {
  VTCanvas& c = *canvas;
  auto selectSquare = [&] { select({50, 20, 40, 40}); };
  const std::vector<GateCase> cases = {
      {"Stroke", [&] { selectSquare(); c.stroke(); }},
      {"Fill", [&] { selectSquare(); c.fill(); }},
      {"Delete", [&] { selectSquare(); c.deleteSelection(); }},
      {"Crop", [&] { selectSquare(); c.cropToSelection(); }},
      {"Anchor", [&] { selectSquare(); c.liftSelection(); c.anchorSelection(); }},
      {"Rotate 90\u00B0 Right", [&] { c.rotateCW(); }},
      {"Rotate 90\u00B0 Left", [&] { c.rotateCCW(); }},
      {"Flip Horizontal", [&] { c.flipH(); }},
      {"Flip Vertical", [&] { c.flipV(); }},
      {"Resize Image", [&] { c.setImageSize({80, 50}, true); }},
      {"Pencil", [&] { c.mTool = Pencil; stroke({{60, 60}, {90, 70}}); }},
      {"Eraser", [&] { c.mTool = Eraser; stroke({{60, 60}, {90, 70}}); }},
      {"Fill", [&] {
         c.mTool = FloodFill;
         c.mColor = Color{0, 0, 1, 1};
         stroke({{120, 80}});
       }},
  };
  for (const GateCase& command : cases) {
    SCOPED_TRACE(command.step);
    ASSERT_TRUE(canvas->newImageWithSize({kWidth, kHeight}));
    waitIdle();
    ASSERT_FALSE(canvas->hasUnsavedChanges());
    const int before = canvas->undoIndex();
    startBrushStroke();
    command.run();
    waitIdle();
    EXPECT_TRUE(canvas->hasUnsavedChanges());
    EXPECT_EQ(newSteps(before), QStringList({"Brush Stroke", command.step}));
    EXPECT_EQ(canvas->undoIndex(), before + 2);
    canvas->selectNone();
  }
}

// The clone stamp's Option release keeps its dabs out of the history, but
// they are changes all the same: the picture counts as unsaved.
TEST_F(EditGateTest, CloneDabsOutsideTheHistoryStillMarkThePicture) {
  fillRect(0, 0, 20, 20, {255, 255, 0, 0});
  canvas->takeSnapshot();
  waitIdle();
  const QString file = home.path() + "/clone.png";
  ASSERT_TRUE(canvas->saveImageAsPNG(file));
  ASSERT_FALSE(canvas->hasUnsavedChanges());
  const int before = canvas->undoIndex();
  canvas->mTool = CloneStamp;
  stroke({{10, 10}}, kOptionKey);  // sets the source
  press(80, 60);
  dragTo(90, 60);
  release(95, 60, kOptionKey);
  waitIdle();
  EXPECT_EQ(canvas->undoIndex(), before);
  EXPECT_TRUE(canvas->hasUnsavedChanges());
}

// A large picture's snapshot is read from the buffer itself while it is
// written. A brush stroke drawn meanwhile hands over every tile it paints
// before painting it, so the step before the stroke comes back exactly.
TEST_F(EditGateTest, ABrushStrokeWhileTheBufferIsBeingWrittenLeavesTheStepBeforeItExact) {
  struct LiveReadsForAll {
    LiveReadsForAll() { SnapshotStore::setLiveReadBytesForTesting(1); }
    ~LiveReadsForAll() { SnapshotStore::setLiveReadBytesForTesting(0); }
  } liveReads;
  const Bitmap& picture = *canvas->bitmap();
  const std::vector<uint8_t> white(picture.data(), picture.data() + picture.byteCount());
  SnapshotStore& store = *canvas->document().snapshotStore();
  store.pauseWriter();
  canvas->document().takeSnapshot("White");  // every tile differs from the new image: read from the buffer
  canvas->mTool = Brush;
  press(20, 20);
  dragTo(60, 40);
  dragTo(120, 70);
  ASSERT_TRUE(waitFor([&] {
    auto lock = canvas->document().lockBuffer();  // the draw thread is painting
    return argb(60, 40) != std::array<int, 4>{255, 255, 255, 255};
  }));
  store.resumeWriter();  // the stroke's own step waits for room in the queue
  release(120, 70);
  waitIdle();
  EXPECT_FALSE(canvas->document().takeFailureToReport());
  EXPECT_EQ(canvas->document().stepNames().mid(1), (QStringList{"White", "Brush Stroke"}));
  ASSERT_TRUE(canvas->document().undo());
  EXPECT_TRUE(std::equal(white.begin(), white.end(), canvas->bitmap()->data()));
  ASSERT_TRUE(canvas->document().redo());
  EXPECT_NE(argb(60, 40), (std::array<int, 4>{255, 255, 255, 255}));
}

}  // namespace
}  // namespace vt
