// Undo and redo give back exactly the bytes before and after each command,
// on a picture whose size is no multiple of the undo tiles and whose flat
// shapes and half-transparent edges would show any loss.
#include <functional>
#include <vector>

#include "CanvasFixture.h"

namespace vt::test {
namespace {

// Holds the size next to the bytes because a 517 x 389 picture and its 389 x 517 rotation have
// equally many bytes; the defaulted comparison checks both.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Shot&) const = default;
};

class UndoExactTest : public CanvasTest {
 protected:
  Shot shot() const {
    const Bitmap& b = *canvas->bitmap();
    Shot s{b.width(), b.height(), {}};
    // Copies 4 * width bytes row by row, so the comparison covers pixels only, whatever the
    // distance between rows.
    for (int y = 0; y < b.height(); ++y) s.pixels.insert(s.pixels.end(), b.row(y), b.row(y) + 4 * b.width());
    return s;
  }
  void makePicture() {
    ASSERT_TRUE(canvas->newImageWithSize({517, 389}));
    Bitmap& b = *canvas->bitmap();
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x) {
        uint8_t* p = b.pixel(x, y);
        const bool disc = (x - 300) * (x - 300) + (y - 200) * (y - 200) < 90 * 90;
        // The ramp peaks at 39 * 6 = 234, so it fits a byte. Each colour below is at most the
        // alpha, as premultiplied pixels require: x = 20 gives alpha 120, and 90 in the second
        // byte outside the disc.
        const uint8_t a = x < 40 ? uint8_t(x * 6) : 255;  // a transparent ramp at the left
        p[0] = a;
        p[1] = disc ? a : uint8_t(a * 3 / 4);
        p[2] = x > 260 && x < 270 ? a : 0;
        p[3] = y % 37 < 18 ? uint8_t(a / 2) : 0;
      }
    // The pixels were written straight into the bitmap, so this snapshot is what gives undo the
    // finished picture to return to.
    canvas->takeSnapshot();
    idle();
  }
  void select(RectF r) {
    canvas->mSelectionPath = Path::rect(r);
    canvas->rebuildSelectionMask(&*canvas->mSelectionPath);
  }
  void idle() { ASSERT_TRUE(waitFor([&] { return !canvas->undoThreadRunning(); })); }
  RecordingUi ui;
};

TEST_F(UndoExactTest, UndoThenRedoGivesTheSameBytesForEveryCommand) {
  const struct {
    const char* name;
    std::function<void()> run;
  } commands[] = {
      {"fill", [this] { select({250, 30, 200, 300}), canvas->fill(); }},
      {"stroke", [this] { select({20, 20, 480, 350}), canvas->stroke(); }},
      {"delete", [this] { select({255, 250, 10, 10}), canvas->deleteSelection(); }},
      {"rotate right", [this] { canvas->rotateCW(); }},
      {"rotate left", [this] { canvas->rotateCCW(); }},
      {"flip horizontal", [this] { canvas->flipH(); }},
      {"flip vertical", [this] { canvas->flipV(); }},
      {"crop", [this] { select({13, 7, 300, 301}), canvas->cropToSelection(); }},
      {"resize", [this] { canvas->setImageSize({700, 300}, true); }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    // A fresh picture for each command, since rotating, cropping and resizing change the size.
    makePicture();
    const Shot before = shot();
    c.run();
    idle();
    const Shot after = shot();
    // Without this check, a command that did nothing would pass both comparisons below.
    ASSERT_NE(after, before) << "the command changed nothing";
    canvas->undo();
    EXPECT_EQ(shot(), before);
    canvas->redo();
    EXPECT_EQ(shot(), after);
    EXPECT_EQ(ui.beeps, 0);
  }
}

}  // namespace
}  // namespace vt::test
