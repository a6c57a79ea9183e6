// The real binary on the command line: help, version, and exporting without
// a window; errors go to stderr with a non-zero status and no output file.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

test::BinaryRun vantelo(const QStringList& args) { return test::runVantelo(args); }

TEST(CommandLine, HelpAndVersion) {
  const test::BinaryRun help = vantelo({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.contains("--export"));
  const test::BinaryRun version = vantelo({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.startsWith("Vantelo "));
  EXPECT_NE(vantelo({"--no-such-option"}).status, 0);
}

TEST(CommandLine, ExportConvertsByTheOutputsExtension) {
  QTemporaryDir dir;
  QImage picture(30, 20, QImage::Format_ARGB32);
  picture.fill(QColor(0, 0, 255, 255));
  picture.setPixelColor(0, 0, QColor(0, 0, 0, 0));
  ASSERT_TRUE(picture.save(dir.filePath("in.png")));

  const test::BinaryRun tiff = vantelo({dir.filePath("in.png"), "--export", dir.filePath("out.tif")});
  ASSERT_EQ(tiff.status, 0) << tiff.err.toStdString();
  auto decoded = codecs::decodeFile(dir.filePath("out.tiff").toStdString());  // the target-name rule
  ASSERT_TRUE(decoded.ok()) << decoded.error;
  EXPECT_EQ(decoded.bitmap->width(), 30);
  EXPECT_EQ(decoded.bitmap->pixel(0, 0)[0], 0);
  EXPECT_EQ(decoded.bitmap->pixel(5, 5)[3], 255);

  const test::BinaryRun jpeg = vantelo({dir.filePath("in.png"), "--export", dir.filePath("out.jpeg")});
  ASSERT_EQ(jpeg.status, 0) << jpeg.err.toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath("out.jpg")));
}

TEST(CommandLine, ExportErrorsLeaveNoOutput) {
  QTemporaryDir dir;
  const test::BinaryRun missing = vantelo({dir.filePath("nothing.jpg"), "--export", dir.filePath("out.png")});
  EXPECT_NE(missing.status, 0);
  EXPECT_TRUE(missing.err.contains("nothing.jpg"));
  EXPECT_FALSE(QFile::exists(dir.filePath("out.png")));

  QFile junk(dir.filePath("junk.png"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture at all");
  junk.close();
  const test::BinaryRun damaged = vantelo({dir.filePath("junk.png"), "--export", dir.filePath("out.png")});
  EXPECT_NE(damaged.status, 0);
  EXPECT_FALSE(QFile::exists(dir.filePath("out.png")));

  const test::BinaryRun unknownKind = vantelo({dir.filePath("junk.png"), "--export", dir.filePath("out.bmp")});
  EXPECT_NE(unknownKind.status, 0);
}

}  // namespace
}  // namespace vt
