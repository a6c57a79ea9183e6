// Opening a damaged photo: the editor shows what could be read with an alert
// that says so; a job's open refuses it; a file that covers too little of
// its picture is refused either way.
#include <QBuffer>
#include <QImage>

#include "canvas/CanvasFixture.h"
#include "platform/codecs/Codecs.h"

namespace vt {
namespace {

using test::CanvasTest;
using Damaged = VTCanvas::DamagedPicture;

// A photo-like JPEG cut off after `share` of its bytes.
QString writeCutJpeg(const QString& path, double share) {
  QImage image(80, 120, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 3, y * 2, (x * y) & 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "JPEG", 90));
  test::writeFile(path.toStdString(), bytes.left(int(bytes.size() * share)).toStdString());
  return path;
}

TEST_F(CanvasTest, TheEditorShowsWhatADamagedPhotoHoldsWithAnAlert) {
  const QString cut = writeCutJpeg(home.path() + "/from the card.jpg", 0.6);
  ASSERT_TRUE(canvas->setImagePath(cut, Damaged::ShowWithAlert));
  EXPECT_EQ(canvas->imagePath(), cut);
  EXPECT_EQ(canvas->imageSize(), (SizeF{80, 120}));
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_EQ(ui.alerts[0].title,
            QString("The picture \u201Cfrom the card.jpg\u201D is damaged; the part that could be read is shown."));
  EXPECT_TRUE(ui.alerts[0].message.contains("rows")) << ui.alerts[0].message.toStdString();
  // The top row came through; the bottom one is grey filler.
  EXPECT_EQ(canvas->bitmap()->pixel(0, 119)[1], 128);
  EXPECT_NEAR(canvas->bitmap()->pixel(40, 0)[1], 120, 6);
}

TEST_F(CanvasTest, AJobsOpenRefusesADamagedPhotoAndKeepsThePicture) {
  ASSERT_TRUE(canvas->newImageWithSize({30, 20}));
  const QString cut = writeCutJpeg(home.path() + "/cut.jpg", 0.6);
  EXPECT_FALSE(canvas->setImagePath(cut));
  EXPECT_EQ(canvas->imageSize(), (SizeF{30, 20}));
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_EQ(ui.alerts[0].title, QString("The picture \u201Ccut.jpg\u201D could not be opened."));
  EXPECT_TRUE(ui.alerts[0].message.contains("damaged")) << ui.alerts[0].message.toStdString();

  // Cut within its first bytes, even the editor refuses it.
  const QString stub = writeCutJpeg(home.path() + "/stub.jpg", 0.02);
  EXPECT_FALSE(canvas->setImagePath(stub, Damaged::ShowWithAlert));
  EXPECT_EQ(canvas->imageSize(), (SizeF{30, 20}));
  ASSERT_EQ(ui.alerts.size(), 2u);
  EXPECT_TRUE(ui.alerts[1].title.contains("could not be opened"));
}

TEST_F(CanvasTest, SavingOverADamagedOriginalAsksFirst) {
  const QString cut = writeCutJpeg(home.path() + "/from the card.jpg", 0.6);
  const std::string before = test::readFile(cut.toStdString());
  ASSERT_TRUE(canvas->setImagePath(cut, Damaged::ShowWithAlert));
  const QString question =
      "\u201Cfrom the card.jpg\u201D was damaged when it was opened. Saving replaces it with what could be read.";
  // Cancel, and Save a Copy… (the default) to another name, leave the original as it was.
  ui.alertAnswers = {2};
  EXPECT_FALSE(canvas->saveImage());
  ASSERT_TRUE(ui.alerted(question));
  EXPECT_EQ(ui.alerts.back().buttons, (QStringList{"Save a Copy\u2026", "Replace", "Cancel"}));
  EXPECT_EQ(ui.alerts.back().defaultIndex(), 0);
  ui.alertAnswers = {0};
  ui.panelAnswers = {home.path() + "/copy.jpg"};
  EXPECT_TRUE(canvas->saveImage());
  EXPECT_EQ(test::readFile(cut.toStdString()), before);
  EXPECT_EQ(codecs::decodeFile(home.path().toStdString() + "/copy.jpg").kind, codecs::FileKind::Jpeg);

  // Replace writes what is shown, and asks no more after that.
  ASSERT_TRUE(canvas->setImagePath(cut, Damaged::ShowWithAlert));
  ui.alerts.clear();
  ui.alertAnswers = {1};
  EXPECT_TRUE(canvas->saveImage());
  EXPECT_TRUE(ui.alerted(question));
  EXPECT_NE(test::readFile(cut.toStdString()), before);
  ui.alerts.clear();
  EXPECT_TRUE(canvas->saveImage());
  EXPECT_FALSE(ui.alerted(question));
}

}  // namespace
}  // namespace vt
