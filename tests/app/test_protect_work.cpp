// The user's work in the real editor, driven by real mouse and key events:
// Save writes the open picture itself, and the save question stands before
// everything that would replace the picture or quit, with its three answers.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "app/VTAppController.h"
#include "app/VTMainWindow.h"
#include "canvas/VTCanvas.h"
#include "platform/NotificationCenter.h"
#include "platform/QtUi.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"
#include "platform/filters/Adjustments.h"
#include "support/TestSupport.h"
#include "test_panels_support.h"

namespace vt {
namespace {

// The title of the question Quit asks when there is nothing to save. The tests compare it exactly,
// both to find it and to see that it was not asked.
const char* kQuitQuestion = "Do you really want to quit?";
// The values are button positions in the save question, in the order Save, Don't Save, Cancel.
// They are used directly as scripted answers and compared with button indexes, so they must follow
// that order.
enum Answer { Save = 0, DontSave = 1, Cancel = 2 };

// Starts a full controller on a file in a temporary home, with RecordingUi noting alerts and
// panels and giving scripted answers. Members are destroyed in reverse order, so the controller
// goes first, while the recorder and the home still exist.
class ProtectWorkTest : public ::testing::Test {
 protected:
  // Writes a white 120 x 80 picture. Calling it again with the same name overwrites the file,
  // which gives each pass of a loop an unpainted picture.
  QString picture(const QString& name) {
    const QString path = home.path() + "/Pictures/" + name;
    // An EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(test::writePicture(path, 120, 80, 255, 255, 255));
    return path;
  }

  // The editor started as `vantelo FILE` would start it.
  void launchWith(const QString& file) {
    app = std::make_unique<VTAppController>();
    app->applicationWillFinishLaunching();
    // The file is handed over between the two launch calls, so the launch finishes with a picture
    // already requested.
    app->application_openFile(file);
    app->applicationDidFinishLaunching();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    // The picture counts as open once its first undo step, index 0, is there and the undo thread
    // is idle. paint() counts its own step from that state.
    ASSERT_TRUE(test::waitUntil([&] { return canvas().undoRedoIndex() == 0 && !canvas().undoThreadRunning(); }));
  }
  VTMainWindow& window() { return *app->mainWindow(); }
  VTCanvas& canvas() { return *app->mCanvas; }

  // Key 5 chooses the pencil; a drag paints a black band across the picture.
  void paint() {
    const int before = canvas().undoRedoIndex();
    QTest::keyClick(&canvas(), Qt::Key_5);
    // The drag runs along y = 40 from x = 20 to 100. It therefore covers the point (60, 40) and
    // leaves (60, 5) alone, the two points holdsTheStroke() reads.
    QTest::mousePress(&canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 40));
    QTest::mouseMove(&canvas(), QPoint(100, 40));
    QTest::mouseRelease(&canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 40));
    // The stroke is finished only when its undo step has been added and stored, so nothing saves
    // or quits in the middle of it.
    ASSERT_TRUE(test::waitUntil([&] { return canvas().undoRedoIndex() == before + 1 && !canvas().undoThreadRunning(); }));
    ASSERT_TRUE(canvas().hasUnsavedChanges());
  }
  void shortcut(Qt::Key key) { QTest::keyClick(&window(), key, Qt::ControlModifier); }
  // Quit from the File menu: the offscreen platform's theme gives Quit no key.
  void quit() {
    for (QAction* item : window().menuTitled("File")->actions())
      if (item->text().remove('&') == "Quit") item->trigger();
  }
  // A file dragged from the desktop and dropped on the window.
  void drop(const QString& file) {
    QMimeData dragged;
    dragged.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window(), &enter);
    // Qt delivers a drop only to a widget that accepted the drag on entering, so the drop is sent
    // only after this check.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window(), &dropped);
  }

  static bool holdsTheStroke(const QString& path) {
    // Reads the file from disk and not the canvas. Byte 2 is green: below 40 on the stroke and
    // above 200 on the white ground. The wide limits leave room for the losses of JPEG.
    const auto file = codecs::decodeFile(path.toStdString());
    return file.ok() && file.bitmap->pixel(60, 40)[2] < 40 && file.bitmap->pixel(60, 5)[2] > 200;
  }
  QString saveQuestion(const QString& name) { return "Do you want to save the changes to " + name + "?"; }

  test::ScopedHome home;
  RecordingUi ui;
  std::unique_ptr<VTAppController> app;
};

