// Copy, cut, paste, paste into and the clipboard's picture reader: what each
// offers and takes, through the real QClipboard of the offscreen platform.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QMenu>
#include <cmath>
#include <functional>

#include "app/VTAppController.h"
#include "app/VTMainWindow.h"
#include "document/Document.h"
#include "canvas/SelectionFixture.h"
#include "platform/codecs/Codecs.h"
#include "selection/Clipboard.h"

namespace vt {
namespace {

using test::argbWord;
using test::patternWord;

// Writes whole pixel words through the view, so the row padding does not matter here.
std::unique_ptr<Bitmap> solid(int w, int h, uint32_t word) {
  auto b = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->view().setWord(x, y, word);
  return b;
}

// QByteArray copies the bytes, so the vector may be a temporary that dies at the end of the
// statement.
QByteArray bytesOf(const std::vector<uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), v.size()); }

// The buffer writes straight into bytes, so the encoded picture is there once write returns. It
// makes data that does not come from the program's own codecs.
QByteArray encodedWithQt(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, format).write(image);
  return bytes;
}

// Adds the system clipboard to the selection fixture. The clipboard belongs to the whole process
// and outlives a test, so it is emptied before each one; otherwise a picture left by an earlier
// test could be pasted.
class ClipboardTest : public test::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    QApplication::clipboard()->clear();
  }
  // Puts data on the real clipboard, which takes it over.
  void offer(QMimeData* data) { QApplication::clipboard()->setMimeData(data); }
  // Goes through the program's own writer, so the paste tests read what a copy would have left
  // there.
  void offerPicture(int w, int h, uint32_t word) { ASSERT_TRUE(clipboard::putPicture(solid(w, h, word))); }
  std::unique_ptr<Bitmap> clipboardPicture() { return clipboard::clipboardPicture(); }
};

// ---- the reader and writer on their own ----

TEST(ClipboardData, CarriesTheProfileAndConvertsAPastedPictureIntoTheDocuments) {
  const std::string text = test::readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
  const std::vector<uint8_t> adobe(text.begin(), text.end());
  // The profile is read from the system's colour files, so the test fails here on a machine that
  // does not have it.
  ASSERT_FALSE(adobe.empty());
  auto data = clipboard::makePictureData(solid(4, 4, argbWord(255, 0, 200, 0)), adobe);
  // Both forms must carry the profile, since the program that pastes may pick either.
  for (const char* type : {"image/tiff", "image/png"}) {
    const QByteArray bytes = data->data(type);
    const auto decoded = codecs::decodeMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
    EXPECT_EQ(decoded.iccProfile, adobe) << type;
  }
  // Into an Adobe RGB document the numbers stay; into an sRGB one the green
  // becomes sRGB's nearest, a different number.
  auto same = clipboard::readPicture(data.get(), adobe);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->pixel(1, 1)[2], 200);
  // An empty profile stands for sRGB. The same green needs a slightly higher number there, because
  // the two spaces use different curves, so a value above 200 shows that a conversion took place.
  auto converted = clipboard::readPicture(data.get(), {});
  ASSERT_TRUE(converted);
  EXPECT_GT(converted->pixel(1, 1)[2], 200);
  EXPECT_EQ(converted->pixel(1, 1)[0], 255);
}

TEST(ClipboardData, OffersTiffAndPngOfTheSamePicture) {
  auto data = clipboard::makePictureData(solid(3, 2, argbWord(128, 100, 50, 0)));
  ASSERT_TRUE(data);
  // The order matters to programs that take the first format they understand.
  EXPECT_EQ(data->formats(), (QStringList{"image/tiff", "image/png"}));
  for (const char* type : {"image/tiff", "image/png"}) {
    SCOPED_TRACE(type);
    const QByteArray bytes = data->data(type);
    auto decoded = codecs::decodeMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(decoded.kind, QString(type) == "image/tiff" ? codecs::FileKind::Tiff : codecs::FileKind::Png);
    ASSERT_EQ(decoded.bitmap->width(), 3);
    // Colours are held multiplied by alpha, but PNG stores them undivided: 50 at alpha 128 is
    // written as about 50 * 255 / 128 = 100 and multiplied back on reading. The tolerance of 1
    // covers that rounding.
    const uint8_t* p = decoded.bitmap->pixel(2, 1);
    EXPECT_EQ(p[0], 128);
    EXPECT_NEAR(p[1], 100, 1);
    EXPECT_NEAR(p[2], 50, 1);
  }
  EXPECT_FALSE(clipboard::makePictureData(nullptr));
}

