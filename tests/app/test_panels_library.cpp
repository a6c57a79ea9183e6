// The image library: the listing, the column texts, aliases as symbolic
// links, and the window's add, drop, open, rename and delete.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QCryptographicHash>
#include <QDir>
#include <QUrl>
#include <map>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QUrl>

#include "panels/Aliases.h"
#include "panels/LibraryListing.h"
#include "platform/codecs/PictureKinds.h"
#include "panels/Thumbnails.h"
#include "panels/VTFileManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "support/TestSupport.h"
#include "test_panels_support.h"

namespace vt {
namespace {

// A home of its own, with the library folder and a folder of pictures
// outside it.
class LibraryTest : public ::testing::Test {
 protected:
  // The home member is already constructed when this runs, so the library path is looked up inside
  // the test's own home. Both folders must exist before the reload, which replaces rows the shared
  // manager may still hold from an earlier test.
  void SetUp() override {
    library = paths::imageLibraryFolder();
    elsewhere = home.path() + "/elsewhere";
    QDir().mkpath(library);
    QDir().mkpath(elsewhere);
    manager().reloadTableData();
  }
  static VTFileManager& manager() { return VTFileManager::sharedFileManager(); }
  // Reads the folder from disk instead of the model, so tests can compare the two. The System flag
  // matters because QDir lists dangling links only with it, and Hidden brings in dot files.
  // Sorting makes the result independent of directory order.
  QStringList libraryNames() const {
    QStringList names = QDir(library).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
  }
  // Selects through the real table view, as a click would, because open, rename and delete act on
  // the view's selection. The reload comes first so that files written just before the call have a
  // row and the row numbers match the folder.
  void selectRowNamed(const QString& name) {
    manager().reloadTableData();
    for (int r = 0; r < manager().model()->rowCount(); ++r)
      if (manager().model()->rowAt(r)->entryName == name) return manager().mTableView->selectRow(r);
    // FAIL returns only from this helper, which is why the helper must return void. The calling
    // test goes on with nothing newly selected.
    FAIL() << "no row " << name.toStdString();
  }

