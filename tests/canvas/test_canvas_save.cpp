// Saving: the target-name table, the formats' promises (transparency in TIFF,
// white and the comment in JPEG), failures that keep the old file, and the
// quick save's names.
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>

#include "app/VTQuickSave.h"
#include "canvas/CanvasFixture.h"
#include "platform/Settings.h"
#include "platform/codecs/Codecs.h"

namespace vt {
namespace {

using test::CanvasTest;

// The tests here queue the user's answers in ui (panels, alerts, qualities), call a save on the
// canvas, and then read the file back from the scratch home to see what reached the disk. The ui
// object also records each question, so a test can check what was asked as well as what was
// written. The canvas, ui and home come from CanvasTest.
class SaveTest : public CanvasTest {
 protected:
  // A 20 x 10 image: left half opaque red, right half fully transparent.
  void makeHalfTransparent() {
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(canvas->newImageWithSize({20, 10}));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        uint8_t* p = canvas->bitmap()->pixel(x, y);
        // The bytes of a pixel run alpha, red, green, blue. The right half needs no writing,
        // because a new image starts fully transparent.
        p[0] = 255, p[1] = 255, p[2] = 0, p[3] = 0;
      }
  }
  QString dir() const { return home.path(); }
  // The default contents are not a picture, so a test that later decodes the file knows that a
  // save replaced them. Leaving the function closes the file, which flushes the bytes before the
  // next step reads them.
  void touch(const QString& path, const QByteArray& bytes = "old") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
};

// The last extension of the last component alone is replaced, in the spelling passed in: "x.y.JPG"
// keeps ".y", and the dot in the folder "a.b" does not count, so "/a.b/photo" gains ".jpg".
TEST(TargetName, ReplacesOrAddsTheExtensionOfTheLastComponent) {
  EXPECT_EQ(VTCanvas::targetName("/a/photo.tif", "tiff"), "/a/photo.tiff");
  EXPECT_EQ(VTCanvas::targetName("/a/photo", "tiff"), "/a/photo.tiff");
  EXPECT_EQ(VTCanvas::targetName("/a.b/photo", "jpg"), "/a.b/photo.jpg");
  EXPECT_EQ(VTCanvas::targetName("/a/x.y.JPG", "jpg"), "/a/x.y.jpg");
}

// Both the spelling and the kind must survive: "a.JPG" stays "a.JPG" and holds a JPEG. The canvas
// keeps one picture for the whole loop and only its path moves from case to case.
TEST_F(SaveTest, SaveWritesThePicturesOwnFileInTheKindItsExtensionNames) {
  makeHalfTransparent();
  struct Case {
    const char* opened;
    codecs::FileKind kind;
  };
  const Case cases[] = {{"a.JPG", codecs::FileKind::Jpeg},  {"b.jpeg", codecs::FileKind::Jpeg},
                        {"c.JPEG", codecs::FileKind::Jpeg}, {"d.jpg", codecs::FileKind::Jpeg},
                        {"e.tif", codecs::FileKind::Tiff},  {"f.TIF", codecs::FileKind::Tiff},
                        {"g.TIFF", codecs::FileKind::Tiff}, {"h.png", codecs::FileKind::Png},
                        {"i.PNG", codecs::FileKind::Png}};
  for (const Case& c : cases) {
    const QString opened = dir() + "/" + c.opened;
    touch(opened);
    // This changes the path without loading, so the canvas still holds the half-transparent
    // picture and not the three bytes just written there.
    canvas->setImagePathOnly(opened);
    EXPECT_TRUE(canvas->saveImage()) << c.opened;
    const auto written = codecs::decodeFile(opened.toStdString());
    // Stops at the first file that does not decode, since its kind would mean nothing.
    ASSERT_TRUE(written.ok()) << c.opened << ": " << written.error;
    EXPECT_EQ(written.kind, c.kind) << c.opened;
    EXPECT_EQ(canvas->imagePath(), opened);
  }
  // Each file was replaced in place: no sibling of another spelling appeared.
  EXPECT_EQ(QDir(dir()).entryList(QDir::Files | QDir::Hidden).size(), int(std::size(cases)));
  EXPECT_TRUE(ui.alerts.empty());
}

// A plain save has three ways to go: write in place, ask through the TIFF panel when the extension
// names no kind that can be written, or beep when there is no path at all. This test covers the
// last two.
TEST_F(SaveTest, AKindWeOnlyReadIsSavedThroughTheTiffPanelAndNoFileBeeps) {
  makeHalfTransparent();
  for (const char* name : {"layers.psd", "scan.PSB", "noextension"}) {
    canvas->setImagePathOnly(dir() + "/" + name);
    // nullopt stands for Cancel. Each round queues one answer because each save opens one panel.
    ui.panelAnswers = {std::nullopt};
    EXPECT_FALSE(canvas->saveImage()) << name;
    ASSERT_FALSE(ui.panels.empty()) << name;
    EXPECT_EQ(ui.panels.back().title, "Save as TIFF") << name;
    // The proposal goes through the same name table: "scan.PSB" becomes "scan.tiff" and
    // "noextension" becomes "noextension.tiff".
    EXPECT_EQ(ui.panels.back().startName, VTCanvas::targetName(name, "tiff")) << name;
  }
  ui.panelAnswers = {dir() + "/layers.tiff"};
  canvas->setImagePathOnly(dir() + "/layers.psd");
  EXPECT_TRUE(canvas->saveImage());
  // The panel's answer becomes the picture's path, so the next plain save goes to the TIFF and not
  // to the PSD it came from.
  EXPECT_EQ(canvas->imagePath(), dir() + "/layers.tiff");
  EXPECT_EQ(codecs::decodeFile((dir() + "/layers.tiff").toStdString()).kind, codecs::FileKind::Tiff);
  EXPECT_TRUE(ui.alerts.empty());

  canvas->setImagePathOnly({});
  EXPECT_FALSE(canvas->saveImage());
  // The count covers the whole test, so it also shows that the cancelled panels above made no
  // beep.
  EXPECT_EQ(ui.beeps, 1);
}

TEST_F(SaveTest, TiffKeepsTransparencyAndJpegShowsWhiteWithTheComment) {
  makeHalfTransparent();
  ASSERT_TRUE(canvas->saveImageAsTIFF(dir() + "/out.tif"));
  EXPECT_EQ(canvas->imagePath(), dir() + "/out.tif");
  auto tiff = codecs::decodeFile((dir() + "/out.tif").toStdString());
  ASSERT_TRUE(tiff.ok()) << tiff.error;
  // Column 15 lies in the clear right half, so its alpha is 0; column 5 lies in the red half, so
  // its red is 255.
  EXPECT_EQ(tiff.bitmap->pixel(15, 5)[0], 0);
  EXPECT_EQ(tiff.bitmap->pixel(5, 5)[1], 255);

  // A path without an extension gets the kind's own, and imagePath reports the completed name.
  ASSERT_TRUE(canvas->saveImageAsJPEG(dir() + "/out"));
  EXPECT_EQ(canvas->imagePath(), dir() + "/out.jpg");
  const std::string jpegBytes = test::readFile((dir() + "/out.jpg").toStdString());
  // JPEG stores a comment as plain bytes, so a search of the raw file finds it without a decoder.
  EXPECT_NE(jpegBytes.find(codecs::kEditComment), std::string::npos);
  auto jpeg = codecs::decodeFile((dir() + "/out.jpg").toStdString());
  ASSERT_TRUE(jpeg.ok()) << jpeg.error;
  // JPEG works in blocks of 8 pixels. The red edge at column 10 falls in the block of columns 8 to
  // 15, and column 17 in the next one, away from the worst ringing. The limit of 245 leaves room
  // for the rest of the loss.
  const uint8_t* white = jpeg.bitmap->pixel(17, 5);
  EXPECT_EQ(white[0], 255);
  for (int c = 1; c < 4; ++c) EXPECT_GE(white[c], 245);
}

TEST_F(SaveTest, JpegSavesUseThePreferredQualityUnlessAJobSetsItsOwn) {
  ASSERT_TRUE(canvas->newImageWithSize({64, 64}));
  for (int y = 0; y < 64; ++y)  // fine detail, so the quality shows in the size
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = canvas->bitmap()->pixel(x, y);
      // The casts wrap at 256, which makes neighbours differ sharply: red is 37 at (1, 0) and 3 at
      // (7, 0), where 7 * 37 = 259.
      p[0] = 255, p[1] = uint8_t(x * 37 + y * 11), p[2] = uint8_t(x * y), p[3] = uint8_t((x ^ y) * 8);
    }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value.
  auto sizeAt = [&](const QString& name) {
    EXPECT_TRUE(canvas->saveImageAsJPEG(dir() + "/" + name));
    return QFileInfo(dir() + "/" + name).size();
  };
  settings::setJpegQuality(95);
  const qint64 high = sizeAt("high.jpg");
  settings::setJpegQuality(10);
  const qint64 low = sizeAt("low.jpg");
  EXPECT_GT(high, low * 2);
  canvas->setJpegQuality(95);  // a job's own, over the preference
  // The preference is still 10 here, so a size equal to the one at 95 can only come from the
  // canvas's own setting.
  EXPECT_EQ(sizeAt("job.jpg"), high);
}

