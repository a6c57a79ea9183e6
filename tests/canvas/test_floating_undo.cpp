// A floating result is a change of the picture: each way of making one marks
// it unsaved and is one undo step, and each way of ending one keeps the
// history whole.
#include <array>
#include <cstring>
#include <functional>

#include <QSignalSpy>

#include "canvas/test_tools_support.h"
#include "document/Document.h"
#include "platform/codecs/Codecs.h"
#include "selection/Clipboard.h"

namespace vt {
namespace {

using test::ToolsTest;

TEST_F(ToolsTest, ACutAndMoveCanBeUndoneHoweverItsFloatingPixelsEnd) {
  struct Ending {
    const char* name;
    std::function<void()> end;
    const char* step;
    bool placed;  // the floating pixels land where they were moved
  };
  const Ending endings[] = {
      {"Escape", [&] { key(Qt::Key_Escape); }, "Remove Floating", false},
      {"a press elsewhere", [&] { stroke({{150, 90}}); }, "Anchor", true},
  };
  const int cut = kCommandKey | kShiftKey;
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    fillRect(20, 20, 40, 40, {255, 255, 0, 0});
    canvas->takeSnapshot();
    waitIdle();
    const int before = canvas->undoIndex();
    canvas->mTool = ShapeSelection;
    select({20, 20, 20, 20});
    press(30, 30, cut);
    ASSERT_TRUE(canvas->mSelectionImage);
    EXPECT_EQ(argb(30, 30)[0], 0) << "the source is cut";
    dragTo(100, 60, cut);
    release(100, 60, cut);
    e.end();
    EXPECT_FALSE(canvas->mSelectionImage);
    EXPECT_EQ(argb(30, 30)[0], 0);
    EXPECT_EQ(argb(100, 60)[2], e.placed ? 0 : 255);
    waitIdle();
    EXPECT_EQ(canvas->undoIndex(), before + 2);
    EXPECT_EQ(canvas->document().stepNames().mid(before + 1), QStringList({"Cut and Move", e.step}));

    canvas->undo();
    const auto restored = argb(30, 30);
    EXPECT_EQ(restored[0], 255);
    EXPECT_GT(restored[1], 200);
    EXPECT_LT(restored[2], 60);
    canvas->undo();  // back before the cut: the same picture
    EXPECT_EQ(argb(30, 30)[0], 255);
    EXPECT_EQ(argb(100, 60)[1], 255);  // white, where nothing was placed
    canvas->selectNone();
  }
}

// Every route that makes a floating image: unsaved, one named step, and one
// Undo takes it away again with the picture as it was.
TEST_F(ToolsTest, EachFloatingRouteMarksUnsavedAndIsUndoneInOneStep) {
  struct Route {
    const char* step;
    std::function<void()> make;
  };
  const Route routes[] = {
      {"Float", [&] { canvas->floatSelection(); }},
      {"Copy and Move", [&] { stroke({{30, 30}, {60, 50}}, kCommandKey); }},
      {"Cut and Move", [&] { stroke({{30, 30}, {60, 50}}, kCommandKey | kShiftKey); }},
      {"Paste", [&] { canvas->paste(); }},
      {"Paste Into", [&] { canvas->pasteInto(); }},
      {"Adjust Colours", [&] { canvas->adjust(); canvas->applyAdjustments(); }},
      {"Transform", [&] {
         canvas->transform();
         canvas->transform_set({2.0, 0});
         canvas->applyTransform();
       }},
  };
  fillRect(20, 20, 40, 40, {255, 255, 0, 0});
  canvas->takeSnapshot();
  {
    auto red = Bitmap::create(8, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) std::memcpy(red->pixel(x, y), std::array<uint8_t, 4>{255, 0, 0, 255}.data(), 4);
    ASSERT_TRUE(clipboard::putPicture(std::move(red)));
  }
  const QString file = home.path() + "/floats.png";
  for (const Route& route : routes) {
    SCOPED_TRACE(route.step);
    ASSERT_TRUE(canvas->saveImageAsPNG(file));
    waitIdle();
    ASSERT_FALSE(canvas->hasUnsavedChanges());
    const int before = canvas->undoRedoIndex();
    canvas->mTool = ShapeSelection;
    select({20, 20, 20, 20});
    route.make();
    waitIdle();
    ASSERT_TRUE(canvas->mSelectionImage);
    EXPECT_TRUE(canvas->hasUnsavedChanges());
    EXPECT_EQ(canvas->document().stepNames().mid(before + 1), QStringList({route.step}));
    canvas->undo();
    waitIdle();
    EXPECT_FALSE(canvas->mSelectionImage);
    EXPECT_FALSE(canvas->hasUnsavedChanges());
    EXPECT_EQ(argb(30, 30)[0], 255);
    canvas->selectNone();
  }
}

// The status bar's "Floating" line follows every way a floating image comes and goes.
TEST_F(ToolsTest, TheFloatingSignalFollowsTheFloatingImage) {
  QSignalSpy floating(canvas, &VTCanvas::floatingChanged);
  select({20, 20, 20, 20});
  canvas->floatSelection();
  ASSERT_EQ(floating.count(), 1);
  EXPECT_TRUE(floating.last().at(0).toBool());
  ASSERT_TRUE(canvas->newImageWithSize({kWidth, kHeight}));  // a new picture: nothing floats
  ASSERT_EQ(floating.count(), 2);
  EXPECT_FALSE(floating.last().at(0).toBool());
}

// Select None and Save place what floats, so the file holds what is shown.
TEST_F(ToolsTest, SelectNoneAndSaveKeepTheFloatingImageInThePicture) {
  fillRect(20, 20, 40, 40, {255, 255, 0, 0});
  canvas->takeSnapshot();
  waitIdle();
  for (const char* ending : {"Select None", "Save"}) {
    SCOPED_TRACE(ending);
    canvas->mTool = ShapeSelection;
    select({20, 20, 20, 20});
    stroke({{30, 30}, {110, 60}}, kCommandKey);  // a copy moved to 100..120, 50..70
    ASSERT_TRUE(canvas->mSelectionImage);
    const QString file = home.path() + "/kept.png";
    if (std::string(ending) == "Select None") {
      canvas->selectNoneAction();
      ASSERT_TRUE(canvas->saveImageAsPNG(file));
    } else {
      ASSERT_TRUE(canvas->saveImageAsPNG(file));
    }
    EXPECT_FALSE(canvas->mSelectionImage);
    EXPECT_FALSE(canvas->hasUnsavedChanges());
    const codecs::DecodeResult saved = codecs::decodeFile(file.toStdString());
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.bitmap->pixel(110, 60)[2], 0) << "the copy is in the file";
    EXPECT_EQ(saved.bitmap->pixel(110, 60)[1], 255);
    fillRect(90, 40, 130, 80, {255, 255, 255, 255});
    canvas->takeSnapshot();
    waitIdle();
  }
}

}  // namespace
}  // namespace vt
