// The picture without any widget: opened, changed through the edit gate,
// undone, redone and saved, with its unsaved state and named history.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "document/Document.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

std::vector<uint8_t> bytesOf(const Bitmap& b) { return {b.data(), b.data() + b.byteCount()}; }
// The alpha plane, which every step of the history keeps exactly.
std::vector<uint8_t> alphaOf(const Bitmap& b) {
  std::vector<uint8_t> alpha;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) alpha.push_back(b.pixel(x, y)[0]);
  return alpha;
}

void paint(Bitmap& b, const QRect& r, std::array<uint8_t, 4> argb) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) std::memcpy(b.pixel(x, y), argb.data(), 4);
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto start = Bitmap::create(40, 30);
    ASSERT_TRUE(start);
    paint(*start, {0, 0, 40, 30}, {255, 200, 100, 50});
    file = dir.path() + "/shapes.png";
    ASSERT_TRUE(codecs::writePng(*start, file.toStdString()).ok);
    ASSERT_TRUE(doc.open(file).ok);
    doc.setPath(file);
  }
  void settle() {
    ASSERT_TRUE(test::waitUntil([&] { return !doc.undoThreadRunning(); }, 5000));
  }

  test::ScopedHome home;
  QTemporaryDir dir;
  QString file;
  Document doc;
};

TEST_F(DocumentTest, OpenedEditedUndoneRedoneAndSavedWithoutAWidget) {
  EXPECT_FALSE(doc.unsaved());
  EXPECT_EQ(doc.title(), "shapes.png \u2014 Vantelo");
  EXPECT_EQ(doc.kind(), codecs::FileKind::Png);
  const std::vector<uint8_t> opened = alphaOf(*doc.bitmap());

  QSignalSpy changed(&doc, &Document::pixelsChanged);
  // The rectangle reaches past the picture: only its part on the picture is reported.
  ASSERT_TRUE(doc.edit(QRect(30, 20, 20, 20), "Fill", [&] { paint(*doc.bitmap(), {30, 20, 10, 10}, {0, 0, 0, 0}); }));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toRect(), QRect(30, 20, 10, 10));
  EXPECT_TRUE(doc.unsaved());
  EXPECT_EQ(doc.title(), "*shapes.png \u2014 Vantelo");
  settle();
  EXPECT_EQ(doc.stepNames(), QStringList({"Open", "Fill"}));
  const std::vector<uint8_t> editedAlpha = alphaOf(*doc.bitmap());

  ASSERT_TRUE(doc.undo());
  settle();
  EXPECT_EQ(alphaOf(*doc.bitmap()), opened);
  EXPECT_FALSE(doc.unsaved());
  EXPECT_TRUE(doc.canRedo());
  EXPECT_EQ(doc.stepName(doc.undoRedoIndex() + 1), "Fill");
  ASSERT_TRUE(doc.redo());
  EXPECT_EQ(alphaOf(*doc.bitmap()), editedAlpha);
  EXPECT_TRUE(doc.unsaved());

  const QString copy = dir.path() + "/copy.png";
  const std::vector<uint8_t> shown = bytesOf(*doc.bitmap());
  ASSERT_TRUE(doc.save(Document::Format::Png, copy, 90).ok);
  EXPECT_FALSE(doc.unsaved());
  EXPECT_EQ(doc.path(), copy);
  const codecs::DecodeResult back = codecs::decodeFile(copy.toStdString());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(bytesOf(*back.bitmap), shown);  // the file holds what is shown
}