TEST_F(SaveTest, SavePanelsStartInPicturesOrBesideTheFileAndKeepANameOfTheKind) {
  makeHalfTransparent();
  // One Cancel for each of the three saves below, used up in order.
  ui.panelAnswers = {std::nullopt, std::nullopt, std::nullopt};
  EXPECT_FALSE(canvas->saveImageAsJPEG());
  // The folder need not exist: the path serves only to derive where the panel starts and what it
  // proposes.
  canvas->setImagePathOnly("/x/y/photo.png");
  EXPECT_FALSE(canvas->saveImageAsTIFF());
  canvas->setImagePathOnly("/x/y/photo.JPEG");
  EXPECT_FALSE(canvas->saveImageAsJPEG());
  ASSERT_EQ(ui.panels.size(), 3u);
  EXPECT_EQ(ui.panels[0].startFolder, home.path() + "/Pictures");
  EXPECT_EQ(ui.panels[0].startName, "My Great Image.jpg");
  EXPECT_EQ(ui.panels[1].startFolder, "/x/y");
  EXPECT_EQ(ui.panels[1].startName, "photo.tiff");
  // ".JPEG" already names the kind being saved, so the proposal keeps its spelling, while
  // "photo.png" above had to become "photo.tiff".
  EXPECT_EQ(ui.panels[2].startName, "photo.JPEG");
  EXPECT_EQ(canvas->imagePath(), "/x/y/photo.JPEG");  // cancelled: nothing changes

  struct Case {
    const char* typed;
    const char* written;
  };
  // The typed name meets the same rule as the proposal: "chosen" gains ".tiff", "scan.TIF" stays
  // as typed, and "pic.png" becomes "pic.tiff".
  for (const Case& c : {Case{"chosen", "chosen.tiff"}, Case{"scan.TIF", "scan.TIF"}, Case{"pic.png", "pic.tiff"}}) {
    ui.panelAnswers = {dir() + "/" + c.typed};
    EXPECT_TRUE(canvas->saveImageAsTIFF()) << c.typed;
    EXPECT_EQ(canvas->imagePath(), dir() + "/" + c.written);
    EXPECT_EQ(codecs::decodeFile((dir() + "/" + c.written).toStdString()).kind, codecs::FileKind::Tiff) << c.typed;
  }
  EXPECT_FALSE(QFile::exists(dir() + "/pic.png"));
  EXPECT_TRUE(ui.alerts.empty());

  // A changed extension names another file: replacing it is asked, and
  // Return keeps it.
  touch(dir() + "/other.tiff", "keep me");
  // The user typed "other.png", which does not exist, so a panel would have had nothing to
  // confirm. The save must ask for itself once the name has become "other.tiff".
  ui.panelAnswers = {dir() + "/other.png"};
  // No alert answer is queued, so the question gets its default, which refuses.
  EXPECT_FALSE(canvas->saveImageAsTIFF());
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_EQ(ui.alerts[0].title, "\u201Cother.tiff\u201D already exists. Do you want to replace it?");
  EXPECT_EQ(test::readFile((dir() + "/other.tiff").toStdString()), "keep me");
  ui.panelAnswers = {dir() + "/other.png"};
  // Answer 0 is the button that replaces. The panel answer had to be queued again because the
  // refused save used the first one.
  ui.alertAnswers = {0};
  EXPECT_TRUE(canvas->saveImageAsTIFF());
  EXPECT_EQ(canvas->imagePath(), dir() + "/other.tiff");
}

