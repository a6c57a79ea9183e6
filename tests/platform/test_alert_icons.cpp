// The icon each kind of alert carries in its message box: the kind the code
// that raises the alert gives it, never a guess from its wording.
#include <gtest/gtest.h>

#include "platform/QtUi.h"

namespace vt {
namespace {

Alert ofKind(Alert alert, std::optional<AlertKind> kind) {
  alert.kind = kind;
  return alert;
}

TEST(AlertIcons, EachKindOfAlertCarriesItsIcon) {
  const struct {
    Alert alert;
    QMessageBox::Icon icon;
  } cases[] = {
      // Without a kind: a choice is a question, a single button information,
      // whatever the words say (a file named "Replace me.png" changes nothing).
      {{"Do you want to save the changes made to \u201CReplace me.png\u201D?", "", {"Save", "Don't Save", "Cancel"}},
       QMessageBox::Question},
      {{"You have enabled 2x retina display mode.", "", {"OK"}}, QMessageBox::Information},
      {{"\u201CCould not open.png\u201D was saved.", "", {"OK"}}, QMessageBox::Information},
      // The raiser's kind wins.
      {ofKind({"Do you wish to delete the selected file?", "", {"Delete", "Cancel"}}, AlertKind::Warning),
       QMessageBox::Warning},
      {ofKind({"The picture \u201Ca.png\u201D could not be opened.", "Not a picture.", {"OK"}}, AlertKind::Critical),
       QMessageBox::Critical},
      {ofKind({"Please enter a proper file name.", "", {"OK"}}, AlertKind::Warning), QMessageBox::Warning},
      {ofKind({"Go on?", "", {"OK"}}, AlertKind::Question), QMessageBox::Question},
  };
  for (const auto& c : cases) EXPECT_EQ(QtUi::iconFor(c.alert), c.icon) << c.alert.title.toStdString();
}

}  // namespace
}  // namespace vt
