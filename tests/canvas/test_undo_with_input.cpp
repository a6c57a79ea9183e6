// The undo history and the mouse together: strokes and releases while
// snapshots are being written, a snapshot that cannot be written, and a
// change made before the opened picture's first snapshot.
#include <QDir>
#include <QImage>
#include <cerrno>
#include <cstring>

#include "canvas/test_tools_support.h"

namespace vt {
namespace {

class UndoWithInputTest : public test::ToolsTest {
 protected:
  // A picture whose snapshot takes a good while to write: white at the top,
  // where the strokes go, and fine detail below for the encoder to chew on.
  void makeLargePicture() {
    constexpr int w = 3000, h = 2000;
    ASSERT_TRUE(canvas->newImageWithSize({double(w), double(h)}));
    Bitmap& bitmap = *canvas->bitmap();
    for (int y = 0; y < h; ++y) {
      uint8_t* p = bitmap.row(y);
      for (int x = 0; x < w; ++x, p += 4) {
        const bool detail = y >= 500;
        p[0] = 255;
        p[1] = detail ? uint8_t(x * 7 + y * 3) : 255;
        p[2] = detail ? uint8_t(x * y) : 255;
        p[3] = detail ? uint8_t(y * 5 - x) : 255;
      }
    }
    recordPicture();
  }
  void recordPicture() {
    canvas->takeSnapshot();
    waitIdle();
  }
  // A brush stroke along a row, each point waited for as a resting pointer would allow.
  void brushStroke(int x0, int x1, int y) {
    press(x0, y);
    ASSERT_TRUE(waitFor([&] { return canvas->_ptIndex.load() >= 1; }));
    dragTo(x1, y);
    ASSERT_TRUE(waitFor([&] { return canvas->_ptIndex.load() >= 2; }));
    release(x1, y);
  }
  // Darker than the white it started as.
  bool painted(int x, int y) const {
    const auto p = argb(x, y);
    return p[1] + p[2] + p[3] < 3 * 200;
  }
};

TEST_F(UndoWithInputTest, AQuickSecondStrokeDuringAWriteReachesThePictureAndTheHistory) {
  makeLargePicture();
  const int before = canvas->undoIndex();
  canvas->mTool = Brush;
  canvas->mColor = {1, 0, 0, 1};
  canvas->snapshotStore()->pauseWriter();  // the first stroke's snapshot stays in writing
  brushStroke(100, 200, 100);
  ASSERT_TRUE(waitFor([&] { return !canvas->brushStrokeRendering(); }));
  ASSERT_TRUE(canvas->undoThreadRunning()) << "the first stroke's snapshot is being written";
  brushStroke(100, 200, 300);
  canvas->snapshotStore()->resumeWriter();
  EXPECT_EQ(ui.beeps, 0);
  waitIdle();
  EXPECT_TRUE(painted(150, 100));
  EXPECT_TRUE(painted(150, 300));
  EXPECT_EQ(canvas->undoIndex(), before + 2);

  canvas->undo();
  EXPECT_TRUE(painted(150, 100));
  EXPECT_FALSE(painted(150, 300));
  canvas->undo();
  EXPECT_FALSE(painted(150, 100));
  EXPECT_EQ(canvas->undoRedoIndex(), before);
}

// A write starts while the button is down (as the snapshot of a stroke that
// just ended would); the drag and the release still paint and are recorded.
TEST_F(UndoWithInputTest, APencilStrokeReleasedDuringAWriteLandsInThePictureAndTheHistory) {
  makeLargePicture();
  canvas->mTool = Pencil;
  press(100, 100);
  dragTo(200, 100);
  canvas->snapshotStore()->pauseWriter();
  canvas->takeSnapshot();
  const int before = canvas->undoIndex();
  ASSERT_TRUE(canvas->undoThreadRunning());
  dragTo(300, 100);
  canvas->snapshotStore()->resumeWriter();
  release(300, 100);
  EXPECT_EQ(ui.beeps, 0);
  EXPECT_FALSE(canvas->mIsMouseDown);
  EXPECT_TRUE(painted(250, 100));
  waitIdle();
  EXPECT_EQ(canvas->undoIndex(), before + 1);
  canvas->undo();
  EXPECT_FALSE(painted(250, 100));
}

// The snapshot after stroke B cannot be written (a directory stands where its
// index file is written first), nor the one after C: the user is told once, and undo
// goes back to the picture after A and then before it.
TEST_F(UndoWithInputTest, AfterAFailedWriteTheUserIsToldOnceAndUndoReachesEveryOlderStep) {
  recordPicture();
  const int first = canvas->undoIndex();
  canvas->mTool = Pencil;
  stroke({{10, 20}, {150, 20}});
  waitIdle();
  const std::string blocked = canvas->snapshotStore()->indexPath(first + 2) + ".part";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(blocked) + "/blocker"));
  stroke({{10, 50}, {150, 50}});
  waitIdle();
  stroke({{10, 80}, {150, 80}});
  waitIdle();

  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_EQ(ui.alerts[0].title, "The last change cannot be undone.");
  EXPECT_TRUE(ui.alerts[0].message.contains(std::strerror(EISDIR))) << ui.alerts[0].message.toStdString();
  EXPECT_EQ(canvas->undoIndex(), first + 1);
  EXPECT_EQ(canvas->undoRedoIndex(), first + 1);
  EXPECT_TRUE(canvas->canUndo());

  canvas->undo();
  EXPECT_TRUE(painted(80, 20));
  EXPECT_FALSE(painted(80, 50));
  EXPECT_FALSE(painted(80, 80));
  canvas->undo();
  EXPECT_FALSE(painted(80, 20));
  EXPECT_EQ(canvas->undoRedoIndex(), first);
  EXPECT_EQ(ui.beeps, 0);
}

// A fill made at once after opening, before the opened picture's timed
// snapshot: the picture as opened is still the step before the fill.
TEST_F(UndoWithInputTest, AChangeMadeRightAfterOpeningKeepsTheOpenedPictureInTheHistory) {
  const QString path = home.path() + "/blue.png";
  QImage blue(40, 30, QImage::Format_ARGB32);
  blue.fill(Qt::blue);
  ASSERT_TRUE(blue.save(path));
  ASSERT_TRUE(canvas->setImagePath(path));
  canvas->mTool = FloodFill;
  canvas->mColor = {1, 0, 0, 1};
  stroke({{5, 5}});
  waitFor([] { return false; }, 400);  // the timer has fired meanwhile
  waitIdle();
  EXPECT_EQ(canvas->undoIndex(), 1);
  EXPECT_GT(argb(5, 5)[1], 200);
  canvas->undo();
  EXPECT_LT(argb(5, 5)[1], 40);
  EXPECT_GT(argb(5, 5)[3], 200) << "blue, as opened";
}

}  // namespace
}  // namespace vt
