// The New and Resize dialogs: the size estimate, the Resize fields kept in
// line by their tags, applying the size, and New proposing the size of a
// picture on the clipboard; two runs drive the real modal dialogs.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "app/SizeEstimate.h"
#include "app/VTAppController.h"
#include "app/VTMainWindow.h"
#include "app/VTNewImageDialog.h"
#include "app/VTResizeDialog.h"
#include "canvas/CanvasFixture.h"
#include "platform/codecs/Codecs.h"

namespace vt {
namespace {

// Tests the size text on its own, then the two dialogs that show it, and finally both dialogs run
// modally from the controller. The Resize tests work on an 800 x 600 image: they put text into a
// field and call resize_set with the field's tag, since setting text from code does not run the
// action. The New tests place a picture on the clipboard and call proposeClipboardSize. In the
// end-to-end tests a timer set before the command answers the dialog, because the command returns
// only once the dialog has closed.
TEST(SizeEstimate, KilobytesUpToTwoThousandThenMegabytes) {
  const struct {
    // The estimate counts four bytes a pixel and rounds to whole units: 1000 x 500 x 4 / 1024 =
    // 1953.125 KB. Megabytes are used only above 2000 KB.
    int w, h;
    const char* text;
  } cases[] = {
      {1000, 500, "1953 KB"},  // 1953.125
      {1024, 512, "2 MB"},     // 2048 KB
      {1600, 1200, "7 MB"},    // 7.32 MB
      {800, 640, "2000 KB"},   // exactly 2000 is not above
      {801, 640, "2 MB"},      // 2002.5 KB
      {640, 480, "1200 KB"},
      {1, 1, "0 KB"},
      {0, 0, "0 KB"},
      {1000, 1000, "4 MB"},  // 3.81 rounds up
      {400, 300, "469 KB"},  // 468.75 rounds up
  };
  for (const auto& c : cases) EXPECT_EQ(sizeEstimateText(c.w, c.h), c.text) << c.w << " x " << c.h;
}

class ResizeDialogTest : public test::CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    ASSERT_TRUE(canvas->newImageWithSize({800, 600}));
    dialog = std::make_unique<VTResizeDialog>(*canvas);
    dialog->loadCurrentSize();
  }
  void TearDown() override {
    // The dialog was built on the canvas, so it goes before the base class takes the canvas down.
    dialog.reset();
    CanvasTest::TearDown();
  }
  // Maps the tags 100 to 103 to their fields. Any other tag gives the height percentage, so pass
  // only these four.
  QLineEdit* field(int tag) const {
    switch (tag) {
      case 100: return dialog->mResize_Width;
      case 101: return dialog->mResize_Height;
      case 102: return dialog->mResize_Width_P;
      default: return dialog->mResize_Height_P;
    }
  }
  // Text that is no number, the empty text included, reads as 0.
  float number(int tag) const { return field(tag)->text().toFloat(); }

  std::unique_ptr<VTResizeDialog> dialog;
};

TEST_F(ResizeDialogTest, OpeningShowsTheCurrentSizeAndOneHundredPercent) {
  EXPECT_EQ(dialog->mResize_Width->text(), "800");
  EXPECT_EQ(dialog->mResize_Height->text(), "600");
  EXPECT_EQ(dialog->mResize_Width_P->text(), "100");
  EXPECT_EQ(dialog->mResize_Height_P->text(), "100");
  // 800 x 600 x 4 / 1024 = 1875, still below the change to megabytes.
  EXPECT_EQ(dialog->mResize_FileSize->text(), "1875 KB");
}

