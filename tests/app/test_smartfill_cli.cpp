// `vantelo smartfill INPUT MASK OUTPUT`: the real binary fills the mask's
// dark pixels without a display, the seed makes the result the engine's own
// for that seed, and bad input ends with a message, a non-zero status and no
// output file.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstring>
#include <optional>

#include "platform/codecs/Codecs.h"
#include "smartfill/VTSmartFill.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

test::BinaryRun vantelo(const QStringList& args) { return test::runVantelo(QStringList{"smartfill"} + args); }

class SmartFillCommandLine : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }

  // An opaque picture: stripes of two greys growing lighter to the right
  // (so that the light is matched), a red square at (30, 20) to remove.
  void writeInput(int w = 80, int h = 60) {
    QImage picture(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int grey = ((x / 3) % 2 ? 60 : 130) + x;
        picture.setPixelColor(x, y, QColor(grey, grey, grey));
      }
    QPainter(&picture).fillRect(30, 20, 10, 10, Qt::red);
    ASSERT_TRUE(picture.save(path("in.png")));
  }
  // White with a black rectangle: the part to fill.
  void writeMask(const QRect& dark, int w = 80, int h = 60) {
    QImage mask(w, h, QImage::Format_RGB32);
    mask.fill(Qt::white);
    QPainter(&mask).fillRect(dark, Qt::black);
    ASSERT_TRUE(mask.save(path("mask.png")));
  }

  QTemporaryDir dir;
};

// With the refinements on, with both turned off by their switches, and with
// three seeds at once.
TEST_F(SmartFillCommandLine, FillsTheDarkPixelsAsTheEngineDoesForTheSeed) {
  writeInput();
  writeMask({28, 18, 14, 14});
  struct Case {
    QStringList switches;
    bool refinements;
    int seeds = 1;
  };
  const Case cases[] = {
      {{}, true}, {{"--no-coarse-pass", "--no-light-matching"}, false}, {{"--seeds", "3"}, true, 3}};
  // The same jobs in this process, with the same seed and every core, are
  // the references. They run before the binary is started: the sanitizer's
  // view of this process's locks does not survive the way Qt starts a child
  // process.
  std::vector<std::unique_ptr<Bitmap>> references;
  for (const Case& c : cases) {
    auto in = codecs::decodeFile(path("in.png").toStdString());
    ASSERT_TRUE(in.ok());
    std::vector<uint8_t> mask(80 * 60, 0);
    for (int y = 18; y < 32; ++y)
      for (int x = 28; x < 42; ++x) mask[y * 80 + x] = 255;
    auto job = SmartFillJob::prepare(in.bitmap->view(), mask.data(), {28, 18, 14, 14},
                                     {80, false, 5u, 0, c.refinements, c.refinements, c.seeds});
    ASSERT_TRUE(job);
    ASSERT_EQ(job->run({}), SynthesisResult::Filled);
    job->apply(in.bitmap->view());
    references.push_back(std::move(in.bitmap));
  }
  ASSERT_NE(std::memcmp(references[0]->data(), references[1]->data(), references[0]->byteCount()), 0)
      << "the refinements change nothing here: the switches would go untested";
  ASSERT_NE(std::memcmp(references[0]->data(), references[2]->data(), references[0]->byteCount()), 0)
      << "the first seed is the best here: --seeds would go untested";

  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].switches.join(" ").toStdString());
    const test::BinaryRun run = vantelo(QStringList{path("in.png"), path("mask.png"), path("out.png"), "--seed", "5",
                                                    "--radius", "80", "--threads", "3"} +
                                        cases[k].switches);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("100%"));  // progress on stderr

    auto out = codecs::decodeFile(path("out.png").toStdString());
    ASSERT_TRUE(out.ok()) << out.error;
    for (int y = 18; y < 32; ++y)
      for (int x = 28; x < 42; ++x) ASSERT_NE(out.bitmap->pixel(x, y)[2], 0) << x << "," << y;  // no red left
    for (int y = 0; y < 60; ++y)
      ASSERT_EQ(std::memcmp(references[k]->row(y), out.bitmap->row(y), 80 * 4), 0) << "row " << y;
  }
}

TEST_F(SmartFillCommandLine, FasterWritesTheKindOfTheExtension) {
  writeInput();
  writeMask({28, 18, 14, 14});
  const test::BinaryRun run = vantelo({path("in.png"), path("mask.png"), path("out.tif"), "--faster"});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  auto out = codecs::decodeFile(path("out.tif").toStdString());  // exactly the name given
  ASSERT_TRUE(out.ok()) << out.error;
  EXPECT_EQ(out.kind, codecs::FileKind::Tiff);
  EXPECT_NE(out.bitmap->pixel(34, 24)[2], 0);  // the square's middle is no longer red
}

TEST_F(SmartFillCommandLine, BadInputEndsWithAMessageAndNoOutput) {
  writeInput();
  struct Case {
    const char* name;
    std::optional<QRect> dark;  // the mask's black part; none: no mask file
    QSize maskSize;
    QStringList args;  // after INPUT MASK OUTPUT
    const char* message;
    QString input = "in.png";
  };
  const QRect square(28, 18, 14, 14);
  const std::vector<Case> cases = {
      {"missing input", square, {80, 60}, {}, "nothing.png", "nothing.png"},
      {"missing mask", std::nullopt, {80, 60}, {}, "mask.png"},
      {"mask of another size", square, {40, 60}, {}, "same size"},
      {"empty mask", QRect(), {80, 60}, {}, "marks nothing to fill"},
      {"nothing to copy from", QRect(0, 0, 80, 60), {80, 60}, {}, "nothing to fill from"},
      {"negative radius", square, {80, 60}, {"--radius", "-5"}, "--radius"},
      {"seed that is not a number", square, {80, 60}, {"--seed", "x"}, "--seed"},
      {"no threads", square, {80, 60}, {"--threads", "0"}, "--threads"},
      {"too many seeds", square, {80, 60}, {"--seeds", "9"}, "--seeds needs a whole number from 1 to 8"},
      {"unknown option", square, {80, 60}, {"--fast"}, "--fast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(path("mask.png"));
    if (c.dark) writeMask(*c.dark, c.maskSize.width(), c.maskSize.height());
    const test::BinaryRun run = vantelo(QStringList{path(c.input), path("mask.png"), path("out.png")} + c.args);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.png")));
  }
  EXPECT_NE(vantelo({path("in.png"), path("mask.png")}).status, 0);  // OUTPUT missing
  EXPECT_NE(vantelo({path("in.png"), path("mask.png"), path("out.bmp")}).status, 0);
}

}  // namespace
}  // namespace vt
