/*
 * Keeps a set of modifier bits for each tool and shows them as pressed buttons. A user's press
 * goes through choiceToggled(), which rebuilds the current tool's bits, to latch(), which hands
 * the resulting choices to the tools. showTool() goes the other way, from stored bits to buttons,
 * with mShowing set so that its own changes are not taken for presses.
 */
#include "app/VTToolOptionsBar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>
#include <algorithm>

#include "canvas/VTCanvas.h"
#include "input/ToolIntent.h"
#include "platform/Keyboard.h"

namespace vt {

namespace {
const std::vector<int> kSelectionTools = {ShapeSelection, Lasso, MagicWand};
}

VTToolOptionsBar::VTToolOptionsBar(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->setSpacing(2);
  layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);  // a tool with few choices keeps them by the pop-up
  mCombination = new QButtonGroup(this);
  mCombination->setExclusive(true);

  mReplace = addChoice("optionReplace", "Replace", "Replace the selection with the new one (no key)", 0,
                       kSelectionTools);
  QToolButton* add = addChoice("optionAdd", "Add", "Add to the selection (Shift)", kShiftKey, kSelectionTools);
  QToolButton* subtract =
      addChoice("optionSubtract", "Subtract", "Take away from the selection (Alt)", kOptionKey, kSelectionTools);
  for (QToolButton* b : {mReplace, add, subtract}) mCombination->addButton(b);
  // toggled is already connected, so this runs choiceToggled(); Replace carries modifier 0, so the
  // stored bits stay 0.
  mReplace->setChecked(true);

  addChoice("optionSquare", "Square/Circle", "A square, or with Oval a circle (Ctrl)", kCommandKey, {ShapeSelection});
  addChoice("optionOval", "Oval", "An oval, or with Square a circle (Super)", kControlKey, {ShapeSelection});
  addChoice("optionPolygon", "Polygon", "Polygon lasso: a vertex per click, Return closes it (Super)", kControlKey,
            {Lasso});
  mSetSource = addChoice("optionSetSource", "Set source",
                         "The next click on the picture sets the point to copy from (Alt-click)", kOptionKey,
                         {CloneStamp});
  addChoice("optionStraightLine", "Straight line", "A straight line from the press to the release (Shift)",
            kShiftKey, {Pencil, Eraser});
  // As wide as the widest tool's choices, so the controls after the bar stay put.
  int widest = 0;
  // Hidden buttons take no room in the layout, so each pass measures one tool's choices. The
  // passes also latch each tool in turn, which is why a real tool is shown afterwards.
  for (int tool = 0; tool < int(mLatchedPerTool.size()); ++tool) {
    showTool(tool);
    widest = std::max(widest, sizeHint().width());
  }
  setMinimumWidth(widest);
  showTool(ShapeSelection);
}

// The same key may serve several choices, as kOptionKey does for Subtract and Set source, but not
// two of one tool: its stored bits could not tell them apart.
QToolButton* VTToolOptionsBar::addChoice(const QString& name, const QString& title, const QString& tip, int modifier,
                                         std::vector<int> tools) {
  auto* button = new QToolButton(this);
  button->setObjectName(name);
  button->setText(title);
  button->setToolTip(tip);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);  // the canvas keeps the keyboard
  layout()->addWidget(button);
  connect(button, &QToolButton::toggled, this, &VTToolOptionsBar::choiceToggled);
  mChoices.push_back({button, modifier, std::move(tools)});
  return button;
}

void VTToolOptionsBar::showTool(int tool) {
  // A number out of range is held to the nearest slot of the array, so the indexing below stays
  // within it.
  mTool = std::clamp(tool, 0, int(mLatchedPerTool.size()) - 1);
  // setChecked() emits toggled; without this flag, choiceToggled() would overwrite the stored bits
  // from buttons only partly set.
  mShowing = true;
  const int latched = mLatchedPerTool[mTool];
  for (const Choice& c : mChoices) {
    const bool forTool = std::find(c.tools.begin(), c.tools.end(), mTool) != c.tools.end();
    c.button->setVisible(forTool);
    if (!forTool) continue;
    // The Replace button is pressed exactly when neither Add nor Subtract is.
    const bool on = c.button == mReplace ? !(latched & (kShiftKey | kOptionKey)) : (latched & c.modifier) != 0;
    // An exclusive group ignores the unchecking of its checked button. Going from Replace to Add,
    // the first call therefore does nothing, and checking Add then pops Replace out.
    c.button->setChecked(on);
  }
  mShowing = false;
  latch();
}

// Changing from Add to Subtract toggles two buttons and so runs this twice; the last run leaves
// the final bits.
void VTToolOptionsBar::choiceToggled() {
  if (mShowing) return;
  int bits = 0;
  for (const Choice& c : mChoices)
    if (c.button->isChecked() && std::find(c.tools.begin(), c.tools.end(), mTool) != c.tools.end()) bits |= c.modifier;
  mLatchedPerTool[mTool] = bits;
  latch();
}

// The buttons pressed for this tool, remembered by the key each names, become
// the choices they stand for: the tools read those, never a key.
void VTToolOptionsBar::latch() {
  const ToolIntent chosen = intentOf(mTool, mLatchedPerTool[mTool], {});
  setToolChoices({chosen.combine, chosen.square, chosen.oval, chosen.polygon, chosen.setSource, chosen.straightLine});
}

void VTToolOptionsBar::sourceWasSet() {
  // Unchecking emits toggled, so choiceToggled() clears the stored bit and latches again. With
  // another tool current, the button is left as it is.
  if (mTool == CloneStamp && mSetSource->isChecked()) mSetSource->setChecked(false);
}

}  // namespace vt
