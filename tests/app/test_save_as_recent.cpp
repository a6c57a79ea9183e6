// File > Save As… through the real panel and quality sheet, and File > Open
// Recent over the desktop's shared list, driven with real key events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "app/VTAppController.h"
#include "app/VTMainWindow.h"
#include "app/test_panels_support.h"
#include "canvas/VTCanvas.h"
#include "platform/QtUi.h"
#include "platform/RecentFiles.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

// Every test here starts from a controller whose main window is shown with an unsaved 40 by 30
// image, under a home folder of its own. A save panel blocks the key press that opens it, so a
// test first queues its answer with answerSavePanel and only then calls saveAsByKey. The menu
// helpers work the same way in pairs: recentTitles refreshes the menu, and recentItem then picks
// from what it left.
class SaveAsRecentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<VTAppController>();
    window = app->mainWindow();
    canvas = app->mCanvas;
    window->show();
    ASSERT_TRUE(canvas->newImageWithSize({40, 30}));
    ASSERT_TRUE(test::waitUntil([&] { return !canvas->undoThreadRunning(); }));
  }
  // The controller goes while home and recorder, which are destroyed after TearDown, still exist.
  void TearDown() override { app.reset(); }
  void saveAsByKey() {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // A window shortcut fires only in the active window, and activation can arrive late, so the
    // key waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == window; }));
    QTest::keyClick(canvas, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);  // File > Save As…
  }
  // Types name into the save panel, with the filter of `kind` chosen, and
  // presses Return; then runs `next` on the window that comes up after it.
  void answerSavePanel(const QString& kind, const QString& name, std::function<void(QWidget*)> next = {}) {
    // The lambda holds copies because it runs after this method has returned, when references to
    // the caller's temporary strings would dangle.
    test::whenModal([=, this](QWidget* modal) {
      auto* panel = qobject_cast<QFileDialog*>(modal);
      ASSERT_TRUE(panel);
      // The typed name has no folder, so the panel's directory decides where the file lands.
      panel->setDirectory(home.path());
      for (const QString& filter : panel->nameFilters())
        if (filter.startsWith(kind + " (")) panel->selectNameFilter(filter);  // "JPEG", not "JPEG XL"
      auto* field = panel->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(field);
      field->selectAll();
      QTest::keyClicks(field, name);
      // Queued before Return, since that key press may itself bring up the next modal window and
      // block.
      if (next) test::whenModal(next);
      QTest::keyClick(field, Qt::Key_Return);
    });
  }
  QStringList recentTitles() {
    emit app->recentMenu()->aboutToShow();
    QStringList titles;
    for (QAction* a : app->recentMenu()->actions())
      if (!a->isSeparator()) titles << a->text();
    return titles;
  }
  // Searches the menu as the last recentTitles() left it, without refreshing it; null if no item
  // has that title.
  QAction* recentItem(const QString& title) {
    for (QAction* a : app->recentMenu()->actions())
      if (a->text() == title) return a;
    return nullptr;
  }
  codecs::FileKind kindOf(const QString& name) {
    return codecs::decodeFile(QFile::encodeName(home.path() + "/" + name).toStdString()).kind;
  }

  test::ScopedHome home;
  RecordingUi recorder;
  std::unique_ptr<VTAppController> app;
  VTMainWindow* window = nullptr;
  VTCanvas* canvas = nullptr;
};

TEST_F(SaveAsRecentTest, TheRealPanelKeepsATypedExtensionAndAsksTheJpegQuality) {
  // `real` lives on this test's stack, so the previous Ui has to be back in place before the test
  // ends.
  QtUi real;
  Ui* previous = Ui::install(&real);
  // The typed extension beats the chosen filter: TIFF with "out.png" gives a PNG. Below, "holiday"
  // has no extension, so the JPEG filter supplies ".jpg".
  answerSavePanel("TIFF", "out.png");
  saveAsByKey();
  EXPECT_EQ(kindOf("out.png"), codecs::FileKind::Png);
  EXPECT_FALSE(QFile::exists(home.path() + "/out.tiff"));
  EXPECT_EQ(canvas->imagePath(), home.path() + "/out.png");

  int proposed = -1;
  answerSavePanel("JPEG", "holiday", [&](QWidget* sheet) {
    auto* quality = sheet->findChild<QSpinBox*>();
    ASSERT_TRUE(quality);
    proposed = quality->value();
    quality->setValue(35);
    QTest::mouseClick(sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  });
  saveAsByKey();
  Ui::install(previous);
  // Fails with -1 if the sheet never came up. The setting is read after the save, so 35 chosen for
  // one picture must not have replaced it.
  EXPECT_EQ(proposed, settings::jpegQuality());
  EXPECT_EQ(kindOf("holiday.jpg"), codecs::FileKind::Jpeg);
}

TEST_F(SaveAsRecentTest, OpenRecentListsWhatWasOpenedAndSavedAndClears) {
  EXPECT_EQ(recentTitles(), QStringList{"No Recent Pictures"} << "Clear Menu");
  const QString first = home.path() + "/first.png", second = home.path() + "/second.jpg";
  ASSERT_TRUE(canvas->saveImageAsPNG(first));
  ASSERT_TRUE(app->openPicture(first));
  recorder.panelAnswers = {second};
  recorder.panelKindAnswers = {0};
  app->saveAs();
  ASSERT_EQ(canvas->imagePath(), second);
  // Newest first: first.png was opened before second.jpg was saved.
  EXPECT_EQ(recentTitles(), (QStringList{"second.jpg", "first.png", "Clear Menu"}));
  EXPECT_EQ(recent::files(), (QStringList{second, first})) << "in the desktop's list";

  recentItem("first.png")->trigger();
  EXPECT_EQ(canvas->imagePath(), first);
  EXPECT_EQ(recentTitles().first(), "first.png");
  recentItem("Clear Menu")->trigger();
  EXPECT_EQ(recentTitles(), QStringList{"No Recent Pictures"} << "Clear Menu");
  EXPECT_FALSE(recentItem("Clear Menu")->isEnabled());
}

}  // namespace
}  // namespace vt
