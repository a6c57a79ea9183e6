// The real binary on the command line: help, version, and exporting without
// a window; errors go to stderr with a non-zero status and no output file.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/codecs/Codecs.h"

namespace vt {
namespace {

struct ProcessResult {
  int status = -1;
  QString out, err;
};

ProcessResult vantelo(const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");  // no display is needed
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  p.setProcessEnvironment(env);
  p.start(QString(VT_BINARY_DIR) + "/src/vantelo", args);
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(CommandLine, HelpAndVersion) {
  const ProcessResult help = vantelo({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.contains("--export"));
  const ProcessResult version = vantelo({"--version"});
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

  const ProcessResult tiff = vantelo({dir.filePath("in.png"), "--export", dir.filePath("out.tif")});
  ASSERT_EQ(tiff.status, 0) << tiff.err.toStdString();
  auto decoded = codecs::decodeFile(dir.filePath("out.tiff").toStdString());  // the target-name rule
  ASSERT_TRUE(decoded.ok()) << decoded.error;
  EXPECT_EQ(decoded.bitmap->width(), 30);
  EXPECT_EQ(decoded.bitmap->pixel(0, 0)[0], 0);
  EXPECT_EQ(decoded.bitmap->pixel(5, 5)[3], 255);

  const ProcessResult jpeg = vantelo({dir.filePath("in.png"), "--export", dir.filePath("out.jpeg")});
  ASSERT_EQ(jpeg.status, 0) << jpeg.err.toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath("out.jpg")));
}

TEST(CommandLine, ExportErrorsLeaveNoOutput) {
  QTemporaryDir dir;
  const ProcessResult missing = vantelo({dir.filePath("nothing.jpg"), "--export", dir.filePath("out.png")});
  EXPECT_NE(missing.status, 0);
  EXPECT_TRUE(missing.err.contains("nothing.jpg"));
  EXPECT_FALSE(QFile::exists(dir.filePath("out.png")));

  QFile junk(dir.filePath("junk.png"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture at all");
  junk.close();
  const ProcessResult damaged = vantelo({dir.filePath("junk.png"), "--export", dir.filePath("out.png")});
  EXPECT_NE(damaged.status, 0);
  EXPECT_FALSE(QFile::exists(dir.filePath("out.png")));

  const ProcessResult unknownKind = vantelo({dir.filePath("junk.png"), "--export", dir.filePath("out.bmp")});
  EXPECT_NE(unknownKind.status, 0);
}

}  // namespace
}  // namespace vt