TEST_F(SaveTest, AFailedWriteAlertsAndLeavesTheOldFileIntact) {
  // Permission bits do not stop root, so the save would succeed and the test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  makeHalfTransparent();
  const QString folder = dir() + "/locked";
  QDir().mkpath(folder);
  touch(folder + "/keep.tiff", "precious");
  ::chmod(QFile::encodeName(folder).constData(), 0555);
  // The folder refuses new files, yet keep.tiff itself could still be opened for writing. The
  // failure therefore shows that a save first makes a new file beside the target instead of
  // writing over the old one.
  EXPECT_FALSE(canvas->saveImageAsTIFF(folder + "/keep.tiff"));
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  // The checks wait until the folder is writable again, because a failed ASSERT returns at once
  // and would leave a folder that cannot be emptied.
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_TRUE(ui.alerts[0].title.contains("keep.tiff"));
  EXPECT_EQ(test::readFile((folder + "/keep.tiff").toStdString()), "precious");
  // Hidden files are counted too, since a leftover temporary could have a name that starts with a
  // dot.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary left
}

TEST_F(SaveTest, AWriteThatFailsHalfWayLeavesTheOldFileIntact) {
  makeHalfTransparent();
  // A target whose folder vanishes: the temporary cannot be made at all.
  EXPECT_FALSE(canvas->saveImageAsJPEG(dir() + "/no/such/folder/x.jpg"));
  EXPECT_EQ(ui.alerts.size(), 1u);
  // A target that cannot be replaced (a folder stands there): the rename fails,
  // the alert says so, and nothing is left behind.
  QDir().mkpath(dir() + "/taken.tiff/inside");
  // A file cannot be renamed over a folder, so this save gets as far as its last step before it
  // fails. The inner folder lets the next checks see that nothing was removed.
  EXPECT_FALSE(canvas->saveImageAsTIFF(dir() + "/taken.tiff"));
  EXPECT_EQ(ui.alerts.size(), 2u);
  EXPECT_TRUE(QDir(dir() + "/taken.tiff/inside").exists());
  EXPECT_TRUE(QDir(dir()).entryList({".taken*"}, QDir::Files | QDir::Hidden).isEmpty());
  // Replacing an existing file goes through a complete new file.
  touch(dir() + "/same.tiff", "old contents");
  ASSERT_TRUE(canvas->saveImageAsTIFF(dir() + "/same.tiff"));
  EXPECT_TRUE(codecs::decodeFile((dir() + "/same.tiff").toStdString()).ok());
}

