// The document state through real strokes, undo, redo, saves and opening:
// whether the picture has unsaved changes, the title that shows it, and the
// info file the undo folder keeps for recovery after a crash.
#include "document/DocumentInfo.h"
#include "canvas/test_tools_support.h"
#include "platform/codecs/Codecs.h"

namespace vt {
namespace {

class DocumentStateTest : public test::ToolsTest {
 protected:
  void pencilStroke(int y) {
    canvas->mTool = Pencil;
    stroke({{20, y}, {80, y}});
    waitIdle();
  }
  DocumentInfo info() {
    const auto read = DocumentInfo::read(canvas->undoFolder());
    EXPECT_TRUE(read.has_value());
    return read.value_or(DocumentInfo{});
  }
};

TEST_F(DocumentStateTest, ANewPictureIsCleanUntilItsFirstChangeAndTheTitleSaysSo) {
  canvas->setImagePath({});
  EXPECT_FALSE(canvas->hasUnsavedChanges());
  EXPECT_EQ(canvas->documentTitle(), "Untitled \u2014 Vantelo");
  EXPECT_FALSE(info().unsaved);
  pencilStroke(30);
  EXPECT_TRUE(canvas->hasUnsavedChanges());
  EXPECT_EQ(canvas->documentTitle(), "*Untitled \u2014 Vantelo");
  EXPECT_TRUE(info().unsaved);
  EXPECT_EQ(info().picturePath, "");
}

TEST_F(DocumentStateTest, UndoAndRedoBackToTheSavedStateMakeItCleanAgain) {
  const QString file = home.path() + "/photo.png";
  ASSERT_TRUE(canvas->saveImageAsPNG(file));
  ASSERT_TRUE(canvas->setImagePath(file));
  ASSERT_TRUE(waitFor([&] { return canvas->undoRedoIndex() == 0 && !canvas->undoThreadRunning(); }));
  EXPECT_EQ(canvas->documentTitle(), "photo.png \u2014 Vantelo");

  // Each step: what to do, then whether the picture is unsaved.
  struct Step {
    const char* what;
    bool unsaved;
  };
  const std::vector<Step> steps = {
      {"stroke", true},  {"undo", false}, {"redo", true},  {"save", false},
      {"undo", true},    {"redo", false}, {"undo", true},
      // A new change from here replaces the saved state in the history:
      // nothing reachable matches the file any more.
      {"stroke", true},  {"undo", true},  {"redo", true},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string what = steps[i].what;
    if (what == "stroke") pencilStroke(20 + 10 * int(i));
    if (what == "undo") canvas->undo();
    if (what == "redo") canvas->redo();
    if (what == "save") {
      ASSERT_TRUE(canvas->saveImage());
    }
    EXPECT_EQ(canvas->hasUnsavedChanges(), steps[i].unsaved) << "step " << i << " " << what;
    EXPECT_EQ(canvas->documentTitle(), QString(steps[i].unsaved ? "*" : "") + "photo.png \u2014 Vantelo") << i;
    const DocumentInfo stored = info();
    EXPECT_EQ(stored.unsaved, steps[i].unsaved) << "step " << i;
    EXPECT_EQ(stored.position, canvas->undoRedoIndex()) << "step " << i;
    EXPECT_EQ(stored.picturePath, file);
  }
  EXPECT_EQ(ui.beeps, 0);
}

TEST_F(DocumentStateTest, OpeningAndNewClearTheStateAndAFailedSaveKeepsIt) {
  pencilStroke(30);
  ASSERT_TRUE(canvas->hasUnsavedChanges());
  EXPECT_FALSE(canvas->saveImageAsTIFF(home.path() + "/no/such/folder/x.tiff"));
  EXPECT_TRUE(canvas->hasUnsavedChanges());
  EXPECT_TRUE(canvas->imagePath().isEmpty());  // a failed save names no file

  const QString file = home.path() + "/other.png";
  ASSERT_TRUE(codecs::writePng(*canvas->bitmap(), file.toStdString()).ok);
  ASSERT_TRUE(canvas->setImagePath(file));
  EXPECT_FALSE(canvas->hasUnsavedChanges());
  pencilStroke(50);
  ASSERT_TRUE(canvas->newImageWithSize({30, 30}));
  canvas->setImagePath({});
  EXPECT_FALSE(canvas->hasUnsavedChanges());
  EXPECT_EQ(canvas->documentTitle(), "Untitled \u2014 Vantelo");
}

TEST(DocumentInfo, DecodesOnlyWhatItEncodes) {
  const DocumentInfo info{"/a/b\nc \u00e9.jpg", true, 4, 2};
  const auto back = DocumentInfo::decode(info.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->picturePath, info.picturePath);
  EXPECT_TRUE(back->unsaved);
  EXPECT_EQ(back->position, 4);
  EXPECT_EQ(back->savedPosition, 2);
  for (const char* bad : {"", "{", "[]", "{\"picture\":1,\"unsaved\":true,\"position\":1,\"savedPosition\":0}",
                          "{\"picture\":\"x\",\"position\":1,\"savedPosition\":0}"})
    EXPECT_FALSE(DocumentInfo::decode(bad)) << bad;
}

}  // namespace
}  // namespace vt