// The command line and the batch convert a picture and are gone: a folder of
// snapshots and a recovery note, each flushed to disk, would only cost time
// and leave something to clean up.
TEST(OneShotDocument, KeepsNoHistoryOnDisk) {
  test::ScopedHome home;
  QTemporaryDir dir;
  auto start = Bitmap::create(8, 6);
  ASSERT_TRUE(start);
  const QString file = dir.path() + "/in.png";
  ASSERT_TRUE(codecs::writePng(*start, file.toStdString()).ok);
  Document doc;
  doc.keepNoHistory();
  ASSERT_TRUE(doc.open(file).ok);
  ASSERT_TRUE(doc.edit(QRect(0, 0, 2, 2), "Fill", [&] { paint(*doc.bitmap(), {0, 0, 2, 2}, {255, 9, 9, 9}); }));
  EXPECT_TRUE(doc.unsaved());
  ASSERT_TRUE(doc.save(Document::Format::Png, dir.path() + "/out.png", 90).ok);
  EXPECT_TRUE(doc.undoFolder().isEmpty());
  const QDir cache(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/Vantelo");
  EXPECT_TRUE(cache.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) << cache.path().toStdString();
}

TEST_F(DocumentTest, AChangeThatChangedNothingTakesNoStep) {
  settle();
  EXPECT_FALSE(doc.edit(doc.bounds(), "Fill", [] { return false; }));
  settle();
  EXPECT_FALSE(doc.unsaved());
  EXPECT_EQ(doc.undoIndex(), 0);  // only the opened picture's own snapshot
}

TEST_F(DocumentTest, AChangeOutsideTheHistoryStillMarksThePicture) {
  settle();
  ASSERT_TRUE(doc.editWithoutStep(QRect(0, 0, 4, 4), [&] { paint(*doc.bitmap(), {0, 0, 4, 4}, {255, 1, 2, 3}); }));
  EXPECT_TRUE(doc.unsaved());
  settle();
  EXPECT_EQ(doc.undoIndex(), 0);
  // Undoing back past a recorded step to the file's state is clean again.
  ASSERT_TRUE(doc.edit(QRect(5, 5, 1, 1), "Pencil", [&] { paint(*doc.bitmap(), {5, 5, 1, 1}, {255, 9, 9, 9}); }));
  settle();
  ASSERT_TRUE(doc.undo());
  EXPECT_FALSE(doc.unsaved());
}

// Undo writes back into the buffer only the tiles that differ from the step:
// the buffer stays the same one, and only those tiles are reported changed.
TEST_F(DocumentTest, UndoPutsBackOnlyTheTilesThatDifferIntoTheSameBuffer) {
  ASSERT_TRUE(doc.newBlank(700, 300));  // tiles of 256 x 256: 3 x 2
  settle();
  const std::vector<uint8_t> blank = bytesOf(*doc.bitmap());
  const Bitmap* buffer = doc.bitmap();
  ASSERT_TRUE(doc.edit(QRect(300, 10, 5, 5), "Pencil", [&] { paint(*doc.bitmap(), {300, 10, 5, 5}, {255, 9, 9, 9}); }));
  settle();
  QSignalSpy changed(&doc, &Document::pixelsChanged);
  QSignalSpy replaced(&doc, &Document::bitmapReplaced);
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(bytesOf(*doc.bitmap()), blank);
  EXPECT_EQ(doc.bitmap(), buffer);
  EXPECT_EQ(replaced.count(), 0);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toRect(), QRect(256, 0, 256, 256));
  ASSERT_TRUE(doc.redo());
  EXPECT_EQ(doc.bitmap()->pixel(302, 12)[1], 9);
}

// A stroke still being drawn is recorded as its own step before the change
// that interrupts it, so no snapshot ever holds half of it.
TEST_F(DocumentTest, TheGateEndsARunningStrokeFirst) {
  bool strokeRunning = true;
  std::vector<std::string> order;
  doc.setStrokeFinisher([&] {
    if (!strokeRunning) return;
    strokeRunning = false;
    order.push_back("stroke ended");
    doc.edit(QRect(0, 0, 2, 2), "Brush Stroke", [] {});
  });
  doc.edit(QRect(1, 1, 1, 1), "Fill", [&] {
    order.push_back(strokeRunning ? "changed during the stroke" : "changed");
  });
  settle();
  EXPECT_EQ(order, (std::vector<std::string>{"stroke ended", "changed"}));
  EXPECT_EQ(doc.stepNames(), QStringList({"Open", "Brush Stroke", "Fill"}));
}

TEST_F(DocumentTest, AFileThatCannotBeReadChangesNothing) {
  const QString junk = dir.path() + "/junk.png";
  QFile f(junk);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  f.close();
  const std::vector<uint8_t> before = bytesOf(*doc.bitmap());
  const Document::OpenResult result = doc.open(junk);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(bytesOf(*doc.bitmap()), before);
  EXPECT_EQ(doc.path(), file);
}

