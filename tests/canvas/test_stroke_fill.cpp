// The Edit menu's stroke, fill and smart fill commands: where the band and the
// fill land, how a half-transparent colour blends, what smart fill prepares,
// and the beeps without a selection or while a smart fill runs.
#include <algorithm>
#include <QPushButton>
#include <cstring>
#include <functional>
#include <vector>

#include "canvas/SelectionFixture.h"
#include "smartfill/VTSmartFill.h"

namespace vt {
namespace {

using test::argbWord;
using test::SelectionTest;

class StrokeFillTest : public SelectionTest {
 protected:
  // A w x h image of one opaque A,R,G,B colour, its first snapshot written.
  void makePlainImage(int w, int h, uint32_t word) {
    ASSERT_TRUE(canvas->newImageWithSize({double(w), double(h)}));
    const BitmapView v = canvas->bitmap()->view();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.setWord(x, y, word);
    settle();
  }
  std::vector<uint8_t> bytes() const {
    const Bitmap* b = canvas->bitmap();
    return {b->data(), b->data() + b->byteCount()};
  }
};

const uint32_t kWhite = argbWord(255, 255, 255, 255);
const uint32_t kRed = argbWord(255, 255, 0, 0);

TEST_F(StrokeFillTest, StrokeDrawsABandCentredOnTheOutline) {
  makePlainImage(200, 200, kWhite);
  select(Path::rect({50, 50, 100, 100}));
  canvas->mSize = 20;
  canvas->mColor = {1, 0, 0, 1};
  const int snapshots = canvas->undoIndex();
  canvas->stroke();

  // Across the middle row and down the middle column: 10 px outside to 10 px
  // inside each edge, nothing beyond.
  for (int i = 0; i < 200; ++i) {
    const bool inBand = (i >= 40 && i < 60) || (i >= 140 && i < 160);
    SCOPED_TRACE(i);
    EXPECT_EQ(word(i, 100), inBand ? kRed : kWhite);
    EXPECT_EQ(word(100, i), inBand ? kRed : kWhite);
  }
  EXPECT_EQ(word(40, 40), kRed);  // mitred corners are square
  settle();
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);
  // The outline keeps its ants' dash, not the band's width.
  EXPECT_EQ(canvas->mSelectionPath->dashPattern().size(), 2u);
  EXPECT_LT(canvas->mSelectionPath->lineWidth(), 20);
}

TEST_F(StrokeFillTest, FillLeavesTheOverlapOfTwoOutlinesUnfilled) {
  makePlainImage(100, 100, kWhite);
  Path twoSquares = Path::rect({10, 10, 40, 40});
  twoSquares.appendRect({30, 30, 40, 40});
  select(twoSquares);
  canvas->mColor = {0, 0, 1, 1};
  canvas->fill();

  const uint32_t blue = argbWord(255, 0, 0, 255);
  EXPECT_EQ(word(15, 15), blue);
  EXPECT_EQ(word(65, 65), blue);
  EXPECT_EQ(word(40, 40), kWhite);  // covered twice: a hole
  EXPECT_EQ(word(5, 5), kWhite);
  EXPECT_EQ(canvas->mSelectionPath->windingRule(), WindingRule::EvenOdd);
}

TEST_F(StrokeFillTest, FillBlendsAHalfTransparentColourWithThePixelsBelow) {
  makePlainImage(20, 20, kWhite);
  select(Path::rect({0, 0, 10, 20}));
  canvas->mColor = {1, 0, 0, 0.5};
  canvas->fill();
  const uint8_t* p = px(5, 5);
  EXPECT_EQ(p[0], 255);  // still opaque: blended, not replaced
  EXPECT_EQ(p[1], 255);
  EXPECT_NEAR(p[2], 128, 1);
  EXPECT_NEAR(p[3], 128, 1);
  EXPECT_EQ(word(15, 5), kWhite);
}

// The window makes its own fill mask when Run is pressed, so handing the
// image over changes neither a pixel nor the selection mask's meaning.
TEST_F(StrokeFillTest, SmartFillChangesNoPixelAndLeavesTheMaskAlone) {
  makeImage(40, 30);
  select(Path::rect({10, 5, 12, 8}));
  canvas->rebuildSelectionMask(&*canvas->mSelectionPath);
  const std::vector<uint8_t> before = bytes();
  const uint8_t* mask = canvas->mSelectionMaskData.get();
  const std::vector<uint8_t> maskBefore(mask, mask + 40 * 30);
  const int snapshots = canvas->undoIndex();
  canvas->smartFill();

  EXPECT_EQ(bytes(), before);
  settle();
  EXPECT_EQ(canvas->undoIndex(), snapshots);
  EXPECT_TRUE(std::equal(maskBefore.begin(), maskBefore.end(), canvas->mSelectionMaskData.get()));
  VTSmartFill& window = VTSmartFill::sharedSmartFill();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.mRunButton->isEnabled());
  EXPECT_FALSE(window.mCancelButton->isEnabled());
  window.closeMe();
  EXPECT_FALSE(window.isVisible());
}

using Command = void (VTCanvas::*)();

TEST_F(StrokeFillTest, EachCommandOnlyBeepsWithoutASelectionOrWhileASmartFillRuns) {
  struct Case {
    const char* name;
    Command command;
  };
  const Case cases[] = {{"stroke", &VTCanvas::stroke}, {"fill", &VTCanvas::fill}, {"smartFill", &VTCanvas::smartFill}};
  makeImage(30, 30);
  const std::vector<uint8_t> before = bytes();
  const int snapshots = canvas->undoIndex();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas->mSelectionPath.reset();
    const int beeps = ui.beeps;
    std::invoke(c.command, *canvas);
    EXPECT_EQ(ui.beeps, beeps + 1);

    select(Path::rect({5, 5, 10, 10}));
    canvas->mSmartFillRunning = true;
    std::invoke(c.command, *canvas);
    canvas->mSmartFillRunning = false;
    EXPECT_EQ(ui.beeps, beeps + 2);
    EXPECT_EQ(bytes(), before);
  }
  settle();
  EXPECT_EQ(canvas->undoIndex(), snapshots);
}

}  // namespace
}  // namespace vt