// Each source picture has its own width (4, 2 or 5), so the width of the result tells which of the
// offered formats was read.
TEST(ClipboardData, ReadsTiffFirstThenAnyOtherPicture) {
  const auto red = solid(4, 4, argbWord(255, 255, 0, 0));
  const auto blue = solid(2, 2, argbWord(255, 0, 0, 255));
  QImage green(5, 1, QImage::Format_ARGB32);
  green.fill(QColor(0, 255, 0));

  QMimeData both;
  both.setData("image/png", bytesOf(codecs::encodePng(*blue)));
  both.setData("image/tiff", bytesOf(codecs::encodeTiff(*red)));
  auto picture = clipboard::readPicture(&both);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 4);  // TIFF wins whatever the order offered

  QMimeData brokenTiff;
  brokenTiff.setData("image/tiff", "II*\0 not really");
  brokenTiff.setData("image/png", bytesOf(codecs::encodePng(*blue)));
  // A TIFF that does not decode does not end the search; the reader goes on to the PNG.
  picture = clipboard::readPicture(&brokenTiff);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 2);

  QMimeData jpegOnly;
  jpegOnly.setData("image/jpeg", encodedWithQt(green, "jpeg"));
  picture = clipboard::readPicture(&jpegOnly);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 5);

  // The kinds browsers put there when a picture is copied from a web page.
  for (const auto& [type, kind] : {std::pair{"image/webp", codecs::FileKind::Webp}, std::pair{"image/avif", codecs::FileKind::Avif}}) {
    codecs::EncodeRequest request;
    request.kind = kind;
    request.lossless = true;
    QMimeData web;
    // The HEIF encoder also makes the AVIF data; the kind in the request selects it.
    web.setData(type, bytesOf(kind == codecs::FileKind::Webp ? codecs::encodeWebp(*blue, request)
                                                              : codecs::encodeHeif(*blue, request)));
    EXPECT_TRUE(clipboard::holdsPicture(&web)) << type;
    picture = clipboard::readPicture(&web);
    ASSERT_TRUE(picture) << type;
    EXPECT_EQ(picture->width(), 2) << type;
  }

  QMimeData qtImage;  // a picture only Qt's own decoders read
  // This puts a QImage in the data and no encoded bytes, so the reader must fall back on Qt's
  // image instead of decoding a format.
  qtImage.setImageData(green);
  EXPECT_TRUE(clipboard::holdsPicture(&qtImage));
  picture = clipboard::readPicture(&qtImage);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixel(0, 0)[2], 255);

  QMimeData garbage;
  garbage.setData("image/tiff", "nothing like a picture");
  // holdsPicture goes by the types on offer and does not decode them, so it can say yes where
  // readPicture then returns null. Callers must check the picture as well.
  EXPECT_TRUE(clipboard::holdsPicture(&garbage));
  EXPECT_FALSE(clipboard::readPicture(&garbage));

  QMimeData text;
  text.setText("hello");
  EXPECT_FALSE(clipboard::holdsPicture(&text));
  EXPECT_FALSE(clipboard::readPicture(&text));
  EXPECT_FALSE(clipboard::holdsPicture(nullptr));
}

// ---- copy ----

TEST_F(ClipboardTest, CopyOfAnUnmovedRectangleRoundTripsThroughTheClipboard) {
  makeImage(60, 40);
  select(Path::rect({10, 5, 20, 12}));
  canvas->copy();
  EXPECT_TRUE(canvas->mSelectionImage);  // it stays floating
  // The sound is the sign of a successful copy; a refused command beeps instead.
  EXPECT_EQ(ui.sounds, QStringList{"Pop"});
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->hasFormat("image/tiff"));
  EXPECT_TRUE(data->hasFormat("image/png"));
  EXPECT_TRUE(clipboard::clipboardHoldsPicture());

  auto picture = clipboardPicture();
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width(), 20);
  ASSERT_EQ(picture->height(), 12);
  // The pattern depends on the position, so an exact match also proves the offset: clipboard pixel
  // (0, 0) is image pixel (10, 5).
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(picture->view().word(x, y), patternWord(10 + x, 5 + y)) << x << ", " << y;
}

