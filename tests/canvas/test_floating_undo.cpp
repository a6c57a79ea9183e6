// A cut-and-move stays undoable however its floating pixels end: the picture
// before the cut is an undo step of its own.
#include <functional>

#include "canvas/test_tools_support.h"

namespace vt {
namespace {

using test::ToolsTest;

// Each pass stores a red square, cuts part of it with a modified press and drags it away, then
// ends the floating state in one of two ways. Either way exactly one undo step is added, and undo
// brings the red back.
TEST_F(ToolsTest, ACutAndMoveCanBeUndoneHoweverItsFloatingPixelsEnd) {
  struct Ending {
    const char* name;
    std::function<void()> end;
  };
  const Ending endings[] = {
      {"Escape", [&] { key(Qt::Key_Escape); }},
      {"a press elsewhere", [&] { stroke({{150, 90}}); }},
  };
  const int cut = kCommandKey | kShiftKey;
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    fillRect(20, 20, 40, 40, {255, 255, 0, 0});
    canvas->takeSnapshot();
    waitIdle();
    // Read only after the writer is idle, so the later count covers nothing but the cut.
    const int before = canvas->undoIndex();
    canvas->mTool = ShapeSelection;
    select({20, 20, 20, 20});
    press(30, 30, cut);
    ASSERT_TRUE(canvas->mSelectionImage);
    EXPECT_EQ(argb(30, 30)[0], 0) << "the source is cut";
    dragTo(100, 60, cut);
    release(100, 60, cut);
    e.end();
    EXPECT_FALSE(canvas->mSelectionImage) << "the floating pixels are dropped unseen";
    EXPECT_EQ(argb(30, 30)[0], 0);
    waitIdle();
    EXPECT_EQ(canvas->undoIndex(), before + 1);

    canvas->undo();
    const auto restored = argb(30, 30);
    // Alpha must match exactly; red and green get some room because snapshots are not lossless.
    EXPECT_EQ(restored[0], 255);
    EXPECT_GT(restored[1], 200);
    EXPECT_LT(restored[2], 60);
  }
}

}  // namespace
}  // namespace vt
