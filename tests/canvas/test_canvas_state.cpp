// Canvas state: a fresh canvas, new images, opening files and their failures,
// the image path, and the first snapshot of an opened picture.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>

#include "canvas/CanvasFixture.h"

namespace vt {
namespace {

using test::CanvasTest;

// Writes the file with Qt's own encoder and returns the path, so that a test can name and create
// it in one line. It uses EXPECT because a function with a return value cannot use ASSERT.
QString writePng(const QString& path, int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

TEST_F(CanvasTest, AFreshCanvasHasNoImageAndTheInitialSettings) {
  EXPECT_EQ(canvas->imageSize(), (SizeF{0, 0}));
  EXPECT_FALSE(canvas->imageLoaded());
  EXPECT_TRUE(canvas->imagePath().isEmpty());
  EXPECT_TRUE(canvas->imagePathNil());
  EXPECT_EQ(canvas->mColor, Color::black());
  EXPECT_EQ(canvas->mSize, 20.0f);
  EXPECT_EQ(canvas->mZoom, 1.0f);
  // An index of -1 means that no snapshot exists; the first one gets 0.
  EXPECT_EQ(canvas->undoIndex(), -1);
  EXPECT_EQ(canvas->undoRedoIndex(), -1);
  EXPECT_TRUE(canvas->mSelectionMaskClear);
  EXPECT_TRUE(canvas->mDrawFinishedFlag);
  EXPECT_EQ(canvas->mTransformRecord.scale, 1.0f);
  EXPECT_FALSE(canvas->bitmap());
}

TEST_F(CanvasTest, ANewImageIsTransparentAndResetsTheSelectionAndUndo) {
  ASSERT_TRUE(canvas->newImageWithSize({640, 480}));
  // The members are set directly to give the second new image something to clear, including the
  // running selection timer and the info text.
  canvas->mSelectionPath = Path::rect({1, 1, 5, 5});
  canvas->mAuxSelectionPath = Path::rect({2, 2, 5, 5});
  canvas->mSelectionImage = Bitmap::create(4, 4);
  canvas->restartMarchingAnts();
  canvas->setInfoText("{{1, 1}, {5, 5}}");

  ASSERT_TRUE(canvas->newImageWithSize({16, 16}));
  // Sixteen pixels of 4 bytes fill 64 bytes, yet a row takes 128. Code that walks the bitmap must
  // step by rowBytes and not by the width.
  EXPECT_EQ(canvas->bitmap()->rowBytes(), 128);
  EXPECT_FALSE(canvas->mSelectionPath);
  EXPECT_FALSE(canvas->mAuxSelectionPath);
  EXPECT_FALSE(canvas->mSelectionImage);
  EXPECT_FALSE(canvas->mSelectionTimer);
  EXPECT_TRUE(canvas->infoText().isEmpty());
  EXPECT_FALSE(canvas->mSelectionMaskData) << "nothing selected keeps no mask";
  EXPECT_TRUE(canvas->mSelectionMaskClear);
  const Bitmap* b = canvas->bitmap();
  // ASSERT ends the loop at the first stray byte instead of reporting thousands.
  for (size_t i = 0; i < b->byteCount(); ++i) ASSERT_EQ(b->data()[i], 0);
  // The first snapshot is taken at once.
  EXPECT_EQ(canvas->undoRedoIndex(), 0);
  EXPECT_EQ(canvas->undoIndex(), 0);
}

TEST_F(CanvasTest, ANewImageOfARefusedSizeAlertsAndKeepsThePicture) {
  ASSERT_TRUE(canvas->newImageWithSize({30, 20}));
  // A side of 0 and a side of 70000 are both refused, each with its own alert, before the current
  // picture is given up.
  EXPECT_FALSE(canvas->newImageWithSize({0, 100}));
  EXPECT_FALSE(canvas->newImageWithSize({70000, 10}));
  EXPECT_EQ(ui.alerts.size(), 2u);
  EXPECT_EQ(canvas->imageSize(), (SizeF{30, 20}));
}

TEST_F(CanvasTest, SetImagePathWithTheEmptyStringOnlyForgetsTheFile) {
  const QString file = writePng(home.path() + "/red.png", 8, 6, Qt::red);
  ASSERT_TRUE(canvas->setImagePath(file));
  EXPECT_EQ(canvas->imagePath(), file);
  EXPECT_EQ(canvas->bitmap()->pixel(3, 3)[1], 255);
  // The empty path is not treated as a file that failed to open: the size and the pixels stay, and
  // only the link to the file goes.
  canvas->setImagePath({});
  EXPECT_TRUE(canvas->imagePath().isEmpty());
  EXPECT_EQ(canvas->imageSize(), (SizeF{8, 6}));
  EXPECT_EQ(canvas->bitmap()->pixel(3, 3)[1], 255);
}

TEST_F(CanvasTest, ImagePathNilOnceTheFileIsGone) {
  const QString file = writePng(home.path() + "/gone.png", 4, 4, Qt::blue);
  ASSERT_TRUE(canvas->setImagePath(file));
  EXPECT_FALSE(canvas->imagePathNil());
  QFile::remove(file);
  // Nobody tells the canvas about the removal, so the answer has to come from a look at the disk.
  // The picture in memory outlives its file.
  EXPECT_TRUE(canvas->imagePathNil());
  EXPECT_TRUE(canvas->imagePath().isEmpty());
  EXPECT_TRUE(canvas->imageLoaded());
}

TEST_F(CanvasTest, AFileThatCannotBeOpenedLeavesEverythingAsItWas) {
  const QString good = writePng(home.path() + "/good.png", 10, 7, Qt::green);
  ASSERT_TRUE(canvas->setImagePath(good));
  // Waits for the delayed first snapshot and its thread, so that the index is settled at 0 before
  // the failures. Otherwise it could change during the loop and hide or fake an effect.
  ASSERT_TRUE(waitFor([&] { return canvas->undoIndex() == 0 && !canvas->undoThreadRunning(); }));
  canvas->mSelectionPath = Path::rect({1, 1, 3, 3});

  const QString damaged = home.path() + "/damaged.png";
  // The signature is that of a real PNG, so the file passes for one by its first bytes and fails
  // only when it is decoded. The missing file fails earlier, and both must leave the same state.
  test::writeFile(damaged.toStdString(), "\x89PNG\r\n\x1a\n garbage");
  const QString missing = home.path() + "/missing.jpg";
  for (const QString& bad : {damaged, missing}) {
    EXPECT_FALSE(canvas->setImagePath(bad));
    EXPECT_EQ(canvas->imagePath(), good);
    EXPECT_EQ(canvas->imageSize(), (SizeF{10, 7}));
    // The selection survives only if the canvas clears its state after a successful decode and not
    // before.
    EXPECT_TRUE(canvas->mSelectionPath);
    EXPECT_EQ(canvas->undoIndex(), 0);
  }
  ASSERT_EQ(ui.alerts.size(), 2u);
  EXPECT_TRUE(ui.alerts[0].title.contains("damaged.png"));
  EXPECT_FALSE(ui.alerts[0].message.isEmpty());
  EXPECT_TRUE(ui.alerts[1].title.contains("missing.jpg"));
}

TEST_F(CanvasTest, AnOpenedPictureTakesItsFirstSnapshotAfterAMoment) {
  const QString file = writePng(home.path() + "/a.png", 12, 9, Qt::yellow);
  ASSERT_TRUE(canvas->setImagePath(file));
  // Unlike a new image, which has snapshot 0 at once, an opened picture has none yet when
  // setImagePath returns.
  EXPECT_EQ(canvas->undoIndex(), -1);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(waitFor([&] { return canvas->undoIndex() == 0; }));
  // The clock starts after the open, so this is a lower bound on the delay, in milliseconds.
  EXPECT_GE(clock.elapsed(), 250);
  // The index moves before the files are complete, so the thread must finish before the folder is
  // checked.
  ASSERT_TRUE(waitFor([&] { return !canvas->undoThreadRunning(); }));
  EXPECT_TRUE(QFile::exists(canvas->undoFolder() + "/C_0.tiles"));
  EXPECT_TRUE(QFile::exists(canvas->undoFolder() + "/T_0_0.zst"));
}

TEST_F(CanvasTest, NewImageForMeLeavesTheUndoPositionsAlone) {
  ASSERT_TRUE(canvas->newImageWithSize({20, 20}));
  ASSERT_TRUE(waitFor([&] { return !canvas->undoThreadRunning(); }));
  canvas->mSelectionPath = Path::rect({1, 1, 3, 3});
  // This variant changes the picture and drops the selection like a new image, but the undo index
  // stays at 0: it records no step of its own.
  ASSERT_TRUE(canvas->newImageForMeWithSize({40, 10}));
  EXPECT_EQ(canvas->undoIndex(), 0);
  EXPECT_EQ(canvas->imageSize(), (SizeF{40, 10}));
  EXPECT_FALSE(canvas->mSelectionPath);
}

}  // namespace
}  // namespace vt
