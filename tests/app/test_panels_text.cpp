// The text panel and the text tool's outline: size steps, alignment,
// family list, glyph placement, and the live selection on the canvas.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QFontInfo>
#include <QTest>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTextEdit>
#include <QToolButton>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "panels/GlyphOutlines.h"
#include "panels/VTTextEditor.h"
#include "platform/Keyboard.h"
#include "platform/NotificationCenter.h"
#include "support/TestSupport.h"
#include "test_panels_support.h"

namespace vt {
namespace {

// A family the test machine has, for outlines that must not be empty.
QString someFamily() {
  const QStringList families = QFontDatabase::families();
  // The names are tried in this order and the first installed one wins. With none of them present,
  // the first family in the database's list is taken.
  for (const char* f : {"DejaVu Sans", "Nimbus Sans", "Noto Sans Mono"})
    if (families.contains(f)) return f;
  // On a machine without fonts value(0) gives an empty string instead of reading past the end of
  // the list.
  return families.value(0);
}

// The panel is one shared instance, so what a test leaves in it is seen by the next. The
// constructor clears the alignment, the styles and the text and picks a known family; the
// destructor drops the modifier override, also when an ASSERT leaves the test early. The size and
// the fill box are not reset here: a test that depends on them sets them itself.
struct PanelReset {
  PanelReset() {
    VTTextEditor& panel = VTTextEditor::sharedInstance();
    for (QToolButton* b : {panel.alignLeft, panel.alignCenter, panel.alignRight, panel.alignJustify})
      b->setChecked(false);
    panel.bold->setChecked(false);
    panel.italic->setChecked(false);
    panel.fontPopUp->setCurrentText(someFamily());
    panel.textEditor->clear();
  }
  ~PanelReset() { overrideModifiers(std::nullopt); }
};

// Each case sets a start size, presses one button and compares the result. With Shift, 36 goes to
// 46; 5 minus ten would be -5 and ends at 1, and 1 minus one stays at 1.
TEST(TextPanel, SizeButtonsStepByOneOrByTenWithShiftAndNeverGoBelowOne) {
  PanelReset reset;
  VTTextEditor& panel = VTTextEditor::sharedInstance();
  struct Case {
    int start;
    QPushButton* button;
    bool shift;
    int expected;
  } cases[] = {
      {5, panel.sizeMinus, true, 1},  {36, panel.sizePlus, false, 37}, {36, panel.sizePlus, true, 46},
      {36, panel.sizeMinus, false, 35}, {2, panel.sizeMinus, false, 1}, {1, panel.sizeMinus, false, 1},
  };
  for (const Case& c : cases) {
    panel.setFontSize(c.start);
    // click() carries no key state, so Shift has to be in place through the override before the
    // button is pressed. Passing 0 also cancels the Shift of the case before.
    overrideModifiers(c.shift ? kShiftKey : 0);
    c.button->click();
    EXPECT_EQ(panel.fontSize(), c.expected) << c.start << (c.shift ? " shift" : "");
    // The number kept by the panel and the text shown in its field must agree after each step.
    EXPECT_EQ(panel.sizeField->text(), QString::number(c.expected));
  }
  // Any other control leaves the size, but a size below one is raised.
  panel.setFontSize(0);
  panel.bold->toggle();
  EXPECT_EQ(panel.fontSize(), 1);
}

// Nothing here unchecks a button, so by the end all four are down at once. What counts is the
// place in the order left, centre, right, justify, not which was pressed last.
TEST(TextPanel, TheLaterAlignmentButtonWins) {
  PanelReset reset;
  VTTextEditor& panel = VTTextEditor::sharedInstance();
  // Read anew at each check from the text document itself, so the test sees what the view would
  // lay out and not just the state of the buttons.
  auto alignment = [&] { return panel.textView->document()->defaultTextOption().alignment(); };
  // With no button down the text is aligned left.
  EXPECT_EQ(alignment(), Qt::AlignLeft);
  panel.alignCenter->setChecked(true);
  EXPECT_EQ(alignment(), Qt::AlignHCenter);
  panel.alignRight->setChecked(true);
  EXPECT_EQ(alignment(), Qt::AlignRight);
  panel.alignLeft->setChecked(true);  // an earlier one does not win
  EXPECT_EQ(alignment(), Qt::AlignRight);
  panel.alignJustify->setChecked(true);
  EXPECT_EQ(alignment(), Qt::AlignJustify);
}

TEST(TextPanel, FamiliesAreSortedWithoutRegardToCaseAndGaramondIsChosen) {
  // A plain comparison of character codes would give Alpha, Delta, beta, gamma, since capitals
  // sort before small letters.
  EXPECT_EQ(sortedFontFamilies({"beta", "Alpha", "gamma", "Delta"}), QStringList({"Alpha", "beta", "Delta", "gamma"}));
  EXPECT_EQ(initialFamilyIndex({"Arial", "Garamond", "Zapfino"}), 1);
  EXPECT_EQ(initialFamilyIndex({"Arial", "garamond", "Garamond Premier"}), 0);  // the exact name only
  // Even an empty list gives index 0, so the index has to be used with a lookup that bears a
  // missing entry, as value() does below.
  EXPECT_EQ(initialFamilyIndex({}), 0);
  // Without Garamond, the family the font configuration gives for "sans-serif".
  const QStringList installed = sortedFontFamilies(QFontDatabase::families());
  if (!installed.contains("Garamond")) {
    // "sans-serif" is an alias and not an installed family. QFontInfo tells which family it was
    // matched to, and that name can be compared with the list.
    QFont sans("sans-serif");
    sans.setStyleHint(QFont::SansSerif);
    EXPECT_EQ(installed.value(initialFamilyIndex(installed)).toLower(), QFontInfo(sans).family().toLower());
  }
  // The panel's own list, built from the machine's families.
  QComboBox* popUp = VTTextEditor::sharedInstance().fontPopUp;
  ASSERT_GT(popUp->count(), 0);
  QStringList items;
  for (int i = 0; i < popUp->count(); ++i) items << popUp->itemText(i);
  // Comparing whole lists checks order and content together: a missing, doubled or misplaced
  // family fails.
  EXPECT_EQ(items, sortedFontFamilies(QFontDatabase::families()));
}

// Draws "AV" in one go and "A" and "V" apart, with V moved by hand to where A's advance ends, and
// expects the same path elements. A pair often kerned shows that only the advance counts.
TEST(GlyphOutlines, EachGlyphStartsWhereTheAdvanceOfTheOneBeforeEnds) {
  const QFont font = textFont(someFamily(), 72, false, false);
  const QRawFont raw = QRawFont::fromFont(font);
  ASSERT_TRUE(raw.isValid());
  const Path av = glyphOutlines("AV", raw, {100, 200});
  const Path a = glyphOutlines("A", raw, {100, 200});
  // If the font gave no glyph, value(0) would be a null point with x = 0; the check that the
  // advance is above 10 stops the test there.
  const double advanceA = raw.advancesForGlyphIndexes(raw.glyphIndexesForString("A")).value(0).x();
  ASSERT_GT(advanceA, 10);
  const Path v = glyphOutlines("V", raw, {100 + advanceA, 200});
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(v.isEmpty());
  // "AV" is A at the point followed by V one advance of A further: no kerning.
  ASSERT_EQ(av.elementCount(), a.elementCount() + v.elementCount());
  for (int i = 0; i < v.elementCount(); ++i)
    ASSERT_EQ(av.elements()[a.elementCount() + i], v.elements()[i]) << i;
  // The outline stands on the baseline y = 200 and rises towards larger y.
  const RectF bounds = a.bounds();
  EXPECT_NEAR(bounds.minY(), 200, 1.0);
  EXPECT_GT(bounds.maxY(), 240);
  // The left edge of A may lie slightly before the start point, but must stay within the first
  // half of its advance.
  EXPECT_GE(bounds.minX(), 99);
  EXPECT_LT(bounds.minX(), 100 + advanceA / 2);
  EXPECT_TRUE(glyphOutlines("", raw, {100, 200}).isEmpty());
}

// On the canvas y grows downwards, while the panel's outline rises towards larger y. The canvas
// therefore has to hold a mirrored outline, and the mirror must leave the baseline where it is.
TEST(TextTool, TheLiveOutlineStandsUprightOnTheBaselineThroughTheClick) {
  test::ScopedHome home;
  PanelReset reset;
  VTCanvas canvas;
  canvas.awakeFromNib({});
  canvas.newImageWithSize({400, 300});
  // The expected outline starts at this point, so it is set before setText() below causes the
  // first update.
  canvas.mPt1 = {100, 200};
  VTTextEditor& panel = VTTextEditor::sharedInstance();
  panel.setFontSize(40);
  panel.textEditor->setText("AV");  // every change posts the notification
  ASSERT_TRUE(canvas.mSelectionPath.has_value());
  const RectF bounds = canvas.mSelectionPath->bounds();
  EXPECT_NEAR(bounds.maxY(), 200, 1.0);  // the baseline
  EXPECT_LT(bounds.minY(), 175);         // letters rise above it
  EXPECT_NEAR(bounds.minX(), 100, 3.0);
  // The mirror is (x, y) -> (x, 400 - y) of the panel's outline.
  Path expected = panel.textPathAtPoint({100, 200});
  // The matrix gives y' = 400 - y. The 400 is twice the baseline y of 200 and not the picture's
  // height of 300: the baseline maps to itself and a letter top at 230 goes to 170.
  expected.transform(agg::trans_affine(1, 0, 0, -1, 0, 400));
  EXPECT_TRUE(canvas.mSelectionPath->sameElements(expected));
}

// Runs the Text tool's panel and presses button once "Hi" is typed; returns
// whether a live outline was there while the panel was open.
bool runPanelAndPress(VTCanvas& canvas, QDialogButtonBox::StandardButton button) {
  bool liveOutline = false;
  // The action must be registered before runTextPanel(), which returns only once the panel is
  // closed. That also keeps the locals captured by reference alive while the action runs.
  test::whenModal([&](QWidget* modal) {
    auto* panel = qobject_cast<VTTextEditor*>(modal);
    ASSERT_NE(panel, nullptr);
    panel->textEditor->setText("Hi");
    // Read before the button is pressed, because Cancel removes the outline.
    liveOutline = canvas.mSelectionPath && !canvas.mSelectionPath->isEmpty();
    panel->findChild<QDialogButtonBox*>()->button(button)->click();
  });
  canvas.runTextPanel({30, 80});
  return liveOutline;
}

TEST(TextTool, OkKeepsTheOutlineAndCancelLeavesNoSelection) {
  test::ScopedHome home;
  PanelReset reset;
  VTCanvas canvas;
  canvas.awakeFromNib({});
  canvas.newImageWithSize({300, 200});
  canvas.mSize = 20.5f;  // rounds to 21 for the panel
  // The variable's address serves as the observer's identity and the callback writes into it, so
  // the observer is removed before the test ends.
  int postedSize = 0;
  NotificationCenter::defaultCenter().addObserver(&postedSize, "FontSizeNotif", [&](const Notification& n) {
    postedSize = n.userInfo.value("fontSize").toString().toInt();
  });

  EXPECT_TRUE(runPanelAndPress(canvas, QDialogButtonBox::Ok));
  EXPECT_EQ(postedSize, 21);
  EXPECT_EQ(VTTextEditor::sharedInstance().fontSize(), 21);
  EXPECT_TRUE(VTTextEditor::sharedInstance().isValid());
  ASSERT_TRUE(canvas.mSelectionPath.has_value());
  EXPECT_FALSE(canvas.mSelectionPath->isEmpty());
  EXPECT_NEAR(canvas.mSelectionPath->bounds().maxY(), 80, 1.0);

  // The outline kept by the first OK is still there at this point. Cancel must not bring it back:
  // the canvas ends without any selection.
  EXPECT_TRUE(runPanelAndPress(canvas, QDialogButtonBox::Cancel));
  EXPECT_FALSE(VTTextEditor::sharedInstance().isValid());
  EXPECT_FALSE(canvas.mSelectionPath.has_value());
  NotificationCenter::defaultCenter().removeObserver(&postedSize);
}

TEST(TextTool, TheColourButtonSetsTheColourAndOkFillsTheLettersInOneStep) {
  test::ScopedHome home;
  PanelReset reset;
  VTCanvas canvas;
  canvas.awakeFromNib({});
  canvas.newImageWithSize({300, 200});
  // The undo step of the new picture is stored on a thread. Only when that is idle is the step
  // index read below a firm starting point.
  ASSERT_TRUE(test::waitUntil([&] { return !canvas.undoThreadRunning(); }));
  VTTextEditor& panel = VTTextEditor::sharedInstance();
  canvas.mSize = 60;
  // The filling pass comes first and ends with an undo, so the second pass starts on an empty
  // picture and its count of changed pixels must be 0.
  for (bool fill : {true, false}) {
    panel.fillWithColor->setChecked(fill);
    const int stepsBefore = canvas.undoRedoIndex();
    test::whenModal([&](QWidget* modal) {
      auto* text = qobject_cast<VTTextEditor*>(modal);
      ASSERT_NE(text, nullptr);
      text->textEditor->setText("HI");
      // Registered while the text panel is still the active modal window, so the click has to
      // follow at once: the first poll must meet the colour window.
      test::whenModal([](QWidget* colours) {
        auto* dialog = qobject_cast<QColorDialog*>(colours);
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentColor(QColor(255, 0, 0));
        dialog->accept();
      });
      // Returns only after the colour window has closed, so the colour can be checked on the next
      // line.
      QTest::mouseClick(text->fontColor, Qt::LeftButton);  // the colour window, modal over the panel
      EXPECT_EQ(text->color(), QColor(255, 0, 0));
      EXPECT_EQ(text->fillWithColor->isChecked(), fill);
      text->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    canvas.runTextPanel({30, 120});
    ASSERT_TRUE(canvas.mSelectionPath.has_value());
    const RectF b = canvas.mSelectionPath->bounds();
    // Opaque red pixels, and pixels no longer transparent, over the letters' bounds.
    auto count = [&](bool redOnly) {
      int n = 0;
      for (int y = int(b.minY()); y < int(b.maxY()); ++y)
        for (int x = int(b.minX()); x < int(b.maxX()); ++x) {
          const uint8_t* p = canvas.bitmap()->pixel(x, y);
          // The bytes are alpha, red, green, blue. Opaque red is 255, 255, 0, 0; the other count
          // takes any alpha above 0 and so includes the soft edges of the letters.
          n += redOnly ? (p[0] == 255 && p[1] == 255 && p[2] == 0 && p[3] == 0) : p[0] != 0;
        }
      return n;
    };
    const int red = count(true), changed = count(false);
    const uint8_t* outside = canvas.bitmap()->pixel(5, 5);
    EXPECT_EQ(outside[0], 0) << "nothing outside the letters";
    if (fill) {
      EXPECT_GT(red, 100);
      // The step is complete only when the undo thread has finished; the index and the step name
      // are read after that.
      ASSERT_TRUE(test::waitUntil([&] { return !canvas.undoThreadRunning(); }));
      EXPECT_EQ(canvas.undoRedoIndex(), stepsBefore + 1) << "one step";
      EXPECT_EQ(canvas.document().stepName(canvas.undoRedoIndex()), "Text");
      canvas.undo();
      ASSERT_TRUE(test::waitUntil([&] { return !canvas.undoThreadRunning(); }));
      EXPECT_EQ(count(false), 0) << "undo takes the letters away";
    } else {
      EXPECT_EQ(changed, 0) << "off: the letters are only selected";
      EXPECT_EQ(canvas.undoRedoIndex(), stepsBefore);
    }
  }
  // The box belongs to the shared panel and PanelReset does not touch it, so the state is put back
  // for later tests.
  panel.fillWithColor->setChecked(true);
}

}  // namespace
}  // namespace vt