TEST_F(ResizeDialogTest, EachFieldBringsTheOthersInLine) {
  struct Case {
    const char* name;
    bool keepAspect;
    int tag;
    const char* typed;
    float width, height, widthPercent, heightPercent;
  };
  // Percentages refer to the image's 800 x 600. Typing 33.3 % gives a width of 266.4, shown as
  // 266, and the typed percentage stays; the height becomes 200, and its percentage is worked out
  // from that rounded value, 200 / 600 = 33.33 %.
  const Case cases[] = {
      {"width, aspect kept", true, 100, "400", 400, 300, 50, 50},
      {"width, aspect free", false, 100, "400", 400, 600, 50, 100},
      {"height, aspect kept", true, 101, "150", 200, 150, 25, 25},
      {"height, aspect free", false, 101, "150", 800, 150, 100, 25},
      {"width %, aspect kept", true, 102, "33.3", 266, 200, 33.3f, 200.0f / 600 * 100},
      {"width %, aspect free", false, 102, "33.3", 266, 600, 33.3f, 100},
      {"height %, aspect kept", true, 103, "150", 1200, 900, 150, 150},
      {"an empty width reads as 0", true, 100, "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to 800 x 600 and 100 % for each case. The check box is not reset by this, so it is set
    // explicitly.
    dialog->loadCurrentSize();
    dialog->mResize_KeepAspectRatio->setChecked(c.keepAspect);
    field(c.tag)->setText(c.typed);
    dialog->resize_set(c.tag);
    EXPECT_FLOAT_EQ(number(100), c.width);
    EXPECT_FLOAT_EQ(number(101), c.height);
    // Percentages are shown to six digits.
    EXPECT_NEAR(number(102), c.widthPercent, 1e-4);
    EXPECT_NEAR(number(103), c.heightPercent, 1e-4);
    EXPECT_EQ(dialog->mResize_FileSize->text(), sizeEstimateText(int(c.width), int(c.height)));
  }
}

TEST_F(ResizeDialogTest, AnotherTagChangesNoFieldButTheEstimate) {
  dialog->mResize_Width->setText("1024");
  dialog->mResize_Height->setText("512");
  // 7 belongs to no field, so the percentages stay at 100 although the sizes differ; the estimate
  // still follows the typed 1024 x 512, which is 2048 KB.
  dialog->resize_set(7);
  EXPECT_EQ(dialog->mResize_Width_P->text(), "100");
  EXPECT_EQ(dialog->mResize_Height_P->text(), "100");
  EXPECT_EQ(dialog->mResize_FileSize->text(), "2 MB");
}

// The fields run their action when editing ends, not while the dialog writes them.
TEST_F(ResizeDialogTest, ReturnInAFieldRunsItsAction) {
  dialog->show();
  // Selects the "800" so that the typed digits replace it instead of being added to it.
  dialog->mResize_Width->selectAll();
  QTest::keyClicks(dialog->mResize_Width, "400");
  EXPECT_EQ(dialog->mResize_Height->text(), "600");  // nothing happens per keystroke
  // Return ends the editing, which runs the same action as resize_set with the width's tag.
  QTest::keyClick(dialog->mResize_Width, Qt::Key_Return);
  EXPECT_EQ(dialog->mResize_Height->text(), "300");
  EXPECT_EQ(dialog->mResize_Width_P->text(), "50");
}

TEST_F(ResizeDialogTest, OkAppliesTheSizeWithOrWithoutScaling) {
  fill(255, 255, 0, 0);
  // resize_set is not called, so the height stays at the typed 700; resize_ok takes the fields as
  // they are.
  dialog->mResize_Width->setText("1000");
  dialog->mResize_Height->setText("700");
  dialog->mResize_ScaleImage->setChecked(false);
  dialog->resize_ok();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(canvas->imageSize(), (SizeF{1000, 700}));
  // (799, 599) is the last pixel of the old picture and (800, 600) the first one beyond its
  // corner.
  EXPECT_EQ(canvas->bitmap()->pixel(799, 599)[0], 255);
  EXPECT_EQ(canvas->bitmap()->pixel(800, 600)[0], 0);  // only the canvas grew

  // The first resize leaves the undo thread working; it must finish before the image is resized
  // again.
  ASSERT_TRUE(waitFor([&] { return !canvas->undoThreadRunning(); }));
  dialog->loadCurrentSize();
  EXPECT_EQ(dialog->mResize_Width->text(), "1000");
  EXPECT_FALSE(dialog->mResize_ScaleImage->isChecked());  // the check boxes keep their state
  dialog->mResize_ScaleImage->setChecked(true);
  dialog->mResize_Width->setText("100");
  // The height follows the width: 700 x 100 / 1000 = 70.
  dialog->resize_set(VTResizeDialog::WidthTag);
  dialog->resize_ok();
  EXPECT_EQ(canvas->imageSize(), (SizeF{100, 70}));
  // The whole picture scaled: the red part, 800 x 600 of 1000 x 700, fills 80 x 60.
  EXPECT_EQ(canvas->bitmap()->pixel(70, 50)[0], 255);
  // Lies outside the 80 x 60 part, in the area added by the first resize.
  EXPECT_EQ(canvas->bitmap()->pixel(95, 65)[0], 0);
}

TEST_F(ResizeDialogTest, OkWithASizeOfZeroAlertsAndKeepsTheImage) {
  dialog->mResize_Width->setText("0");
  dialog->resize_ok();
  EXPECT_TRUE(ui.alerted("The image cannot be resized."));
  EXPECT_EQ(canvas->imageSize(), (SizeF{800, 600}));
}

// A picture of w x h on the clipboard, in the one format given.
void putPictureOnClipboard(const char* format, int w, int h) {
  auto bitmap = Bitmap::create(w, h);
  std::vector<uint8_t> bytes = QByteArray(format) == "image/png" ? codecs::encodePng(*bitmap) : codecs::encodeTiff(*bitmap);
  auto* data = new QMimeData;
  // QByteArray copies the bytes, so the vector may go at the end of the function.
  data->setData(format, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  // The clipboard takes ownership of data, which must not be deleted here.
  QApplication::clipboard()->setMimeData(data);
}

TEST(NewImageDialog, ProposesTheSizeOfAPictureOnTheClipboard) {
  RecordingUi ui;
  VTNewImageDialog dialog;
  putPictureOnClipboard("image/tiff", 640, 480);
  dialog.proposeClipboardSize();
  EXPECT_EQ(dialog.mNew_Width->value(), 640);
  EXPECT_EQ(dialog.mNew_Height->value(), 480);
  EXPECT_EQ(dialog.mNew_FileSize->text(), "1200 KB");

  putPictureOnClipboard("image/png", 33, 44);
  dialog.proposeClipboardSize();
  EXPECT_EQ(dialog.mNew_Width->value(), 33);
  EXPECT_EQ(dialog.mNew_Height->value(), 44);

  QImage image(12, 7, QImage::Format_ARGB32);
  image.fill(Qt::red);
  // Here Qt itself offers the image, not encoded bytes under one chosen format.
  QApplication::clipboard()->setImage(image);
  dialog.proposeClipboardSize();
  EXPECT_EQ(dialog.mNew_Width->value(), 12);
  EXPECT_EQ(dialog.mNew_Height->value(), 7);
}

TEST(NewImageDialog, WithoutAPictureTheFieldsKeepTheirValues) {
  RecordingUi ui;
  VTNewImageDialog dialog;
  dialog.mNew_Width->setValue(321);
  dialog.mNew_Height->setValue(123);
  QApplication::clipboard()->setText("no picture");
  dialog.proposeClipboardSize();
  auto* damaged = new QMimeData;
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // The data starts like a TIFF file but cannot be decoded, so it must count as no picture.
  damaged->setData("image/tiff", QByteArray("II*\0garbage", 11));
  QApplication::clipboard()->setMimeData(damaged);
  dialog.proposeClipboardSize();
  EXPECT_EQ(dialog.mNew_Width->value(), 321);
  EXPECT_EQ(dialog.mNew_Height->value(), 123);
}

// The real modal dialogs, run from the controller and answered from a timer.
class SizeDialogsEndToEnd : public ::testing::Test {
 protected:
  // Runs `answer` on the modal dialog of type D once it is up.
  template <class D, class Answer>
  void whenModal(Answer answer) {
    // Queued before the command that opens the dialog, and first run by the dialog's own event
    // loop. The answer is copied into the lambda, as the caller's object is gone by then.
    QTimer::singleShot(0, [this, answer] { poll<D>(answer, 100); });
  }
  template <class D, class Answer>
  void poll(Answer answer, int triesLeft) {
    if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
      answered = true;
      return answer(*dialog);
    }
    // Sets a new timer instead of looping, so the dialog's event loop runs freely between looks.
    // After 100 more looks 20 ms apart, about two seconds, it gives up and answered stays false.
    if (triesLeft > 0) QTimer::singleShot(20, [this, answer, triesLeft] { poll<D>(answer, triesLeft - 1); });
  }

  test::ScopedHome home;
  RecordingUi ui;
  bool answered = false;
};

TEST_F(SizeDialogsEndToEnd, NewCreatesAnImageOfTheClipboardPicturesSize) {
  VTAppController app;
  putPictureOnClipboard("image/tiff", 64, 48);
  // A path that the new image must lose; otherwise a later Save would go to the old image's file.
  app.mCanvas->setImagePathOnly("/somewhere/else.tiff");
  whenModal<VTNewImageDialog>([](VTNewImageDialog& d) {
    // The size was proposed before the dialog came up: 64 x 48 x 4 / 1024 = 12.
    EXPECT_EQ(d.mNew_FileSize->text(), "12 KB");
    d.accept();
  });
  app.newDocument();
  EXPECT_TRUE(answered);
  EXPECT_EQ(app.mCanvas->imageSize(), (SizeF{64, 48}));
  EXPECT_TRUE(app.mCanvas->imagePath().isEmpty());
}

TEST_F(SizeDialogsEndToEnd, TheResizeMenuItemOpensTheDialogAndOkApplies) {
  VTAppController app;
  ASSERT_TRUE(app.mCanvas->newImageWithSize({800, 600}));
  QAction* resize = nullptr;
  for (QAction* a : app.mainWindow()->menuTitled("Image")->actions())
    if (a->text().remove('&') == "Resize…") resize = a;
  ASSERT_TRUE(resize);
  EXPECT_EQ(resize->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
  whenModal<VTResizeDialog>([](VTResizeDialog& d) {
    d.mResize_Height_P->setText("25");
    // 25 % of 600 gives a height of 150, and the width follows to 200 as the aspect ratio is kept.
    d.resize_set(VTResizeDialog::HeightPercentTag);
    QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  });
  // Returns only after the click on Ok has closed the dialog, so the new size can be checked at
  // once.
  resize->trigger();
  EXPECT_TRUE(answered);
  EXPECT_EQ(app.mCanvas->imageSize(), (SizeF{200, 150}));
}

}  // namespace
}  // namespace vt