// A save encodes from the buffer itself; a change that lands meanwhile waits
// for the writer, so the file holds the picture as it was when saving began,
// and the change that came after leaves the picture unsaved.
TEST_F(DocumentTest, AChangeDuringASaveWaitsForTheWriter) {
  const QString target = dir.path() + "/saved.png";
  bool changed = false;
  doc.setLongWorkRunner([&](const std::function<void()>& work) {
    std::thread writer(work);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the writer is under way
    changed = doc.edit({0, 0, 40, 30}, "Fill", [&] { paint(*doc.bitmap(), {0, 0, 40, 30}, {255, 0, 0, 255}); });
    writer.join();
  });
  ASSERT_TRUE(doc.save(Document::Format::Png, target, 90).ok);
  EXPECT_TRUE(changed);
  const codecs::DecodeResult written = codecs::decodeFile(target.toStdString());
  ASSERT_TRUE(written.ok()) << written.error;
  EXPECT_EQ(written.bitmap->pixel(5, 5)[3], 50) << "the file holds the picture from before the change";
  EXPECT_EQ(doc.bitmap()->pixel(5, 5)[3], 255);
  EXPECT_TRUE(doc.unsaved());
  settle();
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// The selection without a widget: a region is lifted into a floating image,
// placed elsewhere and anchored there as one step, which ends the float and,
// unless the outline is kept, the outline and its mask too.
TEST_F(DocumentTest, AFloatingImageIsAnchoredWhereItWasPlacedAsOneStep) {
  const std::array<uint8_t, 4> red{255, 255, 0, 0};
  doc.edit({0, 0, 10, 10}, "Paint", [&] { paint(*doc.bitmap(), {0, 0, 10, 10}, red); });
  settle();
  const std::vector<uint8_t> before = bytesOf(*doc.bitmap());
  const int stepsBefore = doc.undoIndex();
  std::array<uint8_t, 4> untouched;
  std::memcpy(untouched.data(), doc.bitmap()->pixel(15, 5), 4);

  for (const bool keepOutline : {false, true}) {
    SCOPED_TRACE(keepOutline ? "outline kept" : "outline ended");
    QSignalSpy floatingChanged(&doc, &Document::floatingChanged);
    Document::Selection& sel = doc.selection();
    sel.outline = Path::rect({0, 0, 10, 10});
    ASSERT_TRUE(doc.liftOutline());
    ASSERT_TRUE(doc.floating());
    EXPECT_EQ(std::memcmp(sel.floating->pixel(9, 9), red.data(), 4), 0) << "the pixels under the outline";
    EXPECT_EQ(doc.selectionImageSize().width, 10);
    // Moved by (20, 10): the outline goes with it, the mask marks it.
    sel.placement.position = {25, 15};
    sel.outline = Path::rect({20, 10, 10, 10});
    sel.pasteInto = Path::rect({0, 0, 40, 30});
    doc.createSelectionMask();
    doc.selectionPathToMask();
    sel.maskClear = false;
    ASSERT_EQ(doc.selectionMaskView().data[15 * 40 + 25], 0);

    ASSERT_TRUE(doc.anchorFloating(keepOutline, 1.0f));
    EXPECT_FALSE(doc.floating());
    EXPECT_FALSE(sel.pasteInto);
    EXPECT_EQ(doc.hasOutline(), keepOutline);
    if (keepOutline) {
      EXPECT_EQ(doc.selectionMaskView().data[15 * 40 + 25], 0) << "the mask follows the outline";
    } else {
      EXPECT_FALSE(sel.maskData) << "the mask goes with the outline";
    }
    ASSERT_EQ(floatingChanged.count(), 2);
    EXPECT_FALSE(floatingChanged.at(1).at(0).toBool());

    EXPECT_EQ(std::memcmp(doc.bitmap()->pixel(25, 15), red.data(), 4), 0) << "drawn where it was placed";
    EXPECT_EQ(std::memcmp(doc.bitmap()->pixel(5, 5), red.data(), 4), 0) << "the lifted pixels stay";
    EXPECT_EQ(std::memcmp(doc.bitmap()->pixel(15, 5), untouched.data(), 4), 0);
    settle();
    EXPECT_EQ(doc.undoIndex(), stepsBefore + 1);
    EXPECT_EQ(doc.stepName(doc.undoIndex()), "Anchor");
    ASSERT_TRUE(doc.undo());
    settle();
    EXPECT_EQ(bytesOf(*doc.bitmap()), before);
    sel.outline.reset();
    doc.clearSelectionMask();
  }
}

TEST_F(DocumentTest, AnchoringWithoutAFloatingImageOrAnOutlineChangesNothing) {
  settle();
  const int steps = doc.undoIndex();
  EXPECT_FALSE(doc.anchorFloating(false, 1.0f)) << "nothing floats";
  EXPECT_FALSE(doc.liftOutline()) << "nothing to lift without an outline";
  doc.startFloating(Bitmap::create(4, 4), {0, 0, 4, 4});
  EXPECT_FALSE(doc.anchorFloating(false, 1.0f)) << "no outline";
  EXPECT_TRUE(doc.floating());
  doc.dropFloatingImage();
  EXPECT_FALSE(doc.floating());
  EXPECT_EQ(doc.selectionImageSize().width, 0);
  EXPECT_EQ(doc.undoIndex(), steps);
  EXPECT_FALSE(doc.unsaved());
}

TEST(DocumentRecovery, ARecoveredPictureKeepsTheProfileAndMetadataOfItsFile) {
  test::ScopedHome home;
  QTemporaryDir dir;
  const std::string text = test::readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
  const std::vector<uint8_t> adobe(text.begin(), text.end());
  auto picture = Bitmap::create(12, 8);
  codecs::EncodeRequest request;
  request.kind = codecs::FileKind::Jpeg;
  request.iccProfile = adobe;
  const auto bytes = codecs::encodePicture(*picture, request).bytes;
  const QString file = dir.path() + "/photo.jpg";
  ASSERT_TRUE(test::writeFile(file.toStdString(), std::string(bytes.begin(), bytes.end())));
  Document doc;
  ASSERT_TRUE(doc.recover(Bitmap::create(12, 8), file));
  EXPECT_EQ(doc.iccProfile(), adobe);
  EXPECT_FALSE(doc.metadata().exif.empty());  // our comment's block, at least
  // A file that is gone leaves an untagged picture.
  Document orphan;
  ASSERT_TRUE(orphan.recover(Bitmap::create(12, 8), dir.path() + "/gone.jpg"));
  EXPECT_TRUE(orphan.iccProfile().empty());
}

}  // namespace
}  // namespace vt
