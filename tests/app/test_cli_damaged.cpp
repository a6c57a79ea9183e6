// `--export` of a damaged photo: refused with a message that says it is
// damaged and a non-zero status, unless --allow-damaged asks for the part
// that can be read.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

TEST(CommandLineDamaged, ExportRefusesADamagedPhotoUnlessAllowed) {
  QTemporaryDir dir;
  QImage image(64, 96, QImage::Format_RGB32);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 2, 90));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "JPEG", 90));
  const QString cut = dir.filePath("cut.jpg");
  ASSERT_TRUE(test::writeFile(cut.toStdString(), bytes.left(bytes.size() * 2 / 3).toStdString()));
  const QString out = dir.filePath("out.png");

  const test::BinaryRun strict = test::runVantelo({cut, "--export", out});
  EXPECT_NE(strict.status, 0);
  EXPECT_TRUE(strict.err.contains("damaged")) << strict.err.toStdString();
  EXPECT_FALSE(QFile::exists(out));

  const test::BinaryRun allowed = test::runVantelo({cut, "--export", out, "--allow-damaged"});
  ASSERT_EQ(allowed.status, 0) << allowed.err.toStdString();
  EXPECT_TRUE(allowed.err.contains("is damaged; the part that could be read is shown")) << allowed.err.toStdString();
  const codecs::DecodeResult written = codecs::decodeFile(out.toStdString());
  ASSERT_TRUE(written.ok()) << written.error;
  EXPECT_EQ(written.bitmap->height(), 96);
  EXPECT_EQ(written.bitmap->pixel(10, 95)[1], 128);  // grey below the cut

  EXPECT_NE(test::runVantelo({cut, "--allow-damaged"}).status, 0);  // only with --export
}

}  // namespace
}  // namespace vt
