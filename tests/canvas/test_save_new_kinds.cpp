// Saving the kinds phones and the web make: Save writes the picture's own
// WebP, AVIF, HEIC or JPEG XL file in its kind, with its transparency,
// profile and metadata; the Save as panels of the three new menu items.
#include <webp/encode.h>
#include <webp/mux.h>

#include <functional>

#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QFileInfo>

#include "canvas/CanvasFixture.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/CodecsInternal.h"

namespace vt {
namespace {

using test::CanvasTest;

// Saves canvas pictures as WebP, AVIF, HEIC and JPEG XL and decodes the written files again to
// compare kind, pixels, profile and orientation. Several tests paint a ramp with makeRamp, name a
// target with setImagePathOnly, save, and read back with codecs::decodeFile. The tests of
// orientation and animation first build a WebP file of their own and open it with setImagePath.
// Files lie in the fixture's home folder, and a save under a new name moves the canvas's path
// there, so a loop has to set the path again.
class SaveNewKindsTest : public CanvasTest {
 protected:
  // 20 x 10: a colour ramp whose right half fades to transparent.
  void makeRamp() {
    ASSERT_TRUE(canvas->newImageWithSize({20, 10}));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        uint8_t* p = canvas->bitmap()->pixel(x, y);
        // Columns 0 to 9 are opaque; then alpha falls by 25 a column, from 230 at x = 10 to 5 at x
        // = 19, so it never reaches 0.
        const int a = x < 10 ? 255 : 255 - (x - 9) * 25;
        // Alpha comes first and the colours are premultiplied, so none may exceed it: at x = 15
        // alpha is 105 and red 105 * 180 / 255 = 74.
        p[0] = uint8_t(a), p[1] = uint8_t(a * x * 12 / 255), p[2] = uint8_t(a * y * 20 / 255), p[3] = uint8_t(a / 2);
      }
  }
  QString dir() const { return home.path(); }
  // Gives the largest difference in any one channel, alpha included. Pictures of different size
  // give 1000, more than two bytes can differ, so they fail at every tolerance used here.
  static int maxDifference(const Bitmap& a, const Bitmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return 1000;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < 4 * a.width(); ++x) worst = std::max(worst, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
    return worst;
  }
};

TEST_F(SaveNewKindsTest, SaveWritesThePicturesOwnFileInItsKind) {
  makeRamp();
  const struct {
    const char* opened;
    codecs::FileKind kind;
    int tolerance;  // WebP with transparency and JPEG XL are lossless
  } cases[] = {{"a.webp", codecs::FileKind::Webp, 0}, {"b.WEBP", codecs::FileKind::Webp, 0},
               {"c.avif", codecs::FileKind::Avif, 40}, {"d.jxl", codecs::FileKind::Jxl, 0},
               {"e.heic", codecs::FileKind::Heif, 40}};
  for (const auto& c : cases) {
    // Without an HEIC encoder the case is left out instead of failing.
    if (c.kind == codecs::FileKind::Heif && !codecs::canEncodeHeic()) continue;
    const QString opened = dir() + "/" + c.opened;
    // Only the name changes; the ramp stays in the canvas and the file need not exist yet. The
    // kind expected below follows from this name, whatever the case of its extension.
    canvas->setImagePathOnly(opened);
    EXPECT_TRUE(canvas->saveImage()) << c.opened;
    const auto written = codecs::decodeFile(QFile::encodeName(opened).toStdString());
    ASSERT_TRUE(written.ok()) << c.opened << ": " << written.error;
    EXPECT_EQ(written.kind, c.kind) << c.opened;
    EXPECT_LE(maxDifference(*written.bitmap, *canvas->bitmap()), c.tolerance) << c.opened;
    EXPECT_EQ(canvas->imagePath(), opened);
  }
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(ui.alerts.empty()) << ui.alerts.front().title.toStdString();
}

TEST_F(SaveNewKindsTest, AnOpaqueWebpIsSavedLossyAtTheQuality) {
  makeRamp();
  // Alpha 255 everywhere replaces the half-transparent ramp, which would be saved losslessly and
  // ignore the quality.
  fill(255, 200, 100, 50);
  canvas->setJpegQuality(30);
  canvas->setImagePathOnly(dir() + "/low.webp");
  ASSERT_TRUE(canvas->saveImage());
  canvas->setJpegQuality(95);
  canvas->setImagePathOnly(dir() + "/high.webp");
  ASSERT_TRUE(canvas->saveImage());
  // Lossy files at two qualities differ in size; a lossless one would not care.
  EXPECT_LT(QFileInfo(dir() + "/low.webp").size(), QFileInfo(dir() + "/high.webp").size());
}

// A turned phone picture with its profile opens upright; Save writes it
// upright, Orientation 1, the profile as it was.
TEST_F(SaveNewKindsTest, SavingKeepsTheProfileAndSetsTheOrientationRight) {
  auto stored = Bitmap::create(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      uint8_t* p = stored->pixel(x, y);
      p[0] = 255, p[1] = uint8_t(40 * x), p[2] = uint8_t(60 * y), p[3] = 9;
    }
  // This pixel had red 200, which would be more than its new alpha of 128, so the colours are set
  // again to keep them premultiplied.
  uint8_t* half = stored->pixel(5, 0);  // some transparency: saved losslessly, so compared exactly
  half[0] = 128, half[1] = 100, half[2] = 0, half[3] = 9;
  codecs::EncodeRequest request;
  request.kind = codecs::FileKind::Webp;
  request.lossless = true;
  const std::string icc = test::readFile("/usr/share/color/icc/sRGB.icc");
  request.iccProfile.assign(icc.begin(), icc.end());
  const std::vector<uint8_t> exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  request.metadata.exif = exif;
  const std::vector<uint8_t> bytes = codecs::encodeWebp(*stored, request);
  const QString path = dir() + "/phone.webp";
  ASSERT_TRUE(test::writeFile(path.toStdString(), std::string(bytes.begin(), bytes.end())));
  ASSERT_TRUE(canvas->setImagePath(path));
  // 6 x 4 pixels were stored and the canvas is 4 wide, so opening has turned the pixels
  // themselves.
  ASSERT_EQ(canvas->bitmap()->width(), 4);  // upright
  ASSERT_TRUE(canvas->saveImage());
  const auto again = codecs::decodeFile(path.toStdString());
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_EQ(again.bitmap->width(), 4);
  EXPECT_EQ(again.bitmap->height(), 6);
  EXPECT_EQ(maxDifference(*again.bitmap, *canvas->bitmap()), 0);
  // The saved pixels are already upright; keeping the old orientation would make a reader turn
  // them a second time.
  EXPECT_EQ(codecs::detail::exifBlockOrientation(again.metadata.exif), 1);
  // When the ICC file gave no bytes, the picture was written without a profile and there is none
  // to compare.
  if (!request.iccProfile.empty()) {
    EXPECT_EQ(again.iccProfile, request.iccProfile);
  }
}

TEST_F(SaveNewKindsTest, TheSaveAsPanelsOfTheNewKinds) {
  makeRamp();
  canvas->setImagePathOnly(dir() + "/holiday.png");
  const struct {
    std::function<bool(VTCanvas&)> command;
    const char* title;
    const char* extension;
    codecs::FileKind kind;
  } cases[] = {{[](VTCanvas& v) { return v.saveImageAsWebP(); }, "Save as WebP", "webp", codecs::FileKind::Webp},
               {[](VTCanvas& v) { return v.saveImageAsAVIF(); }, "Save as AVIF", "avif", codecs::FileKind::Avif},
               {[](VTCanvas& v) { return v.saveImageAsJXL(); }, "Save as JPEG XL", "jxl", codecs::FileKind::Jxl}};
  for (const auto& c : cases) {
    const QString chosen = dir() + "/holiday." + c.extension;
    ui.panelAnswers = {chosen};
    ASSERT_TRUE(c.command(*canvas)) << c.title;
    ASSERT_FALSE(ui.panels.empty());
    // ui.panels grows with each case, so the newest panel is the last one.
    EXPECT_EQ(ui.panels.back().title, c.title);
    EXPECT_TRUE(ui.panels.back().extensions.contains(c.extension)) << c.title;
    EXPECT_EQ(ui.panels.back().startName, QString("holiday.") + c.extension) << c.title;
    EXPECT_EQ(codecs::decodeFile(chosen.toStdString()).kind, c.kind) << c.title;
    EXPECT_EQ(canvas->imagePath(), chosen);
    // The save has just moved the path to the chosen file; going back to the PNG gives the next
    // case the same start.
    canvas->setImagePathOnly(dir() + "/holiday.png");
  }
}

// An animation opens its first frame and says so where the status bar hears it.
TEST_F(SaveNewKindsTest, AnAnimatedWebpTellsThatOnlyItsFirstFrameIsShown) {
  WebPAnimEncoderOptions options;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* anim = WebPAnimEncoderNew(4, 4, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  for (int frame = 0; frame < 2; ++frame) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1, picture.width = 4, picture.height = 4;
    ASSERT_TRUE(WebPPictureAlloc(&picture));
    // Opaque red for the first frame and opaque green for the second, so one pixel tells which
    // frame was opened.
    for (int i = 0; i < 16; ++i) picture.argb[i] = frame ? 0xff00ff00u : 0xffff0000u;
    ASSERT_TRUE(WebPAnimEncoderAdd(anim, &picture, frame * 100, &config));
    WebPPictureFree(&picture);
  }
  // A null frame ends the animation; its time of 200 ms gives the second frame, begun at 100 ms,
  // its length.
  WebPAnimEncoderAdd(anim, nullptr, 200, nullptr);
  WebPData data;
  WebPDataInit(&data);
  ASSERT_TRUE(WebPAnimEncoderAssemble(anim, &data));
  const QString path = dir() + "/moving.webp";
  ASSERT_TRUE(test::writeFile(path.toStdString(), std::string(reinterpret_cast<const char*>(data.bytes), data.size)));
  // The assembled bytes belong to the caller, and may go only after they have been copied into the
  // file.
  WebPDataClear(&data);
  WebPAnimEncoderDelete(anim);

  // The spy has to listen before the file is opened, because the notice is sent during
  // setImagePath.
  QSignalSpy notices(canvas, &VTCanvas::openNotice);
  ASSERT_TRUE(canvas->setImagePath(path));
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0][0].toString().contains("first frame")) << notices[0][0].toString().toStdString();
  EXPECT_GT(canvas->bitmap()->pixel(1, 1)[1], 200);  // the red first frame
}

}  // namespace
}  // namespace vt