// Saving must keep the name with its capital extension, the format and the number of files, and
// must ask nothing. The star in the window title comes with the stroke and goes with the save.
TEST_F(ProtectWorkTest, CtrlSWritesAnUpperCaseJpegInPlace) {
  const QString file = picture("IMG_1.JPG");
  launchWith(file);
  EXPECT_EQ(window().windowTitle(), "IMG_1.JPG \u2014 Vantelo");
  paint();
  EXPECT_EQ(window().windowTitle(), "*IMG_1.JPG \u2014 Vantelo");
  shortcut(Qt::Key_S);
  EXPECT_TRUE(holdsTheStroke(file));
  EXPECT_EQ(codecs::decodeFile(file.toStdString()).kind, codecs::FileKind::Jpeg);
  // The folder may hold this one name only, so a copy under another spelling such as IMG_1.jpg
  // would fail.
  EXPECT_EQ(QDir(home.path() + "/Pictures").entryList(QDir::Files), QStringList{"IMG_1.JPG"});
  EXPECT_EQ(window().windowTitle(), "IMG_1.JPG \u2014 Vantelo");
  EXPECT_TRUE(ui.alerts.empty());
}

TEST_F(ProtectWorkTest, OpenAsksFirstAndEachAnswerKeepsItsPromise) {
  const QString other = picture("other.jpg");
  for (Answer answer : {Cancel, DontSave, Save}) {
    SCOPED_TRACE(answer);
    const QString file = picture("work.jpg");
    // The bytes before painting. They show later that Cancel and Don't Save did not rewrite the
    // file at all, which a look at two pixels could not tell.
    const std::string original = test::readFile(file.toStdString());
    launchWith(file);
    paint();
    ui.alerts.clear();
    ui.panels.clear();
    ui.alertAnswers = {answer};
    // For Cancel this answer stays unused, because the open panel must not come up.
    ui.panelAnswers = {other};
    shortcut(Qt::Key_O);

    ASSERT_EQ(ui.alerts.size(), 1u);
    const Alert& asked = ui.alerts[0];
    EXPECT_EQ(asked.title, saveQuestion("work.jpg"));
    EXPECT_EQ(asked.buttons, (QStringList{"Save", "Don't Save", "Cancel"}));
    // Cancel is both the default and the escape button, so an unscripted alert leaves the picture
    // alone.
    EXPECT_EQ(asked.defaultIndex(), Cancel);
    EXPECT_EQ(asked.cancelIndex(), Cancel);
    if (answer == Cancel) {
      EXPECT_TRUE(ui.panels.empty());
      EXPECT_EQ(canvas().imagePath(), file);
      EXPECT_TRUE(canvas().hasUnsavedChanges());
    } else {
      // Exactly one panel, the one for opening: Save needs none, since the picture already has a
      // file.
      ASSERT_EQ(ui.panels.size(), 1u);
      EXPECT_EQ(canvas().imagePath(), other);
      EXPECT_FALSE(canvas().hasUnsavedChanges());
    }
    EXPECT_EQ(holdsTheStroke(file), answer == Save);
    if (answer != Save) {
      EXPECT_EQ(test::readFile(file.toStdString()), original);
    }
    // Assigning a new controller in launchWith() would create it while the old one still lived, so
    // the old one is destroyed first.
    app.reset();
  }
}

TEST_F(ProtectWorkTest, QuitAsksTheSaveQuestionInsteadOfTheQuitQuestion) {
  for (Answer answer : {Cancel, DontSave, Save}) {
    SCOPED_TRACE(answer);
    const QString file = picture("work.jpg");
    launchWith(file);
    paint();
    // The path is kept before quitting, so that the folder can be looked for afterwards.
    const QString undoFolder = canvas().undoFolder();
    ui.alerts.clear();
    ui.alertAnswers = {answer};
    quit();
    // One alert in all: the save question takes the place of the quit question and is not followed
    // by it.
    ASSERT_EQ(ui.alerts.size(), 1u);
    EXPECT_EQ(ui.alerts[0].title, saveQuestion("work.jpg"));
    EXPECT_FALSE(ui.alerted(kQuitQuestion));
    EXPECT_EQ(window().isVisible(), answer == Cancel);
    // The undo folder goes when the quit goes through and must stay after Cancel, as the editor is
    // still in use.
    EXPECT_EQ(QDir(undoFolder).exists(), answer == Cancel);
    EXPECT_EQ(holdsTheStroke(file), answer == Save);
    app.reset();
  }
  // Without unsaved changes the quit question is asked, as always.
  launchWith(picture("clean.jpg"));
  ui.alerts.clear();
  // The quit question has its own buttons, so the Answer names do not fit here, although DontSave
  // is also 1.
  ui.alertAnswers = {1};  // its Cancel
  quit();
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_EQ(ui.alerts[0].title, kQuitQuestion);
  EXPECT_TRUE(window().isVisible());
}