TEST_F(ClipboardTest, CopyWithoutOutlineTakesTheWholeImage) {
  makeImage(30, 20);
  canvas->copy();
  auto picture = clipboardPicture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 30);
  EXPECT_EQ(picture->view().word(29, 19), patternWord(29, 19));
  // Taking the whole image leaves no floating selection behind, unlike the copy of an outline.
  EXPECT_FALSE(canvas->mSelectionImage);
}

TEST_F(ClipboardTest, CopyAtQuarterAlphaGivesAQuarterOfTheOpacity) {
  ASSERT_TRUE(canvas->newImageWithSize({20, 20}));
  fill(255, 200, 100, 40);
  select(Path::rect({2, 2, 8, 8}));
  // The alpha of the current colour acts as the opacity of the copy.
  canvas->mColor.a = 0.25;
  canvas->copy();
  auto picture = clipboardPicture();
  ASSERT_TRUE(picture);
  // Colours are stored multiplied by alpha, so all four bytes shrink together: 255, 200, 100 and
  // 40 at a quarter become about 64, 50, 25 and 10.
  const uint8_t* p = picture->pixel(4, 4);
  EXPECT_NEAR(p[0], 64, 1);
  EXPECT_NEAR(p[1], 50, 1);
  EXPECT_NEAR(p[2], 25, 1);
  EXPECT_NEAR(p[3], 10, 1);
}

TEST_F(ClipboardTest, CopyOfAnEllipseHasTransparentCorners) {
  ASSERT_TRUE(canvas->newImageWithSize({50, 50}));
  fill(255, 10, 20, 30);
  select(Path::oval({5, 5, 40, 30}));
  canvas->copy();
  auto picture = clipboardPicture();
  ASSERT_TRUE(picture);
  // The copy has the size of the oval's bounds, 40 x 30, and what lies outside the curve is fully
  // clear.
  ASSERT_EQ(picture->width(), 40);
  ASSERT_EQ(picture->height(), 30);
  EXPECT_EQ(picture->view().word(0, 0), 0u);
  EXPECT_EQ(picture->view().word(39, 29), 0u);
  EXPECT_EQ(picture->view().word(20, 15), argbWord(255, 10, 20, 30));
}

TEST_F(ClipboardTest, CopyOfARotatedSelectionTurnsPixelsAndOutlineTogether) {
  ASSERT_TRUE(canvas->newImageWithSize({50, 40}));
  const uint32_t red = argbWord(255, 255, 0, 0), blue = argbWord(255, 0, 0, 255);
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 30; ++x) canvas->bitmap()->view().setWord(x, y, x < 20 ? red : blue);
  select(Path::rect({10, 10, 20, 10}));
  canvas->transform();  // floats
  // The first number is the scale, the second the angle in degrees.
  canvas->transform_set({1, 90});
  canvas->copy();
  auto picture = clipboardPicture();
  ASSERT_TRUE(picture);
  // A quarter turn clockwise about (20, 15): the left half now lies on top.
  ASSERT_EQ(picture->width(), 10);
  ASSERT_EQ(picture->height(), 20);
  EXPECT_EQ(picture->view().word(5, 3), red);
  EXPECT_EQ(picture->view().word(5, 16), blue);
  // An exact match in the corner shows that a quarter turn blends no clear pixels into the edge.
  EXPECT_EQ(picture->view().word(0, 0), red);
}

// ---- paste ----

