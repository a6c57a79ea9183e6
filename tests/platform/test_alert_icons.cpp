// The icon each kind of alert carries in its message box.
#include <gtest/gtest.h>

#include "platform/QtUi.h"

namespace vt {
namespace {

// Runs a table of alerts through QtUi::iconFor and compares each result with the message-box icon
// beside it. An alert here is a title, a detail text that may be empty, and its buttons. The
// buttons alone don't settle the icon: alerts with just an OK button expect Critical, Warning or
// Information.
TEST(AlertIcons, EachKindOfAlertCarriesItsIcon) {
  const struct {
    Alert alert;
    QMessageBox::Icon icon;
  } cases[] = {
      {{"Do you really want to quit?", "Make sure that the image is saved to disk.", {"Quit", "Cancel"}},
       QMessageBox::Question},
      {{"Do you wish to delete the selected file?", "", {"Delete", "Cancel"}}, QMessageBox::Warning},
      {{"File already exists", "Do you want to overwrite the existing file?", {"Yes", "No"}}, QMessageBox::Warning},
      {{"The picture \u201Ca.png\u201D could not be opened.", "Not a picture.", {"OK"}}, QMessageBox::Critical},
      {{"There is not enough memory for the smart fill.", "", {"OK"}}, QMessageBox::Critical},
      {{"Please enter a proper file name.", "File extension must be .tiff.", {"OK"}}, QMessageBox::Warning},
      {{"You have enabled 2x retina display mode.", "", {"OK"}}, QMessageBox::Information},
  };
  for (const auto& c : cases) EXPECT_EQ(QtUi::iconFor(c.alert), c.icon) << c.alert.title.toStdString();
}

}  // namespace
}  // namespace vt