// A floating result is work too: Quit asks, and Save writes it into the file.
TEST_F(ProtectWorkTest, QuitWithAFloatingResultAsksAndSaveWritesIt) {
  const QString file = picture("float.png");
  launchWith(file);
  canvas().selectAll();
  canvas().adjust();
  VTFilters darker;
  darker.brightness = -60;
  canvas().adjust_set(darker);
  canvas().applyAdjustments();
  // The adjusted pixels must still float above the picture here; otherwise the test would only
  // repeat an ordinary save.
  ASSERT_TRUE(canvas().mSelectionImage);
  ui.alerts.clear();
  ui.alertAnswers = {Save};
  quit();
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_EQ(ui.alerts[0].title, saveQuestion("float.png"));
  EXPECT_FALSE(window().isVisible());
  const auto saved = codecs::decodeFile(file.toStdString());
  ASSERT_TRUE(saved.ok());
  // The picture was white, with a green byte near 255, so a value below 160 can come only from the
  // darkened result.
  EXPECT_LT(saved.bitmap->pixel(60, 40)[2], 160) << "the adjusted colours are in the file";
}

// Since every way is answered with Cancel, the picture and its unsaved stroke survive each one,
// and a single launch serves the whole list.
TEST_F(ProtectWorkTest, EveryWayOfReplacingThePictureOrClosingTheWindowAsksFirst) {
  const QString other = picture("other.jpg");
  launchWith(picture("work.jpg"));
  paint();
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"New", [&] { shortcut(Qt::Key_N); }},
      {"the library's Open", [&] { NotificationCenter::defaultCenter().post("OpenFileNotif", other); }},
      {"a dropped file", [&] { drop(other); }},
      {"an open-file request", [&] { app->application_openFile(other); }},
      {"closing the window", [&] { window().close(); }},
  };
  for (const auto& [name, act] : ways) {
    ui.alerts.clear();
    act();  // unscripted: the question's default, Cancel
    // Exactly one question per way: none would mean the work was replaced unasked, two that the
    // same step asks twice.
    ASSERT_EQ(ui.alerts.size(), 1u) << name;
    EXPECT_EQ(ui.alerts[0].title, saveQuestion("work.jpg")) << name;
    EXPECT_TRUE(canvas().imagePath().endsWith("work.jpg")) << name;
    EXPECT_TRUE(canvas().hasUnsavedChanges()) << name;
    EXPECT_TRUE(window().isVisible()) << name;
  }
  // Don't Save on a drop opens the dropped file.
  ui.alertAnswers = {DontSave};
  drop(other);
  EXPECT_EQ(canvas().imagePath(), other);
}

TEST_F(ProtectWorkTest, SaveForAPictureWithoutAFileUsesTheTiffPanelAndItsCancelCancelsTheQuit) {
  launchWith(picture("work.jpg"));
  // The same size as the test pictures, so that paint() and the points read below fit here too.
  ASSERT_TRUE(canvas().newImageWithSize({120, 80}));  // transparent
  // With an empty path the picture has no file to be written to, which is why Save has to ask for
  // a name.
  canvas().setImagePath({});
  paint();
  EXPECT_EQ(window().windowTitle(), "*Untitled \u2014 Vantelo");
  ui.alerts.clear();
  ui.alertAnswers = {Save};
  // Save was chosen but no file name was given, so nothing has been written and the window must
  // stay open.
  ui.panelAnswers = {std::nullopt};  // the save panel cancelled
  quit();
  ASSERT_EQ(ui.panels.size(), 1u);
  EXPECT_EQ(ui.panels[0].title, "Save as TIFF");
  EXPECT_TRUE(window().isVisible());
  EXPECT_FALSE(ui.alerted(kQuitQuestion));

  const QString named = home.path() + "/Pictures/named.tiff";
  // The changes are still unsaved after the cancelled panel, so the second quit asks again and
  // needs both answers anew.
  ui.alertAnswers = {Save};
  ui.panelAnswers = {named};
  quit();
  EXPECT_FALSE(window().isVisible());
  const auto saved = codecs::decodeFile(named.toStdString());
  ASSERT_TRUE(saved.ok()) << saved.error;
  // Byte 0 is alpha: 255 on the stroke and 0 beside it, so the TIFF has kept the transparent
  // ground.
  EXPECT_EQ(saved.bitmap->pixel(60, 40)[0], 255);  // the stroke, on a transparent picture
  EXPECT_EQ(saved.bitmap->pixel(60, 5)[0], 0);
}

// The real message box: Return and Escape both choose Cancel, so a key
// pressed by habit never throws the work away.
TEST(SaveQuestionBox, ReturnAndEscapeChooseCancel) {
  QtUi real;
  // Replaces the current Ui and keeps the one before. It has to be put back before the test ends,
  // because the installed object is a local variable.
  Ui* previous = Ui::install(&real);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    // Registered first, because alert() blocks until the box is answered. The key is then pressed
    // inside the box's own event loop.
    test::whenModal([key](QWidget* box) { QTest::keyClick(box, key); });
    Alert question{"Do you want to save the changes to a.jpg?", QString(), {"Save", "Don't Save", "Cancel"}};
    // Both are 2, the position of Cancel in the button list, so Return through the default and
    // Escape through the cancel button give the same answer.
    question.defaultButton = question.cancelButton = 2;
    EXPECT_EQ(Ui::current().alert(question), 2) << key;
  }
  Ui::install(previous);
}

}  // namespace
}  // namespace vt