TEST_F(ClipboardTest, PasteFloatsThePictureAtTheTopLeftCorner) {
  makeImage(300, 200);
  select(Path::rect({50, 50, 10, 10}));
  canvas->floatSelection();
  // Taken after the selection floats, so that the difference counted below belongs to the paste
  // alone.
  const int snapshots = canvas->undoIndex();
  offerPicture(100, 50, argbWord(255, 1, 2, 3));

  canvas->paste();
  ASSERT_TRUE(canvas->mSelectionPath);
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{0, 0, 100, 50}));
  ASSERT_TRUE(canvas->mSelectionImage);
  EXPECT_EQ(canvas->mSelectionImage->width(), 100);
  EXPECT_EQ(canvas->mSelectionImage->view().word(0, 0), argbWord(255, 1, 2, 3));
  // The position is the centre of the floating picture, not its corner: half of 100 x 50 is (50,
  // 25).
  EXPECT_EQ(canvas->mTransformRecord.position, (PointF{50, 25}));
  EXPECT_EQ(canvas->mTransformRecord.scale, 1.0f);
  EXPECT_TRUE(canvas->mSelectionTimer);
  // The mask has one byte per image pixel, found at y * width + x, with 0 inside the selection and
  // 255 outside. The pasted picture covers rows 0 to 49, so row 49 is inside and row 50 is not.
  EXPECT_EQ(canvas->mSelectionMaskData[49 * 300 + 99], 0);
  EXPECT_EQ(canvas->mSelectionMaskData[50 * 300 + 99], 255);
  EXPECT_EQ(word(0, 0), patternWord(0, 0));  // nothing enters the image before anchoring
  settle();
  // The floating selection before it is placed, and the paste is a step of its own.
  EXPECT_EQ(canvas->undoIndex(), snapshots + 2);
  // Step names share the numbering of the snapshots, so mid starts at the first step made after
  // the count was taken.
  EXPECT_EQ(canvas->document().stepNames().mid(snapshots + 1), QStringList({"Anchor", "Paste"}));
  EXPECT_TRUE(canvas->hasUnsavedChanges());
}

TEST_F(ClipboardTest, PasteIntoCentresOnTheSelectionAndAnchorsOnlyInsideIt) {
  makeImage(300, 200);
  select(Path::rect({200, 100, 40, 40}));
  const uint32_t ink = argbWord(255, 9, 8, 7);
  offerPicture(100, 50, ink);

  canvas->pasteInto();
  ASSERT_TRUE(canvas->mSelectionPath);
  // The selection's centre is (200 + 20, 100 + 20) = (220, 120). Half the picture's size taken off
  // gives the corner (170, 95).
  EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{170, 95, 100, 50}));
  EXPECT_EQ(canvas->mTransformRecord.position, (PointF{220, 120}));
  // The earlier outline is kept apart from the new one until anchoring, which needs both: one
  // places the pixels, the other limits them.
  ASSERT_TRUE(canvas->mPasteIntoSelectionPath);

  canvas->anchorSelection();
  // The selection covers columns 200 to 239 and rows 100 to 139 and lies wholly inside the pasted
  // rectangle, so ink is expected there and nowhere else. These two points are near its opposite
  // corners.
  EXPECT_EQ(word(205, 105), ink);
  EXPECT_EQ(word(239, 139), ink);
  EXPECT_EQ(word(180, 100), patternWord(180, 100));  // in the pasted rectangle only
  EXPECT_EQ(word(210, 142), patternWord(210, 142));  // in the earlier selection only
  EXPECT_FALSE(canvas->mPasteIntoSelectionPath);
}

TEST_F(ClipboardTest, CutThenPasteAndAnchorPutsThePixelsAtTheTopLeft) {
  makeImage(100, 80);
  select(Path::rect({30, 20, 10, 10}));
  const int snapshots = canvas->undoIndex();
  canvas->cut();
  EXPECT_EQ(word(35, 25), 0u);
  EXPECT_FALSE(canvas->mSelectionPath);
  EXPECT_FALSE(canvas->mSelectionImage);
  // Snapshots are finished in the background, so the index is read only after they settle.
  settle();
  EXPECT_EQ(canvas->undoIndex(), snapshots + 1);

  canvas->paste();
  canvas->anchorSelection();
  // The pixels cut at (30, 20) must arrive at (0, 0) unchanged, so each is compared with the
  // pattern of its old place.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(word(x, y), patternWord(30 + x, 20 + y)) << x << ", " << y;
  EXPECT_EQ(word(10, 10), patternWord(10, 10));
  // The hole left by the cut stays clear; the paste fills only the top left corner.
  EXPECT_EQ(word(35, 25), 0u);
}

TEST_F(ClipboardTest, AnUnreadablePictureBeepsAndChangesNothing) {
  makeImage(40, 40);
  select(Path::rect({5, 5, 10, 10}));
  canvas->floatSelection();
  auto* data = new QMimeData;
  data->setData("image/tiff", "broken beyond repair");
  offer(data);

  // Both commands run on the same canvas, so the second also shows that the first left the
  // floating selection in place.
  for (auto command : {&VTCanvas::paste, &VTCanvas::pasteInto}) {
    const int beeps = ui.beeps;
    std::invoke(command, *canvas);
    EXPECT_EQ(ui.beeps, beeps + 1);
    ASSERT_TRUE(canvas->mSelectionPath);
    // The picture must be read before the floating selection is anchored. In the other order a
    // failed paste would already have changed the image.
    EXPECT_EQ(canvas->mSelectionPath->bounds(), (RectF{5, 5, 10, 10}));
    EXPECT_TRUE(canvas->mSelectionImage);
    EXPECT_FALSE(canvas->mPasteIntoSelectionPath);
  }
}

