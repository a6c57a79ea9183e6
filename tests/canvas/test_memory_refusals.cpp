// Open, paste, resize, New Image and Crop count every buffer the editor
// keeps for the picture, not one, against the memory left: a size that would
// not fit is refused with its size and the memory it needs, and the picture
// stays. What the picture does not keep (a mask without a selection, a
// display copy of an untagged picture on an sRGB screen) is not counted.
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <zlib.h>

#include "canvas/CanvasFixture.h"
#include "document/PictureMemory.h"
#include "platform/AvailableMemory.h"
#include "selection/Clipboard.h"

namespace vt {
namespace {

using test::CanvasTest;

constexpr uint64_t kMB = uint64_t(1) << 20;

uint64_t bufferBytes(int w, int h) { return uint64_t(rowBytesForWidth(w)) * uint64_t(h); }

QByteArray bigEndian(uint32_t v) {
  const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return QByteArray(bytes, 4);
}

// A PNG of only a header: its size is W x H, its pixels can never be read.
QByteArray pngHeaderOnly(uint32_t w, uint32_t h) {
  auto chunk = [](const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
    return bigEndian(uint32_t(data.size())) + body + bigEndian(uint32_t(crc));
  };
  const QByteArray ihdr = bigEndian(w) + bigEndian(h) + QByteArray("\x08\x06\0\0\0", 5);  // 8 bits, RGBA
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", {});
}

class MemoryRefusalTest : public CanvasTest {
 protected:
  void TearDown() override {
    picture_memory::setLimitForTesting(0);
    CanvasTest::TearDown();
  }
  QString write(const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  QTemporaryDir dir;
};

struct RefusalCase {
  const char* name;
  uint64_t limit;
  std::function<bool()> command;
  bool accepted;
  QString refusalTitle;
  QString sizeNamed;  // the size the refusal names
  SizeF sizeAfter;
};

TEST_F(MemoryRefusalTest, EveryBufferTheCommandKeepsCountsAgainstTheMemoryLeft) {
  const QString bombTitle = "The picture \u201Cbomb.png\u201D could not be opened.";
  const QString bigTitle = "The picture \u201Cbig.png\u201D could not be opened.";
  auto open = [this](const char* file) {
    return [this, file] {
      if (QString(file) == "bomb.png") return canvas->setImagePath(write(file, pngHeaderOnly(20000, 20000)));
      QImage image(1000, 800, QImage::Format_ARGB32);
      image.fill(Qt::darkCyan);
      const QString path = dir.filePath(file);
      EXPECT_TRUE(image.save(path, "PNG"));
      return canvas->setImagePath(path);
    };
  };
  auto paste = [&] {
    EXPECT_TRUE(clipboard::putPicture(Bitmap::create(900, 700)));
    canvas->paste();
    return !canvas->selectionNil();
  };
  auto resize = [&] { return canvas->setImageSize({2000, 1500}, true); };
  auto newImage = [&] { return canvas->newImageWithSize({2000, 1500}); };
  // An outline reaching beyond the picture crops to its whole rectangle.
  auto crop = [&] {
    canvas->mSelectionPath = Path::rect({-850, -650, 2000, 1500});
    return canvas->cropToSelection();
  };
  // An untagged 2000 x 1500 picture on an sRGB screen holds 2 1/4 buffers
  // (27.2 MB): no copy in the screen's colours, and no mask without a selection.
  const uint64_t threeBuffers = 3 * bufferBytes(2000, 1500);
  const std::vector<RefusalCase> cases = {
      {"a header-only PNG of 20000 x 20000", 4096 * kMB, open("bomb.png"), false, bombTitle, "20000 x 20000",
       {300, 200}},
      {"a real picture over two buffers' worth", 2 * bufferBytes(1000, 800), open("big.png"), false, bigTitle,
       "1000 x 800", {300, 200}},
      {"a real picture with room", 64 * kMB, open("big.png"), true, {}, {}, {1000, 800}},
      {"a paste of one buffer's worth", bufferBytes(900, 700), paste, false, "The picture cannot be pasted.",
       "900 x 700", {300, 200}},
      {"a paste with room", 64 * kMB, paste, true, {}, {}, {300, 200}},
      {"a resize to two buffers' worth", 2 * bufferBytes(2000, 1500), resize, false,
       "The image cannot be resized.", "2000 x 1500", {300, 200}},
      {"a resize that fits without a display copy or a mask", threeBuffers, resize, true, {}, {}, {2000, 1500}},
      {"a resize with room", 64 * kMB, resize, true, {}, {}, {2000, 1500}},
      {"a new image of two buffers' worth", 2 * bufferBytes(2000, 1500), newImage, false,
       "The new image cannot be made.", "2000 x 1500", {300, 200}},
      {"a new image with room", threeBuffers, newImage, true, {}, {}, {2000, 1500}},
      {"a crop to two buffers' worth", 2 * bufferBytes(2000, 1500), crop, false, "The image cannot be cropped.",
       "2000 x 1500", {300, 200}},
      {"a crop with room", threeBuffers, crop, true, {}, {}, {2000, 1500}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    picture_memory::setLimitForTesting(0);
    ASSERT_TRUE(canvas->newImageWithSize({300, 200}));
    ui.alerts.clear();
    picture_memory::setLimitForTesting(c.limit);
    EXPECT_EQ(c.command(), c.accepted);
    EXPECT_EQ(canvas->imageSize(), c.sizeAfter);
    if (c.accepted) {
      EXPECT_TRUE(ui.alerts.empty());
      continue;
    }
    ASSERT_EQ(ui.alerts.size(), 1u);
    EXPECT_EQ(ui.alerts[0].title, c.refusalTitle);
    const QString& message = ui.alerts[0].message;
    EXPECT_TRUE(message.contains(c.sizeNamed)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromStdString(memorySizeText(c.limit)) + " is available"))
        << message.toStdString();
  }
}

}  // namespace
}  // namespace vt