TEST_F(SaveTest, QuickSaveProposesTheFirstFreeNameAndStaysInTheLibrary) {
  makeHalfTransparent();
  const QString lib = dir() + "/lib";
  QDir().mkpath(lib);
  touch(lib + "/My Great Image 1.tiff");
  touch(lib + "/My Great Image 2.tiff");
  // Numbers 1 and 2 are taken, so 3 is the first free one.
  EXPECT_EQ(proposeQuickSavePath(lib), lib + "/My Great Image 3.tiff");
  for (int i = 3; i <= 99; ++i) touch(lib + QString("/My Great Image %1.tiff").arg(i));
  // With 1 to 99 all taken the search stops at 99 and proposes an existing file. The question
  // about overwriting, tested next, is what then protects it.
  EXPECT_EQ(proposeQuickSavePath(lib), lib + "/My Great Image 99.tiff");

  ui.alertAnswers = {1};  // "No" to overwriting
  EXPECT_FALSE(quickSaveNamed(*canvas, lib, "My Great Image 99.tiff"));
  EXPECT_TRUE(ui.alerted("File already exists"));

  // An empty name, a name with a slash and the two dot names are refused, because they name no
  // file directly in the library. "../x" would otherwise have landed one folder up, which the next
  // check looks for.
  for (const char* bad : {"", "../x", "a/b", "..", "."}) EXPECT_FALSE(quickSaveNamed(*canvas, lib, bad)) << bad;
  EXPECT_FALSE(QFile::exists(dir() + "/x.tiff"));

  // A quick save writes TIFF whatever was typed, so "holiday.png" becomes "holiday.tiff".
  EXPECT_TRUE(quickSaveNamed(*canvas, lib, "holiday.png"));
  EXPECT_TRUE(QFile::exists(lib + "/holiday.tiff"));
  EXPECT_EQ(canvas->imagePath(), lib + "/holiday.tiff");
  // The canvas's own quickSave takes a full path and opens no panel.
  EXPECT_TRUE(canvas->quickSave(lib + "/exact.tiff"));
  EXPECT_TRUE(QFile::exists(lib + "/exact.tiff"));
}