TEST_F(ClipboardTest, RefusedWithoutWhatTheyNeed) {
  makeImage(40, 40);
  offerPicture(4, 4, argbWord(255, 1, 1, 1));
  canvas->pasteInto();  // no outline to paste into
  canvas->cut();        // nothing selected
  // One beep for each refused command. The clipboard holds a good picture here, so what is missing
  // is the selection.
  EXPECT_EQ(ui.beeps, 2);
  EXPECT_FALSE(canvas->mSelectionImage);
  QApplication::clipboard()->clear();
  canvas->paste();  // nothing on the clipboard
  EXPECT_EQ(ui.beeps, 3);
  EXPECT_FALSE(canvas->mSelectionImage);
}

// ---- the menus ----

QAction* menuItem(QMenu* menu, const QString& title) {
  // Menu texts can hold '&' to mark the access key, so it is removed before the comparison. text()
  // returns a copy, and the action keeps its mark.
  for (QAction* a : menu->actions())
    if (a->text().remove('&') == title) return a;
  // Records the failure and returns null; the caller must check the pointer before using it.
  ADD_FAILURE() << "no item " << title.toStdString();
  return nullptr;
}

TEST(ClipboardMenus, AnOpenMenuShowsWhatAppliesAndAClosedOneLetsShortcutsThrough) {
  // The scratch home and the recording ui are made before the controller, so they are in place
  // when it starts and are destroyed after it.
  test::ScopedHome home;
  RecordingUi ui;
  VTAppController app;
  VTCanvas& canvas = *app.mCanvas;
  ASSERT_TRUE(canvas.newImageWithSize({40, 40}));
  QMenu* edit = app.mainWindow()->menuTitled("Edit");
  QMenu* selectMenu = app.mainWindow()->menuTitled("Select");
  ASSERT_TRUE(edit && selectMenu);
  QAction* paste = menuItem(edit, "Paste");
  QAction* pasteInto = menuItem(edit, "Paste Into");
  QAction* copy = menuItem(edit, "Copy");
  // The item is looked up once, under the title it has with nothing floating, and kept by pointer,
  // because the title changes later in the test.
  QAction* anchor = menuItem(selectMenu, "Float Selection");
  ASSERT_TRUE(paste && pasteInto && copy && anchor);
  EXPECT_EQ(paste->shortcut(), QKeySequence(QKeySequence::Paste));
  EXPECT_EQ(pasteInto->shortcut(), QKeySequence("Ctrl+Shift+V"));
  EXPECT_EQ(anchor->shortcut(), QKeySequence("Ctrl+Return"));

  QApplication::clipboard()->clear();
  // The signal is sent by hand instead of opening the menu. It is what brings the items up to
  // date, so without it the checks would read old states.
  emit edit->aboutToShow();
  EXPECT_FALSE(paste->isEnabled());
  EXPECT_FALSE(copy->isEnabled());

  ASSERT_TRUE(clipboard::putPicture(solid(3, 3, argbWord(255, 1, 1, 1))));
  emit edit->aboutToShow();
  EXPECT_TRUE(paste->isEnabled());
  EXPECT_FALSE(pasteInto->isEnabled());  // a picture, but no selection

  canvas.selectAll();
  canvas.floatSelection();
  // Showing the Select menu also updates Paste Into, which sits in Edit: the refresh is not
  // limited to the menu being opened.
  emit selectMenu->aboutToShow();
  EXPECT_TRUE(pasteInto->isEnabled());
  EXPECT_EQ(anchor->text(), "Anchor Selection");

  canvas.selectNone();
  emit edit->aboutToShow();
  EXPECT_FALSE(copy->isEnabled());
  // A disabled action ignores its shortcut. Once the menu closes the items are enabled again, so
  // that a key press reaches the command, which then decides for itself whether it applies.
  emit edit->aboutToHide();
  EXPECT_TRUE(copy->isEnabled());
  EXPECT_EQ(anchor->text(), "Float Selection");
}

}  // namespace
}  // namespace vt
