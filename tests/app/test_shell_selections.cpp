// Saved selections: the save dialog's names, saving over a name, the load
// pop-up with delete, loading over a floating selection, the s key's default
// selection, and files that are damaged or not ours.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include "app/VTSelectionsDialog.h"
#include "canvas/SelectionFixture.h"
#include "platform/Paths.h"
#include "selection/SelectionFile.h"

namespace vt {
namespace {

// Runs saved selections end to end: outlines go through the dialogs or the canvas to files in the
// selections folder, and come back as the canvas's selection path. The fixture starts each test on
// a 60 x 40 image. Results are read from the folder listing, the canvas state, and the alerts and
// beeps recorded in ui. Several tests compare the whole listing, so they need a folder with no
// earlier saves in it.
class SavedSelectionTest : public test::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    makeImage(60, 40);
  }
  QStringList savedFiles() const {
    // Hidden files are included so that a stray dot file shows up too. The list is also empty when
    // the folder itself is missing, so an empty result does not prove that the folder exists.
    return QDir(paths::selectionsFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  // Saves the outline under name through the save dialog.
  void saveAs(const QString& name, const Path& outline) {
    // Replaces whatever was selected before; a test that needs another selection must set it after
    // this call.
    select(outline);
    VTSaveSelectionDialog dialog(*canvas);
    dialog.mSaveSelection_NameField->setText(name);
    dialog.saveSelection_save();
  }
  bool selectionIs(const Path& outline) const {
    // With no selection this is false, and the path is not dereferenced.
    return canvas->mSelectionPath && canvas->mSelectionPath->sameElements(outline);
  }
  // The two differ in kind and place: the rectangle covers x 5 to 15 and y 5 to 15, the oval x 20
  // to 50 and y 10 to 30, so one cannot pass for the other.
  const Path first = Path::rect({5, 5, 10, 10});
  const Path second = Path::oval({20, 10, 30, 20});
};

TEST_F(SavedSelectionTest, SavingTwiceUnderOneNameKeepsTheSecondAndLoadingBringsItBack) {
  saveAs("Heart", first);
  saveAs("Heart", second);
  EXPECT_EQ(savedFiles(), QStringList{"Heart"});
  // Cleared first, so that the outline found below can only have come from the file.
  canvas->selectNone();
  ASSERT_TRUE(canvas->loadSelection(VTCanvas::savedSelectionPath("Heart")));
  EXPECT_TRUE(selectionIs(second));
  EXPECT_TRUE(canvas->mSelectionTimer) << "the marching ants run";
  EXPECT_FALSE(canvas->mSelectionImage) << "a plain outline, not floating";
  EXPECT_TRUE(ui.alerts.empty());
}

TEST_F(SavedSelectionTest, NamesThatAreEmptyOrWouldLeaveTheFolderAreRefusedAndTheDialogStays) {
  select(first);
  for (const QString name : {"", "a/b", ".", "..", "../Escape", "/tmp/x"}) {
    SCOPED_TRACE(name.toStdString());
    VTSaveSelectionDialog dialog(*canvas);
    dialog.mSaveSelection_NameField->setText(name);
    dialog.show();
    // Alerts pile up over the loop, so each name is checked for exactly one more; the assertion
    // also guards the back() after it.
    const size_t before = ui.alerts.size();
    dialog.saveSelection_save();
    ASSERT_EQ(ui.alerts.size(), before + 1);
    EXPECT_EQ(ui.alerts.back().title, "Please enter a valid name for the selection");
    EXPECT_TRUE(dialog.isVisible());
  }
  EXPECT_TRUE(savedFiles().isEmpty());
  // "../Escape" would land beside the selections folder, where savedFiles() does not look.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(paths::selectionsFolder()).path() + "/Escape"));
  // A folder made for "a/b" would be missed by savedFiles(), which lists files only.
  EXPECT_FALSE(QDir(paths::selectionsFolder()).exists("a"));
}

TEST_F(SavedSelectionTest, SavingWithoutASelectionBeepsWritesNothingAndCloses) {
  VTSaveSelectionDialog dialog(*canvas);
  dialog.mSaveSelection_NameField->setText("Nothing");
  dialog.saveSelection_save();
  EXPECT_EQ(ui.beeps, 1);
  // Accepted means the dialog closed, unlike after a refused name, where it stays open.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(savedFiles().isEmpty());
  EXPECT_TRUE(QDir(paths::selectionsFolder()).exists()) << "the folder is made on the way";
}

TEST_F(SavedSelectionTest, ThePopUpListsTheNamesAndDeletingTheOnlyOneEmptiesIt) {
  // Saved in reverse, so that "Apple" at index 0 shows sorting and not the order of saving.
  saveAs("zebra", first);
  saveAs("Apple", second);
  ASSERT_TRUE(test::writeFile((paths::selectionsFolder() + "/.DS_Store").toStdString(), "x"));
  VTLoadSelectionDialog dialog(*canvas);
  dialog.fillPopUp();
  dialog.show();
  ASSERT_EQ(dialog.mLoadSelection_PopUp->count(), 2);
  EXPECT_EQ(dialog.mLoadSelection_PopUp->itemText(0), "Apple");
  EXPECT_EQ(dialog.mLoadSelection_PopUp->itemText(1), "zebra");

  // Index 1 is "zebra"; the second delete picks nothing itself and relies on "Apple" having become
  // current.
  dialog.mLoadSelection_PopUp->setCurrentIndex(1);
  dialog.loadSelection_delete();
  dialog.loadSelection_delete();
  EXPECT_EQ(dialog.mLoadSelection_PopUp->count(), 0);
  EXPECT_EQ(savedFiles(), QStringList{".DS_Store"});

  // Load and Delete on the empty pop-up do nothing: the selection stays, the dialog too.
  select(first);
  dialog.loadSelection_load();
  dialog.loadSelection_delete();
  EXPECT_TRUE(selectionIs(first));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(ui.beeps, 0);
}

TEST_F(SavedSelectionTest, LoadingWhileFloatingPlacesTheFloatingPixelsAndShowsTheOutline) {
  saveAs("Round", second);
  // Taken before anything floats, as the reference for the comparison at the end.
  const auto pixels = allWords();
  select(first);
  canvas->floatSelection();
  moveFloating(10, 5);
  ASSERT_TRUE(canvas->mSelectionImage);

  VTLoadSelectionDialog dialog(*canvas);
  dialog.fillPopUp();
  // "Round" is the only entry, so it is current without being chosen.
  dialog.loadSelection_load();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(canvas->mSelectionImage);
  EXPECT_TRUE(selectionIs(second));
  EXPECT_TRUE(canvas->mSelectionTimer);
  EXPECT_NE(allWords(), pixels) << "the moved floating pixels are placed first, not lost";
  EXPECT_FALSE(canvas->infoText().isEmpty());
}

TEST_F(SavedSelectionTest, ADamagedOrForeignFileAlertsAndLeavesNoSelection) {
  ASSERT_TRUE(VTCanvas::ensureSelectionsFolder());
  QByteArray cut = selectionfile::encode(second);
  // Only the end is lost: the file still starts like a real one, so the damage shows only further
  // in.
  cut.chop(5);
  const struct {
    const char* name;
    QByteArray bytes;
  } files[] = {
      {"Cut short", cut},
      {"A picture", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, '\0')},
      {"Empty", QByteArray()},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(test::writeFile(VTCanvas::savedSelectionPath(f.name).toStdString(), f.bytes.toStdString()));
    // Selected anew for each file, so that the missing path below shows the failed load cleared
    // it.
    select(first);
    const size_t before = ui.alerts.size();
    EXPECT_FALSE(canvas->loadSelection(VTCanvas::savedSelectionPath(f.name)));
    EXPECT_FALSE(canvas->mSelectionPath);
    EXPECT_FALSE(canvas->mSelectionTimer);
    ASSERT_EQ(ui.alerts.size(), before + 1);
    EXPECT_EQ(ui.alerts.back().title, "The selection could not be loaded.");
  }
  // A name of the pop-up whose file has gone meanwhile is reported the same way.
  EXPECT_FALSE(canvas->loadSelection(VTCanvas::savedSelectionPath("Gone")));
  EXPECT_TRUE(ui.alerted("The selection could not be loaded."));
  canvas->loadSelection({});
  // The count covers the whole test: the empty path beeps once, and the failed loads before it
  // raised alerts without beeping.
  EXPECT_EQ(ui.beeps, 1);
}

TEST_F(SavedSelectionTest, TheSKeySavesTheDefaultSelection) {
  ASSERT_TRUE(VTCanvas::ensureSelectionsFolder());
  select(second);
  canvas->keyDown('s');
  EXPECT_EQ(savedFiles(), QStringList{"My Great Default Selection"});
  canvas->selectNone();
  ASSERT_TRUE(canvas->loadSelection(VTCanvas::savedSelectionPath("My Great Default Selection")));
  EXPECT_TRUE(selectionIs(second));
}

TEST_F(SavedSelectionTest, AWriteThatFailsIsReported) {
  ASSERT_TRUE(QDir().mkpath(paths::selectionsFolder() + "/Taken"));  // a folder where the file would go
  select(first);
  // The name itself is valid, so it is the write that fails, and the caller gets false as well as
  // the alert.
  EXPECT_FALSE(canvas->saveSelection(VTCanvas::savedSelectionPath("Taken")));
  EXPECT_TRUE(ui.alerted("The selection could not be saved."));
}

}  // namespace
}  // namespace vt
