// The user's guide in a window of its own (F1). The guide is an HTML file
// installed beside the program (share/vantelo/guide/index.html).
#pragma once
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace vt {

class VTHelpWindow : public QWidget {
  Q_OBJECT
 public:
  static VTHelpWindow& sharedHelp();

  // The installed guide, or an empty string when none is found: beside the
  // binary (../share/vantelo/guide) first, then in the desktop's data folders.
  static QString guidePath();

  // Loads the guide and shows the window; false, nothing shown, without a guide.
  bool showGuide();
  QTextBrowser* browser() const { return mBrowser; }

 private:
  VTHelpWindow();
  QTextBrowser* mBrowser;
};

}  // namespace vt
