// The Transform and Adjust dialogs: opening on the selection, the sliders and
// fields kept in step by tag, every change reaching the canvas at once, and
// the buttons, two of them through the real modal run.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/VTAdjustDialog.h"
#include "app/VTTransformDialog.h"
#include "canvas/SelectionFixture.h"
#include "platform/filters/Adjustments.h"

namespace vt {
namespace {

// Runs answer on the dialog of type D once its modal run has started.
template <class D>
void whenModal(std::function<void(D&)> answer, bool* answered) {
  // A zero timer fires at the next turn of an event loop, and here that is the dialog's own modal
  // loop. The caller therefore has to call this before it opens the dialog, and answered has to
  // outlive the run.
  QTimer::singleShot(0, [answer, answered] {
    // The wait is limited to 100 rounds of at most about 20 ms each, roughly two seconds. If no
    // dialog of type D appears, answered stays false and the test's own check reports it.
    for (int tries = 0; tries < 100; ++tries) {
      if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
        *answered = true;
        return answer(*dialog);
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  });
}

// Unlike a plain search, a missing button is recorded as a test failure before null is returned,
// so the log names the caption that was not found.
QPushButton* button(QDialog& dialog, const QString& text) {
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text().remove('&') == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

bool sameBitmaps(const Bitmap& a, const Bitmap& b) {
  // The sizes must agree before the rows are compared, or memcmp could read past the end of the
  // smaller bitmap.
  if (a.width() != b.width() || a.height() != b.height()) return false;
  // Comparing row by row, with four bytes a pixel, leaves out whatever may lie between the end of
  // one row and the start of the next.
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.pixel(0, y), b.pixel(0, y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

class ShellDialogTest : public test::SelectionTest {
 protected:
  void SetUp() override {
    // The base class has to set up first, since makeImage() works on what it prepares.
    SelectionTest::SetUp();
    makeImage(60, 40);
  }
  // The rectangle lies wholly inside the 60 by 40 image, so there are pixels to float.
  void selectRectangle() { select(Path::rect({10, 10, 20, 10})); }
  bool answered = false;
};

using TransformDialogTest = ShellDialogTest;

TEST_F(TransformDialogTest, OpeningShowsTheCurrentPlacementRoundedAndSendsIt) {
  selectRectangle();
  canvas->floatSelection();
  // Scale 1.5 is shown as 150 and comes back as 1.5, but 30.4 degrees is shown as 30. Opening
  // sends the shown values, so the canvas ends up at exactly 30.
  canvas->transform_set({1.5, 30.4});
  VTTransformDialog dialog(*canvas);
  ASSERT_TRUE(dialog.prepareToOpen());
  EXPECT_EQ(dialog.mTransform_Scale.field->text(), "150");
  EXPECT_EQ(dialog.mTransform_Scale.slider->value(), 150);
  EXPECT_EQ(dialog.mTransform_Rotate.field->text(), "30");
  EXPECT_EQ(dialog.mTransform_Rotate.slider->value(), 30);
  EXPECT_FLOAT_EQ(canvas->mTransformRecord.scale, 1.5f);
  EXPECT_FLOAT_EQ(canvas->mTransformRecord.rotate, 30.0f) << "the whole degrees shown are sent back";
}

TEST_F(TransformDialogTest, OpeningOnAnUntransformedSelectionFloatsItAndSendsOneAndZero) {
  selectRectangle();
  // This is a copy of the path, not a pointer to it, so it still holds the old outline if floating
  // changes or replaces the canvas's path.
  const Path before = *canvas->mSelectionPath;
  VTTransformDialog dialog(*canvas);
  // If opening sent the field before refilling it, this 40 would reach the canvas as scale 0.4
  // instead of 1.
  dialog.mTransform_Scale.field->setText("40");  // left from an earlier opening
  ASSERT_TRUE(dialog.prepareToOpen());
  ASSERT_TRUE(canvas->mSelectionImage) << "the selection floats";
  EXPECT_EQ(dialog.mTransform_Scale.field->text(), "100");
  EXPECT_EQ(dialog.mTransform_Rotate.field->text(), "0");
  EXPECT_EQ(canvas->mTransformRecord.scale, 1.0f);
  EXPECT_EQ(canvas->mTransformRecord.rotate, 0.0f);
  EXPECT_TRUE(canvas->mSelectionPath->sameElements(before));

  // The opening position: centred, then 350 to the right.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // One pixel of tolerance covers the rounding when an odd width or height is halved.
  EXPECT_NEAR(dialog.frameGeometry().center().x(), screen.center().x() + 350, 1);
  EXPECT_NEAR(dialog.frameGeometry().center().y(), screen.center().y(), 1);
}

TEST_F(TransformDialogTest, FieldsAndSlidersKeepInStepByTagAndEveryChangeReachesTheCanvas) {
  selectRectangle();
  VTTransformDialog dialog(*canvas);
  ASSERT_TRUE(dialog.prepareToOpen());
  dialog.show();

  // Typed into the scale field and ended with Return.
  QLineEdit* scale = dialog.mTransform_Scale.field;
  scale->setFocus();
  scale->selectAll();
  QTest::keyClicks(scale, "250");
  QTest::keyClick(scale, Qt::Key_Return);
  EXPECT_EQ(dialog.mTransform_Scale.slider->value(), 250);
  EXPECT_FLOAT_EQ(canvas->mTransformRecord.scale, 2.5f);
  EXPECT_TRUE(dialog.isVisible()) << "Return only ends the field's editing";

  // Beyond the slider's range the slider stops at its end; the field rules.
  scale->setText("900");
  // setText() does not count as finished editing and triggers nothing, so the test calls the
  // handler itself with the tag of the field it changed.
  dialog.transform_set(VTTransformDialog::ScaleFieldTag);
  EXPECT_EQ(dialog.mTransform_Scale.slider->value(), dialog.mTransform_Scale.slider->maximum());
  // The clamped slider must not write its maximum back into the field: 900 still goes out as scale
  // 9.
  EXPECT_FLOAT_EQ(canvas->mTransformRecord.scale, 9.0f);

  // Moving the rotation slider.
  dialog.mTransform_Rotate.slider->setValue(-45);
  // setValue() emits the slider's signal by itself, so no call to transform_set() is needed here.
  EXPECT_EQ(dialog.mTransform_Rotate.field->text(), "-45");
  EXPECT_FLOAT_EQ(canvas->mTransformRecord.rotate, -45.0f);

  // Another tag copies nothing and still sends.
  dialog.mTransform_Rotate.field->setText("10");
  dialog.transform_set(0);
  EXPECT_EQ(dialog.mTransform_Rotate.slider->value(), -45);
  // The canvas gets the field's 10 and not the slider's -45, which shows that the fields are the
  // source of what is sent.
  EXPECT_FLOAT_EQ(canvas->mTransformRecord.rotate, 10.0f);

  button(dialog, "Reset")->click();
  EXPECT_EQ(dialog.mTransform_Scale.field->text(), "100");
  EXPECT_EQ(dialog.mTransform_Rotate.slider->value(), 0);
  EXPECT_EQ(canvas->mTransformRecord.scale, 1.0f);
  EXPECT_EQ(canvas->mTransformRecord.rotate, 0.0f);
}

TEST_F(TransformDialogTest, TheMenuCommandRunsTheDialogAndApplyKeepsTheValues) {
  selectRectangle();
  VTTransformDialog dialog(*canvas);
  whenModal<VTTransformDialog>(
      [](VTTransformDialog& d) {
        d.mTransform_Rotate.slider->setValue(90);
        QTest::mouseClick(button(d, "Apply"), Qt::LeftButton);
      },
      &answered);
  // This call blocks until Apply is clicked, so the answer had to be queued before it.
  dialog.transform();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FLOAT_EQ(canvas->mTransformRecord.rotate, 90.0f);
  EXPECT_TRUE(canvas->mSelectionImage) << "still floating until anchored";
}

TEST_F(ShellDialogTest, WithoutASelectionBothDialogsOnlyBeep) {
  VTTransformDialog transform(*canvas);
  VTAdjustDialog adjust(*canvas);
  transform.transform();  // would block in its modal run if it opened
  adjust.adjust();
  // One beep comes from each dialog. The empty outline below adds one more for each, which makes
  // the total 4.
  EXPECT_EQ(ui.beeps, 2);
  EXPECT_FALSE(transform.isVisible() || adjust.isVisible());
  EXPECT_FALSE(canvas->mSelectionImage);

  // An outline with nothing inside cannot float: that beep, and no dialog over nothing.
  select(Path::rect({5, 5, 0, 0}));
  EXPECT_FALSE(transform.prepareToOpen());
  EXPECT_FALSE(adjust.prepareToOpen());
  EXPECT_EQ(ui.beeps, 4);
}

using AdjustDialogTest = ShellDialogTest;

TEST_F(AdjustDialogTest, OpeningFloatsAndStartsNeutralAndTheSharpnessSliderSendsAllFiveFields) {
  selectRectangle();
  VTAdjustDialog dialog(*canvas);
  // A leftover 170 has to be replaced when the dialog opens, or the neutral check below would
  // fail.
  dialog.mAdjust[1].field->setText("170");  // left from an earlier opening
  ASSERT_TRUE(dialog.prepareToOpen());
  ASSERT_TRUE(canvas->mSelectionImage);
  EXPECT_EQ(dialog.filters(), VTFilters{});
  EXPECT_FALSE(canvas->mSelectionImageAdjusted) << "the neutral record leaves the pixels as they are";

  dialog.mAdjust[1].field->setText("150");
  dialog.adjust_set(VTAdjustDialog::SaturationTag);
  EXPECT_EQ(dialog.mAdjust[1].slider->value(), 150);
  dialog.mAdjust[4].slider->setValue(-40);  // sharpness, tag 501
  EXPECT_EQ(dialog.mAdjust[4].field->text(), "-40");
  // The order is that of mAdjust: saturation is at index 1 and sharpness at index 4. The untouched
  // entries keep their neutral values, 0, 0 and 100.
  const VTFilters expected{0, 150, 0, 100, -40};
  EXPECT_EQ(dialog.filters(), expected);
  ASSERT_TRUE(canvas->mSelectionImageAdjusted);
  // The expected result is computed from the unadjusted selection. Saturation has been sent twice
  // by now, once alone and once with sharpness, so this fails if adjustments pile up instead of
  // starting from the original pixels.
  EXPECT_TRUE(sameBitmaps(*canvas->mSelectionImageAdjusted, *applyAdjustments(*canvas->mSelectionImage, expected)));

  button(dialog, "Reset")->click();
  EXPECT_EQ(dialog.filters(), VTFilters{});
  // Returning to neutral drops the adjusted copy altogether instead of keeping one that equals the
  // original.
  EXPECT_FALSE(canvas->mSelectionImageAdjusted);
}

TEST_F(AdjustDialogTest, CancelClosesAndTheChangeStaysPending) {
  selectRectangle();
  // The image's pixels are recorded before the selection floats, for comparison after the dialog
  // has closed.
  const auto pixels = allWords();
  VTAdjustDialog dialog(*canvas);
  whenModal<VTAdjustDialog>(
      [](VTAdjustDialog& d) {
        d.mAdjust[1].slider->setValue(0);  // no saturation
        QTest::mouseClick(button(d, "Cancel"), Qt::LeftButton);
      },
      &answered);
  dialog.adjust();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_TRUE(canvas->mSelectionImage);
  ASSERT_TRUE(canvas->mSelectionImageAdjusted) << "the adjustment stays on the floating selection";
  // Only saturation differs from neutral here, so the pending picture must be the selection with
  // that single change.
  EXPECT_TRUE(sameBitmaps(*canvas->mSelectionImageAdjusted,
                          *applyAdjustments(*canvas->mSelectionImage, VTFilters{0, 0, 0, 100, 0})));
  EXPECT_EQ(allWords(), pixels) << "nothing is drawn into the image before anchoring";
}

}  // namespace
}  // namespace vt
