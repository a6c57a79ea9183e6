// The tool options bar: for the current tool, the choices otherwise made by
// holding a modifier key, as buttons. A pressed button sets the choice it
// names (input/ToolIntent.h), which each press turns into its intent with the
// keys held: a button and its key mean the same, a button never stands for
// more than it names, and no key a window manager takes is needed.
#pragma once
#include <QWidget>
#include <array>
#include <vector>

class QButtonGroup;
class QToolButton;

namespace vt {

class VTToolOptionsBar : public QWidget {
  Q_OBJECT
 public:
  explicit VTToolOptionsBar(QWidget* parent = nullptr);

  // Shows the choices of this tool with the state they had when it was last
  // in use, and latches them.
  void showTool(int tool);

  // The clone stamp's "Set source" lasts for the click that sets the source:
  // the main window calls this after that click's release, and the button
  // pops out again.
  void sourceWasSet();

 private:
  struct Choice {
    QToolButton* button;
    int modifier;
    std::vector<int> tools;
  };
  QToolButton* addChoice(const QString& name, const QString& title, const QString& tip, int modifier,
                         std::vector<int> tools);
  void choiceToggled();
  void latch();

  std::vector<Choice> mChoices;
  QButtonGroup* mCombination = nullptr;  // Replace, Add, Subtract: one at a time
  QToolButton* mReplace = nullptr;
  QToolButton* mSetSource = nullptr;
  std::array<int, 10> mLatchedPerTool{};  // the modifier bits each tool's buttons stand for
  int mTool = 0;
  bool mShowing = false;  // buttons set from the stored state, not by the user
};

}  // namespace vt