  // Declared first so that it is constructed before the other members and destroyed after them.
  test::ScopedHome home;
  RecordingUi ui;
  QString library, elsewhere;
};

// Only the first element is compared with the name: the same entry in second place stays in the
// list, and an empty list is passed through.
TEST(LibraryListing, OnlyALeadingDSStoreIsDropped) {
  EXPECT_EQ(withoutLeadingDSStore({".DS_Store", "a.jpg", "b.tiff"}), QStringList({"a.jpg", "b.tiff"}));
  EXPECT_EQ(withoutLeadingDSStore({"a.jpg", ".DS_Store"}), QStringList({"a.jpg", ".DS_Store"}));
  EXPECT_EQ(withoutLeadingDSStore({"a.jpg", "b.tiff"}), QStringList({"a.jpg", "b.tiff"}));
  EXPECT_EQ(withoutLeadingDSStore({}), QStringList());
}

// Sizes are rounded to the nearest unit of 1024, so 511 bytes give 0 KB and 512 give 1 KB. The
// switch to MB comes just above 2000 KB: 2,048,000 / 1024 is exactly 2000 and stays in KB, while
// one byte more is shown as 1.95 MB rounded to 2. There is no larger unit, so five billion bytes
// read 4768 MB.
TEST(LibraryListing, SizeColumn) {
  const struct {
    qint64 bytes;
    const char* text;
  } cases[] = {{0, "0 KB"},          {511, "0 KB"},          {512, "1 KB"},       {1'000'000, "977 KB"},
               {2'048'000, "2000 KB"}, {2'048'001, "2 MB"}, {3'000'000, "3 MB"}, {5'000'000'000, "4768 MB"}};
  for (const auto& c : cases) EXPECT_EQ(sizeColumnText(c.bytes), c.text) << c.bytes;
}

// The kind follows from the extension alone, in either case, and no file is opened. A bare "tiff"
// has no dot and therefore no kind.
TEST(LibraryListing, KindDimensionsAndTimeColumns) {
  const struct {
    const char* name;
    const char* kind;
  } kinds[] = {{"a.tiff", "TIFF"}, {"a.tif", "TIFF"}, {"a.jpg", "JPEG"}, {"a.jpeg", "JPEG"}, {"a.JPG", "JPEG"},
               {"a.TIF", "TIFF"},  {"a.png", "PNG"},  {"tiff", ""},      {"a.PSD", "PSD"},   {"a.JPEG", "JPEG"},
               {"notes.txt", ""},
               {"a.heic", "HEIF"}, {"a.HEIC", "HEIF"}, {"a.avif", "AVIF"}, {"a.webp", "WebP"}, {"a.jxl", "JPEG XL"}};
  for (const auto& k : kinds) EXPECT_EQ(kindColumnText(k.name), k.kind) << k.name;
  EXPECT_EQ(dimensionsColumnText(640, 480), "640 x 480");
  // A zero on either side means the size is unknown, and the column stays empty instead of showing
  // half a size.
  EXPECT_EQ(dimensionsColumnText(0, 480), "");
  EXPECT_EQ(dimensionsColumnText(640, 0), "");
  EXPECT_EQ(modifiedColumnText(QDateTime(QDate(2024, 3, 5), QTime(14, 7))), "14:07 - 05/03/24");
  // An unknown column identifier yields the text "NULL", even for a default row.
  EXPECT_EQ(libraryColumnText(LibraryRow{}, "COLOUR"), "NULL");
}

// Matching is case-sensitive and narrower than the kind column: "b.tif", "a.JPG" and "b.WEBP" have
// a kind there but are filtered out here, as are png and psd. Besides tiff and jpg, the lower-case
// heic, avif, webp and jxl extensions belong to the accepted set wherever they are listed here.
// The order of the input is kept.
TEST(LibraryListing, DropsKeepOnlyExactTiffAndJpgNames) {
  EXPECT_EQ(droppableFiles({"/x/a.tiff", "/x/b.png", "/x/c.jpg"}), QStringList({"/x/a.tiff", "/x/c.jpg"}));
  EXPECT_EQ(droppableFiles({"/x/a.JPG", "/x/b.tif", "/x/c.psd", "/x/jpg"}), QStringList());
  EXPECT_EQ(droppableFiles({"/x/a.heic", "/x/b.WEBP", "/x/c.jxl", "/x/d.avif"}),
            QStringList({"/x/a.heic", "/x/c.jxl", "/x/d.avif"}));
}

TEST(LibraryListing, TheNewKindsShowTheirSizeFromTheHeader) {
  QTemporaryDir dir;
  // The sides are odd and unequal, so swapped dimensions or a size rounded to even numbers would
  // be caught.
  auto picture = Bitmap::create(31, 17);
  for (codecs::FileKind kind : {codecs::FileKind::Webp, codecs::FileKind::Jxl, codecs::FileKind::Avif}) {
    codecs::EncodeRequest request;
    request.kind = kind;
    // AVIF goes through the HEIF encoder, which picks the format from request.kind; the kind must
    // therefore be set before this call.
    const std::vector<uint8_t> bytes = kind == codecs::FileKind::Webp ? codecs::encodeWebp(*picture, request)
                                       : kind == codecs::FileKind::Jxl ? codecs::encodeJxl(*picture, request)
                                                                       : codecs::encodeHeif(*picture, request);
    // The file name uses the first extension registered for the kind, since the KIND column is
    // derived from the name.
    const QString name = QString("p.") + QString::fromStdString(codecs::describeKind(kind)->extensions.front());
    ASSERT_TRUE(test::writeFile((dir.path() + "/" + name).toStdString(), std::string(bytes.begin(), bytes.end())));
    const LibraryRow row = libraryRow(dir.path(), name);
    EXPECT_EQ(row.pixelWidth, 31) << name.toStdString();
    EXPECT_EQ(row.pixelHeight, 17) << name.toStdString();
    EXPECT_EQ(libraryColumnText(row, "KIND"), codecs::kindName(kind));
  }
}

// Only the last extension of the typed name is cut, then the entry's own is added: "my.sea.tiff"
// becomes "my.sea" and then "my.sea.jpg". An entry without an extension stays without one, so
// "plans.txt" gives "plans". A slash, a dot name or an empty name returns an empty path, which
// callers must treat as a refusal.
TEST(LibraryListing, RenameKeepsTheExtensionAndTheFolder) {
  const struct {
    const char* entry;
    const char* typed;
    const char* result;  // empty: refused
  } cases[] = {
      {"beach.jpg", "sea.png", "/lib/sea.jpg"}, {"beach.jpg", "sea", "/lib/sea.jpg"},
      {"beach.jpg", "my.sea.tiff", "/lib/my.sea.jpg"}, {"notes", "plans.txt", "/lib/plans"},
      {"beach.jpg", "../sea", ""}, {"beach.jpg", "a/b.jpg", ""}, {"beach.jpg", ".", ""}, {"beach.jpg", "..", ""},
      {"beach.jpg", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(renamedEntryPath("/lib", c.entry, c.typed), c.result) << c.typed;
}

TEST_F(LibraryTest, ListsEveryEntryOfTheFolderOrNone) {
  EXPECT_EQ(libraryEntries(library), QStringList());
  EXPECT_EQ(manager().model()->rowCount(), 0);
  ASSERT_TRUE(test::writePicture(library + "/one.jpg", 8, 8));
  ASSERT_TRUE(test::writePicture(library + "/.hidden.tiff", 8, 8));
  // The target is never created, so this entry is broken from the start and must still get a row.
  ASSERT_TRUE(QFile::link(elsewhere + "/gone.jpg", library + "/dangling.jpg"));
  QStringList listed = libraryEntries(library);
  listed.sort();
  EXPECT_EQ(listed, QStringList({".hidden.tiff", "dangling.jpg", "one.jpg"}));
  manager().reloadTableData();
  EXPECT_EQ(manager().model()->rowCount(), 3);
}

TEST_F(LibraryTest, AnAliasShowsItsTargetAndADanglingOneShowsItself) {
  const QString target = elsewhere + "/photo.jpg";
  ASSERT_TRUE(test::writePicture(target, 64, 48));
  // A fixed time in the past lets the MODIFIED text be checked exactly, and shows that it is read
  // from the picture and not from the freshly made links.
  const QDateTime time(QDate(2023, 11, 2), QTime(9, 30));
  {
    // Setting a file time needs an open file. The inner scope closes it before the links are made
    // and the row is read.
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
  }
  // A chain: the library entry links to a link that links to the picture.
  ASSERT_TRUE(QFile::link(target, elsewhere + "/hop.jpg"));
  ASSERT_TRUE(QFile::link(elsewhere + "/hop.jpg", library + "/beach.jpg"));
  const LibraryRow alias = libraryRow(library, "beach.jpg");
  EXPECT_EQ(libraryColumnText(alias, "FILE_NAME"), "beach.jpg \u2022");
  EXPECT_EQ(libraryColumnText(alias, "KIND"), "JPEG");
  EXPECT_EQ(libraryColumnText(alias, "SIZE"), sizeColumnText(QFileInfo(target).size()));
  EXPECT_EQ(libraryColumnText(alias, "DIMENSIONS"), "64 x 48");
  EXPECT_EQ(libraryColumnText(alias, "MODIFIED"), "09:30 - 02/11/23");
  // The path is the end of the chain, the picture itself, and not the intermediate hop.jpg.
  EXPECT_EQ(libraryColumnText(alias, "PATH"), target + " [alias \u2022]");

  // With the picture gone both links still exist but lead nowhere. The row then falls back to the
  // entry: no bullet, no alias mark, its own path and no dimensions.
  QFile::remove(target);
  const LibraryRow dangling = libraryRow(library, "beach.jpg");
  EXPECT_FALSE(dangling.alias);
  EXPECT_EQ(libraryColumnText(dangling, "FILE_NAME"), "beach.jpg");
  EXPECT_EQ(libraryColumnText(dangling, "PATH"), library + "/beach.jpg");
  EXPECT_EQ(libraryColumnText(dangling, "DIMENSIONS"), "");
  // The size of the link itself: the length of the path it holds.
  EXPECT_EQ(dangling.size, (elsewhere + "/hop.jpg").toUtf8().size());
}

// Drags mime over the table and drops it, as the desktop does: the drop goes
// to the widget that accepted the drag's entry. Returns the drop's action,
// IgnoreAction when it was refused.
Qt::DropAction dragAndDrop(QWidget* viewport, QMimeData* mime, Qt::DropActions offered) {
  const QPointF at(20, 20);
  QDragEnterEvent enter(at.toPoint(), offered, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  // A widget that refuses the enter event gets no drop event, so a refusal at either stage looks
  // the same to the caller.
  if (!enter.isAccepted()) return Qt::IgnoreAction;
  QDropEvent drop(at, offered, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  // sendEvent delivers synchronously, so the event already carries the action the handler chose.
  // Reading it earlier would give only the default for the offered actions.
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

TEST_F(LibraryTest, ADropLinksOnlyTheTiffAndJpgFilesAndNeverMovesThem) {
  for (const char* name : {"a.tiff", "b.png", "c.jpg"}) test::writePicture(elsewhere + "/" + name, 4, 4);
  QWidget* viewport = manager().mTableView->viewport();
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(elsewhere + "/a.tiff"), QUrl::fromLocalFile(elsewhere + "/b.png"),
                QUrl::fromLocalFile(elsewhere + "/c.jpg")});
  // Linked, never moved, so the program the files came from keeps them.
  EXPECT_EQ(dragAndDrop(viewport, &mime, Qt::MoveAction | Qt::CopyAction | Qt::LinkAction), Qt::LinkAction);
  EXPECT_EQ(libraryNames(), QStringList({"a.tiff", "c.jpg"}));
  EXPECT_EQ(QFileInfo(library + "/a.tiff").symLinkTarget(), elsewhere + "/a.tiff");
  EXPECT_TRUE(QFile::exists(elsewhere + "/b.png"));
  EXPECT_EQ(manager().model()->rowCount(), 2);
  // With only a move on offer there is no link to choose, so the whole drop is refused although
  // two of its files are of accepted kinds.
  EXPECT_EQ(dragAndDrop(viewport, &mime, Qt::MoveAction), Qt::IgnoreAction);

  QMimeData onlyPng;
  // Nothing in this drag would pass droppableFiles, so the drag is refused and the folder stays as
  // it was.
  onlyPng.setUrls({QUrl::fromLocalFile(elsewhere + "/b.png")});
  EXPECT_EQ(dragAndDrop(viewport, &onlyPng, Qt::CopyAction), Qt::IgnoreAction);
  EXPECT_EQ(libraryNames(), QStringList({"a.tiff", "c.jpg"}));
}

TEST_F(LibraryTest, AddLinksTheChosenPictureAndReloadsASecondLater) {
  ASSERT_TRUE(test::writePicture(elsewhere + "/sunset.jpg", 4, 4));
  // The answer has to be queued before add() runs, because the file panel is answered from this
  // list.
  ui.panelAnswers = {elsewhere + "/sunset.jpg"};
  manager().add();
  ASSERT_EQ(ui.panels.size(), 1u);
  for (const char* ext : {"tiff", "jpg", "png", "psd", "heic", "avif", "webp", "jxl"})
    EXPECT_TRUE(ui.panels[0].extensions.contains(ext)) << ext;
  EXPECT_EQ(resolveAlias(library + "/sunset.jpg"), elsewhere + "/sunset.jpg");
  EXPECT_EQ(manager().model()->rowCount(), 1);
  // Something that lands in the folder right after shows up at the reload.
  ASSERT_TRUE(test::writePicture(library + "/late.jpg", 4, 4));
  // The count is still 1 because no event loop has run since the file was written. qWaitFor then
  // processes events for up to two seconds, which gives the delayed reload time to fire.
  EXPECT_EQ(manager().model()->rowCount(), 1);
  EXPECT_TRUE(QTest::qWaitFor([] { return manager().model()->rowCount() == 2; }, 2000));
  // Adding a name the library already holds is reported, nothing replaced.
  ui.panelAnswers = {elsewhere + "/sunset.jpg"};
  manager().add();
  EXPECT_TRUE(ui.alerted("Some pictures could not be added to the library."));
}

TEST_F(LibraryTest, OpenPostsTheTargetOfTheSelectedEntry) {
  ASSERT_TRUE(test::writePicture(elsewhere + "/target.jpg", 4, 4));
  ASSERT_TRUE(QFile::link(elsewhere + "/target.jpg", library + "/alias.jpg"));
  ASSERT_TRUE(test::writePicture(library + "/plain.jpg", 4, 4));
  QStringList opened;
  // The address of the local list serves as the observer's key, and the callback holds a reference
  // to that list. It must be removed before the list goes out of scope, or a later post would
  // write to a dead object.
  NotificationCenter::defaultCenter().addObserver(&opened, "OpenFileNotif",
                                                  [&](const Notification& n) { opened << n.object.toString(); });
  manager().mTableView->clearSelection();
  manager().open();  // no row: nothing
  selectRowNamed("alias.jpg");
  manager().open();
  selectRowNamed("plain.jpg");
  manager().doubleClick();
  NotificationCenter::defaultCenter().removeObserver(&opened);
  // Exactly two entries show that the call without a selection posted nothing. The alias is opened
  // by its target's path, the plain file by its own.
  EXPECT_EQ(opened, QStringList({elsewhere + "/target.jpg", library + "/plain.jpg"}));
}

TEST_F(LibraryTest, ThumbnailsComeFromWorkersAndLandInTheDesktopsSharedCache) {
  ASSERT_TRUE(test::writePicture(library + "/wide.jpg", 600, 300));
  ASSERT_TRUE(test::writePicture(elsewhere + "/linked.tiff", 50, 80));
  ASSERT_TRUE(QFile::link(elsewhere + "/linked.tiff", library + "/linked.tiff"));
  ASSERT_TRUE(test::writeFile((library + "/notes.txt").toStdString(), "not a picture"));
  manager().reloadTableData();
  LibraryTableModel* model = manager().model();
  // Thumbnails are made in the background, so the decorations may be read only after the model
  // reports that all are done.
  ASSERT_TRUE(test::waitUntil([&] { return model->thumbnailsDone(); }));
  std::map<QString, QPixmap> shown;
  for (int r = 0; r < model->rowCount(); ++r)
    shown[model->rowAt(r)->entryName] = model->data(model->index(r, 0), Qt::DecorationRole).value<QPixmap>();
  // 600 x 300 is scaled by 128 / 600, which gives 128 x 64. The 50 x 80 picture already fits
  // within 128 and keeps its size.
  EXPECT_EQ(shown["wide.jpg"].size(), QSize(128, 64)) << "the long side 128, the shape kept";
  EXPECT_EQ(shown["linked.tiff"].size(), QSize(50, 80)) << "a small picture is not enlarged";
  EXPECT_TRUE(shown["notes.txt"].isNull());

  // The cache file: the MD5 of the URI, with the URI and the modification time.
  const QString wide = library + "/wide.jpg";
  const QByteArray uri = QUrl::fromLocalFile(wide).toEncoded();
  const QString file = home.path() + "/.cache/thumbnails/normal/" +
                       QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
  EXPECT_EQ(thumbnails::cacheFileFor(wide), file);
  QImage stored(file);
  ASSERT_FALSE(stored.isNull());
  EXPECT_EQ(stored.text("Thumb::URI"), QString::fromUtf8(uri));
  EXPECT_EQ(stored.text("Thumb::MTime"), QString::number(QFileInfo(wide).lastModified().toSecsSinceEpoch()));
  // The cache folder must not be readable by group or others, since thumbnails reveal the contents
  // of private pictures.
  EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
  // A file that cannot be decoded leaves no cache entry under the name its URI would give.
  EXPECT_FALSE(QFile::exists(home.path() + "/.cache/thumbnails/normal/" +
                             QCryptographicHash::hash(QUrl::fromLocalFile(library + "/notes.txt").toEncoded(),
                                                      QCryptographicHash::Md5).toHex() + ".png"));

  // A changed picture is not shown with its old thumbnail.
  EXPECT_FALSE(thumbnails::cached(wide).isNull());
  ASSERT_TRUE(test::writePicture(wide, 300, 300));
  QFile touched(wide);
  ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
  // The cache stores the time in whole seconds, so a rewrite within the same second could look
  // unchanged. Moving the time a minute ahead makes the mismatch certain.
  ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
  touched.close();
  EXPECT_TRUE(thumbnails::cached(wide).isNull());
  // Where cached() only looks up and returns null for the stale entry, thumbnailFor() makes a new
  // image from the 300 x 300 picture.
  EXPECT_EQ(thumbnails::thumbnailFor(wide).size(), QSize(128, 128));
}

TEST_F(LibraryTest, DeleteNamesTheEntryAndMovesOnlyItToTheTrash) {
  ASSERT_TRUE(test::writePicture(elsewhere + "/keep.jpg", 4, 4));
  ASSERT_TRUE(QFile::link(elsewhere + "/keep.jpg", library + "/keep.jpg"));
  ASSERT_TRUE(test::writePicture(library + "/own.jpg", 4, 4));
  selectRowNamed("keep.jpg");
  // The default button has index 1, Cancel, so a stray Return deletes nothing and both entries are
  // still there afterwards.
  manager().deleteEntry();  // unscripted: the default button, as Return chooses
  EXPECT_TRUE(ui.alerted("Do you want to move \u201Ckeep.jpg\u201D to the trash?"));
  EXPECT_EQ(ui.alerts.back().buttons, QStringList({"Move to Trash", "Cancel"}));
  EXPECT_EQ(ui.alerts.back().defaultIndex(), 1);
  EXPECT_EQ(ui.alerts.back().cancelIndex(), 1);
  EXPECT_EQ(libraryNames(), QStringList({"keep.jpg", "own.jpg"}));
  for (const char* name : {"keep.jpg", "own.jpg"}) {
    selectRowNamed(name);
    // Index 0 is "Move to Trash". The answer is set anew on each pass, since every deletion asks
    // its own question.
    ui.alertAnswers = {0};
    manager().deleteEntry();  // Move to Trash
  }
  EXPECT_EQ(libraryNames(), QStringList());
  EXPECT_TRUE(QFile::exists(elsewhere + "/keep.jpg")) << "the picture a link stands for stays";
  EXPECT_EQ(manager().model()->rowCount(), 0);
  // Both are in the desktop's trash, with the information to put them back.
  const QString trash = home.path() + "/.local/share/Trash";

  // The trash holds the link itself, not a copy of the picture it leads to.
  EXPECT_TRUE(QFileInfo(trash + "/files/keep.jpg").isSymLink());
  EXPECT_EQ(test::readFile((trash + "/files/own.jpg").toStdString()).empty(), false);
  const std::string info = test::readFile((trash + "/info/own.jpg.trashinfo").toStdString());
  EXPECT_NE(info.find("Path="), std::string::npos) << info;
}

TEST_F(LibraryTest, RenameThroughItsWindowKeepsTheExtensionAndRefusesUnsafeOrTakenNames) {
  ASSERT_TRUE(test::writePicture(elsewhere + "/beach.jpg", 4, 4));
  ASSERT_TRUE(QFile::link(elsewhere + "/beach.jpg", library + "/beach.jpg"));
  ASSERT_TRUE(test::writePicture(library + "/taken.jpg", 4, 4, 1, 2, 3));
  // Kept for a byte comparison at the end, as a matching name alone would not reveal an
  // overwritten file.
  const std::string takenBytes = test::readFile((library + "/taken.jpg").toStdString());

  manager().mTableView->clearSelection();
  manager().rename();
  EXPECT_TRUE(ui.alerted("Select a file to rename."));

  selectRowNamed("beach.jpg");
  // The handler must be in place before rename() is called, because that call blocks in the modal
  // window until a button is pressed.
  test::whenModal([](QWidget* window) {
    auto* field = window->findChild<QLineEdit*>("mRename_Name_Field");
    EXPECT_EQ(field->text(), "beach.jpg");
    field->setText("sea.png");
    window->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  manager().rename();
  EXPECT_EQ(libraryNames(), QStringList({"sea.jpg", "taken.jpg"}));
  // Renaming changes the link's name only; it still points to the picture under its old name.
  EXPECT_EQ(QFileInfo(library + "/sea.jpg").symLinkTarget(), elsewhere + "/beach.jpg");
  EXPECT_TRUE(QFile::exists(elsewhere + "/beach.jpg"));

  ui.alerts.clear();
  // "taken" is refused only once the kept extension is added: it becomes "taken.jpg", which
  // exists. The other names are refused for their form.
  for (const char* typed : {"", "../out", "a/b", ".", "..", "taken"}) {
    EXPECT_FALSE(manager().renameEntry("sea.jpg", typed)) << typed;
    EXPECT_TRUE(ui.alerted("Enter a valid new name.")) << typed;
    // Clearing after each name makes sure the next check sees a new alert and not the previous
    // one.
    ui.alerts.clear();
  }
  EXPECT_EQ(libraryNames(), QStringList({"sea.jpg", "taken.jpg"}));
  EXPECT_EQ(test::readFile((library + "/taken.jpg").toStdString()), takenBytes);
  EXPECT_FALSE(QFile::exists(home.path() + "/Pictures/out.jpg"));
}

TEST_F(LibraryTest, ReloadsWhenAPictureIsSavedIntoTheLibrary) {
  EXPECT_EQ(manager().model()->rowCount(), 0);
  ASSERT_TRUE(test::writePicture(library + "/My Great Image 1.tiff", 4, 4));
  // The count is read straight after the post without running the event loop, so the manager has
  // to reload within the post itself.
  NotificationCenter::defaultCenter().post("ReloadTableDataNotif");
  EXPECT_EQ(manager().model()->rowCount(), 1);
}

}  // namespace
}  // namespace vt
