// The about box: what Vantelo is, its version, and a button that opens the
// project's web page in the browser.
#pragma once
#include <QDialog>
#include <QUrl>

class QLabel;
class QTextBrowser;

namespace vt {

// The project's page: the "about/url" preference, or our default address.
QUrl projectPageUrl();

class VTAboutBox : public QDialog {
  Q_OBJECT
 public:
  // Makes the one about box if needed and runs it modally.
  static VTAboutBox& show();

  void run();
  void close_();   // the Close button
  void showURL();  // the web page button; the box stays open

  QTextBrowser* info = nullptr;
  QLabel* version = nullptr;
  QLabel* XT = nullptr;

 private:
  VTAboutBox();
};

}  // namespace vt
