// The real binary on the command line: help, version, and exporting without
// a window; errors go to stderr with a non-zero status and no output file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "platform/Settings.h"
#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

// Starts the program as a separate process for each command line and judges it from outside, by
// exit status, printed text and the files it leaves. Those files are then decoded inside the test
// with the codecs library, to compare kinds and pixels. Inputs and outputs lie in a temporary
// folder for each test; the quality test uses a whole temporary home, because a preference saved
// there by the test has to reach the new process.
test::BinaryRun vantelo(const QStringList& args) { return test::runVantelo(args); }

TEST(CommandLine, HelpAndVersion) {
  const test::BinaryRun help = vantelo({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.contains("--export"));
  const test::BinaryRun version = vantelo({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.startsWith("Vantelo "));
  // An unknown option has to end in an error rather than be passed over.
  EXPECT_NE(vantelo({"--no-such-option"}).status, 0);
}

TEST(CommandLine, ExportWritesExactlyTheOutputNamedInItsKindAndSaysSo) {
  QTemporaryDir dir;
  QImage picture(30, 20, QImage::Format_ARGB32);
  picture.fill(QColor(0, 0, 255, 255));
  // One clear pixel in an opaque blue picture, to show whether each kind keeps transparency.
  picture.setPixelColor(0, 0, QColor(0, 0, 0, 0));
  ASSERT_TRUE(picture.save(dir.filePath("in.png")));

  // The kind follows from the extension in either case of letters, and both spellings of TIFF and
  // JPEG are tried.
  const struct {
    const char* output;
    codecs::FileKind kind;
  } cases[] = {{"out.tif", codecs::FileKind::Tiff}, {"out.TIFF", codecs::FileKind::Tiff},
               {"out.jpeg", codecs::FileKind::Jpeg}, {"OUT.JPG", codecs::FileKind::Jpeg},
               {"out.PNG", codecs::FileKind::Png},   {"out.webp", codecs::FileKind::Webp},
               {"out.avif", codecs::FileKind::Avif}, {"out.jxl", codecs::FileKind::Jxl},
               {"out.HEIC", codecs::FileKind::Heif}};
  for (const auto& c : cases) {
    const QString output = dir.filePath(c.output);
    const test::BinaryRun run = vantelo({dir.filePath("in.png"), "--export", output});
    ASSERT_EQ(run.status, 0) << c.output << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("wrote " + output)) << run.err.toStdString();
    auto decoded = codecs::decodeFile(output.toStdString());
    ASSERT_TRUE(decoded.ok()) << c.output << ": " << decoded.error;
    EXPECT_EQ(decoded.kind, c.kind) << c.output;
    EXPECT_EQ(decoded.bitmap->width(), 30);
    // JPEG has no alpha channel, so neither branch checks it.
    if (c.kind == codecs::FileKind::Avif || c.kind == codecs::FileKind::Heif) {
      EXPECT_LE(decoded.bitmap->pixel(0, 0)[0], 16) << c.output;  // lossy alpha, still see-through
    } else if (c.kind != codecs::FileKind::Jpeg) {
      EXPECT_EQ(decoded.bitmap->pixel(0, 0)[0], 0) << c.output;  // the transparency survives
    }
  }
  // Nothing but the input and the files named.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1 + int(std::size(cases)));
}

// The newer kinds read as inputs; JPEG XL is lossless until a quality or
// --lossy asks otherwise, WebP the other way round for opaque pictures.
TEST(CommandLine, ExportReadsTheNewKindsAndChoosesLosslessAsAsked) {
  QTemporaryDir dir;
  QImage picture(64, 48, QImage::Format_RGB32);
  // Colours that change from pixel to pixel, so that lossy compression is bound to alter some of
  // them.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) picture.setPixelColor(x, y, QColor((x * 37) % 256, (y * 53) % 256, (x * y) % 256));
  ASSERT_TRUE(picture.save(dir.filePath("in.png")));
  auto exportTo = [&](const QString& output, QStringList options = {}) {
    const test::BinaryRun run = vantelo(QStringList{dir.filePath("in.png"), "--export", dir.filePath(output)} + options);
    EXPECT_EQ(run.status, 0) << output.toStdString() << ": " << run.err.toStdString();
    return QFileInfo(dir.filePath(output)).size();
  };
  exportTo("a.jxl");
  exportTo("b.jxl", {"--quality", "50"});
  exportTo("a.webp");
  exportTo("b.webp", {"--lossless"});
  exportTo("c.jxl", {"--lossy"});
  const auto original = codecs::decodeFile(dir.filePath("in.png").toStdString());
  // What each command line above should have given: a.jxl and a.webp show the defaults, the others
  // the effect of an option.
  const struct {
    const char* input;
    bool lossless;
  } cases[] = {{"a.jxl", true}, {"b.jxl", false}, {"c.jxl", false}, {"a.webp", false}, {"b.webp", true}};
  for (const auto& c : cases) {
    // Each file is turned back into a PNG, which is lossless, so any difference from the original
    // arose in the first export.
    const QString back = dir.filePath(QString(c.input) + ".png");
    const test::BinaryRun run = vantelo({dir.filePath(c.input), "--export", back});
    ASSERT_EQ(run.status, 0) << c.input << ": " << run.err.toStdString();
    const auto decoded = codecs::decodeFile(back.toStdString());
    ASSERT_TRUE(decoded.ok()) << c.input;
    bool same = true;
    // Compares 4 * 64 = 256 bytes a row, the pixels alone, as a row in memory may be longer than
    // that.
    for (int y = 0; y < 48; ++y) same = same && std::memcmp(decoded.bitmap->row(y), original.bitmap->row(y), 4 * 64) == 0;
    // Works both ways: a lossy file that came back identical would mean that its option or default
    // had no effect.
    EXPECT_EQ(same, c.lossless) << c.input;
  }
  EXPECT_NE(vantelo({dir.filePath("in.png"), "--lossless"}).status, 0);  // only with --export
}

TEST(CommandLine, ExportQualityIsTheOptionsOrThePreference) {
  test::ScopedHome home;  // the preference file of a user of our own
  QImage picture(64, 64, QImage::Format_RGB32);
  // qRgb keeps the low eight bits of each value, so the sums may pass 255: at x = y = 63 the first
  // is 3024, stored as 208.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x * 37 + y * 11, x * y, (x ^ y) * 8));
  const QString in = home.path() + "/in.png";
  ASSERT_TRUE(picture.save(in));
  // File size stands in for quality here: the same picture at the same quality gives the same
  // number of bytes.
  auto exportedSize = [&](const QString& name, const QStringList& options) {
    const test::BinaryRun run = vantelo(QStringList{in, "--export", home.path() + "/" + name} + options);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    return QFileInfo(home.path() + "/" + name).size();
  };
  const qint64 best = exportedSize("best.jpg", {"--quality", "100"});
  const qint64 worst = exportedSize("worst.jpg", {"--quality", "1"});
  EXPECT_GT(best, worst * 2);
  // Saved by the test's own process and read by the next one started, through the home they share.
  settings::setJpegQuality(100);
  // An export without the option must match quality 100 to the byte, which a different default
  // would not.
  EXPECT_EQ(exportedSize("preferred.jpg", {}), best);

  // Zero is below the range, "high" is no number, the third has no value, and the last gives a
  // quality without an export. Each must end with status 2 and name the option.
  for (const QStringList& bad : {QStringList{in, "--export", home.path() + "/x.jpg", "--quality", "0"},
                                 QStringList{in, "--export", home.path() + "/x.jpg", "--quality", "high"},
                                 QStringList{in, "--export", home.path() + "/x.jpg", "--quality"},
                                 QStringList{in, "--quality", "50"}}) {
    const test::BinaryRun run = vantelo(bad);
    EXPECT_EQ(run.status, 2) << bad.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains("--quality")) << run.err.toStdString();
  }
  // Checked once after the loop, as the three commands that export all name this file.
  EXPECT_FALSE(QFile::exists(home.path() + "/x.jpg"));
}

TEST(CommandLine, ExportErrorsLeaveNoOutput) {
  QTemporaryDir dir;
  const test::BinaryRun missing = vantelo({dir.filePath("nothing.jpg"), "--export", dir.filePath("out.png")});
  EXPECT_NE(missing.status, 0);
  // The message has to name the input, so the user can tell which file was not found.
  EXPECT_TRUE(missing.err.contains("nothing.jpg"));
  EXPECT_FALSE(QFile::exists(dir.filePath("out.png")));

  QFile junk(dir.filePath("junk.png"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture at all");
  // Closing writes out the buffered text before the other process reads the file.
  junk.close();
  const test::BinaryRun damaged = vantelo({dir.filePath("junk.png"), "--export", dir.filePath("out.png")});
  EXPECT_NE(damaged.status, 0);
  // The output name is new, so even an empty file here would mean it was created before the input
  // had been decoded.
  EXPECT_FALSE(QFile::exists(dir.filePath("out.png")));

  const test::BinaryRun unknownKind = vantelo({dir.filePath("junk.png"), "--export", dir.filePath("out.bmp")});
  EXPECT_NE(unknownKind.status, 0);
}

}  // namespace
}  // namespace vt
