// The picture shown in the screen's colours: a profiled picture is converted
// for display as lcms2 converts it, the buffer keeps the file's numbers, and
// the shown copy follows changed pixels at 100 % and below.
#include <lcms2.h>

#include <QImage>

#include "canvas/CanvasFixture.h"
#include "document/Document.h"
#include "platform/codecs/Codecs.h"
#include "selection/Clipboard.h"

namespace vt {
namespace {

QImage grabOf(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

std::vector<uint8_t> adobeRgb() {
  const std::string text = test::readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
  return {text.begin(), text.end()};
}

// lcms2's own conversion of one Adobe RGB colour to sRGB, as a 0xRRGGBB word.
uint32_t lcmsToSrgb(const std::vector<uint8_t>& from, uint8_t r, uint8_t g, uint8_t b) {
  cmsHPROFILE in = cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION);
  const uint8_t src[3] = {r, g, b};
  uint8_t dst[3];
  cmsDoTransform(t, src, dst, 1);
  cmsDeleteTransform(t), cmsCloseProfile(in), cmsCloseProfile(out);
  return uint32_t(dst[0]) << 16 | uint32_t(dst[1]) << 8 | dst[2];
}

int largestDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
  return worst;
}

class DisplayColourTest : public test::CanvasTest {
 protected:
  // A flat picture tagged Adobe RGB, opened as a user would.
  void openProfiled(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    auto picture = Bitmap::create(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = picture->pixel(x, y);
        p[0] = 255, p[1] = r, p[2] = g, p[3] = b;
      }
    codecs::EncodeRequest request;
    request.kind = codecs::FileKind::Png;
    request.iccProfile = adobeRgb();
    const auto bytes = codecs::encodePicture(*picture, request).bytes;
    const QString path = home.path() + "/adobe.png";
    ASSERT_TRUE(test::writeFile(path.toStdString(), std::string(bytes.begin(), bytes.end())));
    ASSERT_TRUE(canvas->setImagePath(path));
    ASSERT_EQ(canvas->document().iccProfile(), adobeRgb());
  }
};

TEST_F(DisplayColourTest, ProfiledPictureIsShownAsLcmsConvertsItAndKeepsItsNumbers) {
  openProfiled(120, 80, 30, 160, 60);
  setZoomIndex(4);  // 100 %
  const uint32_t expected = lcmsToSrgb(adobeRgb(), 30, 160, 60);
  EXPECT_GT(largestDifference(expected, 0x1EA03C), 2) << "the conversion must show";
  EXPECT_LE(largestDifference(grabOf(canvas).pixel(10, 10) & 0xFFFFFF, expected), 1);
  // The buffer, which the eyedropper and the status bar read, keeps the file's numbers.
  const uint8_t* p = canvas->bitmap()->pixel(10, 10);
  EXPECT_EQ(p[1], 30);
  EXPECT_EQ(p[2], 160);
  EXPECT_EQ(p[3], 60);
}

TEST_F(DisplayColourTest, ShownCopyFollowsChangedPixelsAtEveryScale) {
  openProfiled(300, 200, 0, 0, 0);
  const uint32_t white = lcmsToSrgb(adobeRgb(), 255, 255, 255);
  const uint32_t red = lcmsToSrgb(adobeRgb(), 255, 0, 0);
  for (int zoomIndex : {4, 1}) {  // 100 % and 33 %
    SCOPED_TRACE(zoomIndex);
    setZoomIndex(zoomIndex);
    fill(255, 0, 0, 0);
    canvas->update();
    EXPECT_EQ(grabOf(canvas).pixel(50, 30) & 0xFFFFFF, lcmsToSrgb(adobeRgb(), 0, 0, 0));
    // A block painted and announced as a partial redraw, as a stroke does.
    for (int y = 60; y < 120; ++y)
      for (int x = 120; x < 200; ++x) {
        uint8_t* q = canvas->bitmap()->pixel(x, y);
        q[0] = q[1] = q[2] = q[3] = 255;
      }
    canvas->update(canvas->widgetRectOf({120, 60, 80, 60}));
    const QPoint inside = zoomIndex == 4 ? QPoint(150, 90) : QPoint(50, 30);
    EXPECT_LE(largestDifference(grabOf(canvas).pixel(inside) & 0xFFFFFF, white), 1);
    // A command that draws through the edit gate.
    canvas->mSelectionPath = Path::rect({0, 0, 30, 30});
    canvas->mColor = {1, 0, 0, 1};
    canvas->fill();
    EXPECT_LE(largestDifference(grabOf(canvas).pixel(4, 4) & 0xFFFFFF, red), 1);
  }
}

TEST_F(DisplayColourTest, UntaggedPictureIsShownAsItsNumbers) {
  ASSERT_TRUE(canvas->newImageWithSize({40, 40}));
  fill(255, 30, 160, 60);
  canvas->update();
  setZoomIndex(4);
  EXPECT_EQ(grabOf(canvas).pixel(10, 10) & 0xFFFFFF, 0x1EA03Cu);
}

}  // namespace
}  // namespace vt


namespace vt {
namespace {

TEST_F(DisplayColourTest, AFloatingPasteIsShownInTheScreensColoursToo) {
  openProfiled(200, 150, 0, 0, 0);
  setZoomIndex(4);
  auto patch = Bitmap::create(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = patch->pixel(x, y);
      p[0] = 255, p[1] = 30, p[2] = 160, p[3] = 60;
    }
  ASSERT_TRUE(clipboard::putPicture(std::move(patch), adobeRgb()));
  canvas->paste();  // floats at the top-left corner, same profile: the numbers stay
  ASSERT_TRUE(canvas->mSelectionImage);
  EXPECT_LE(largestDifference(grabOf(canvas).pixel(10, 10) & 0xFFFFFF, lcmsToSrgb(adobeRgb(), 30, 160, 60)), 1);
}

}  // namespace
}  // namespace vt