TEST_F(SaveTest, SaveAsTakesTheKindFromTheTypedNameAndOtherwiseFromTheFilter) {
  makeHalfTransparent();
  enum { Tiff, Jpeg, Png };  // the panel's filters, in order
  struct Case {
    const char* typed;
    int filter;
    const char* written;
    codecs::FileKind kind;
  };
  // In the first three cases the typed extension disagrees with the chosen filter and wins. In the
  // last two the filter decides; ".v2" names no known kind, so ".png" is added after it instead of
  // replacing it.
  const Case cases[] = {{"out.png", Tiff, "out.png", codecs::FileKind::Png},
                        {"photo.JPEG", Png, "photo.JPEG", codecs::FileKind::Jpeg},
                        {"scan.TIF", Jpeg, "scan.TIF", codecs::FileKind::Tiff},
                        {"plain", Jpeg, "plain.jpg", codecs::FileKind::Jpeg},
                        {"notes.v2", Png, "notes.v2.png", codecs::FileKind::Png}};
  for (const Case& c : cases) {
    ui.panelAnswers = {dir() + "/" + c.typed};
    // The answer is an index into the filter list, so the enum above must keep the order of
    // saveKindFilters.
    ui.panelKindAnswers = {c.filter};
    ASSERT_TRUE(canvas->saveImageAs()) << c.typed;
    EXPECT_EQ(codecs::decodeFile((dir() + "/" + c.written).toStdString()).kind, c.kind) << c.typed;
    EXPECT_EQ(canvas->imagePath(), dir() + "/" + c.written);
  }
  EXPECT_FALSE(QFile::exists(dir() + "/out.tiff")) << "a typed extension is never changed";
  ASSERT_FALSE(ui.kindPanels.empty());
  EXPECT_EQ(ui.kindPanels.front().kindFilters, VTCanvas::saveKindFilters());
  EXPECT_EQ(ui.kindPanels.back().startKind, Jpeg) << "the panel starts at the kind of the picture's file (plain.jpg)";
}

TEST_F(SaveTest, SaveAsAsksTheQualityOfALossyKindWithThePreferenceAsDefault) {
  ASSERT_TRUE(canvas->newImageWithSize({64, 64}));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = canvas->bitmap()->pixel(x, y);
      // Multiplication binds tighter than the exclusive or, so red at (1, 1) is 37 ^ 11 = 46. As
      // in the quality test above, the busy pattern makes the quality show in the file size.
      p[0] = 255, p[1] = uint8_t(x * 37 ^ y * 11), p[2] = uint8_t(x * y), p[3] = uint8_t(y * 5);
    }
  ui.panelAnswers = {dir() + "/low.jpg", dir() + "/high.jpg", dir() + "/cancelled.jpg", dir() + "/lossless.png"};
  // Three answers serve four saves: low, high and a Cancel for the JPEGs. The PNG must not take
  // one.
  ui.qualityAnswers = {5, 100, std::nullopt};
  ASSERT_TRUE(canvas->saveImageAs());
  ASSERT_TRUE(canvas->saveImageAs());
  EXPECT_FALSE(canvas->saveImageAs()) << "Cancel in the quality sheet saves nothing";
  ASSERT_TRUE(canvas->saveImageAs());
  ASSERT_EQ(ui.qualityQuestions.size(), 3u) << "PNG asks no quality";
  EXPECT_EQ(ui.qualityQuestions.front().kindName, "JPEG");
  // The first question came up before any answer was given, so its starting value can only be the
  // preference.
  EXPECT_EQ(ui.qualityQuestions.front().quality, settings::jpegQuality());
  EXPECT_LT(QFileInfo(dir() + "/low.jpg").size(), QFileInfo(dir() + "/high.jpg").size() / 2);
  EXPECT_FALSE(QFile::exists(dir() + "/cancelled.jpg"));
  EXPECT_EQ(canvas->jpegQuality(), settings::jpegQuality()) << "the answer served that save only";
}

TEST_F(SaveTest, SaveAsAsksBeforeReplacingTheFileTheAddedExtensionNames) {
  makeHalfTransparent();
  touch(dir() + "/plain.tiff");
  // With nothing typed after "plain" and no filter answered, the save settles on TIFF, and so on a
  // file the panel did not name.
  ui.panelAnswers = {dir() + "/plain"};
  ui.alertAnswers = {1};  // Cancel
  EXPECT_FALSE(canvas->saveImageAs());
  EXPECT_TRUE(ui.alerted("\u201Cplain.tiff\u201D already exists. Do you want to replace it?"));
  QFile old(dir() + "/plain.tiff");
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "old");
}

}  // namespace
}  // namespace vt
