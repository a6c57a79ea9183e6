// The desktop's recently-used list: what the editor writes is the shared
// format other programs read, their entries survive our changes, and a list
// we cannot read is never replaced.
#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QThread>
#include <QUrl>

#include "platform/RecentFiles.h"
#include "support/TestSupport.h"

namespace vt {
namespace {

// Checks the recently-used list by calling add, clear and files, then parsing the XML they leave
// on disk. The fixture's home decides where the list file lies, so a test can read or plant that
// file itself. Tests create real pictures first, because files() leaves out entries whose file is
// gone. Some tests start with no list at all, others write one beforehand to see what add and
// clear keep of it.
class RecentFilesTest : public ::testing::Test {
 protected:
  // The file stays empty, so the image/jpeg type expected for a .jpg cannot come from its
  // contents. Returns the absolute path that add and files are compared on.
  QString picture(const QString& name) {
    const QString path = home.path() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path;
  }
  QDomDocument list() {
    QFile f(recent::listFile());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QDomDocument doc;
    // The true turns on namespace processing; without it elementsByTagNameNS would find nothing in
    // the returned document.
    EXPECT_TRUE(doc.setContent(&f, true));
    return doc;
  }
  void writeList(const QByteArray& text) {
    // QFile does not create missing folders, and no add has run yet that could have made this one.
    QDir().mkpath(QFileInfo(recent::listFile()).absolutePath());
    QFile f(recent::listFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  test::ScopedHome home;
};

constexpr const char* kBookmarkNs = "http://www.freedesktop.org/standards/desktop-bookmarks";
constexpr const char* kMimeNs = "http://www.freedesktop.org/standards/shared-mime-info";

TEST_F(RecentFilesTest, AnAddedPictureIsABookmarkOtherProgramsRead) {
  const QString path = picture("Ferien 2026 ü.jpg");
  ASSERT_TRUE(recent::add(path));
  EXPECT_EQ(recent::listFile(), home.path() + "/.local/share/recently-used.xbel");
  const QDomDocument doc = list();
  ASSERT_EQ(doc.documentElement().tagName(), "xbel");
  const QDomElement bookmark = doc.documentElement().firstChildElement("bookmark");
  // Decoding the href and comparing paths covers the space and the ü, which are written as %20 and
  // %C3%BC in a URL.
  EXPECT_EQ(QUrl::fromEncoded(bookmark.attribute("href").toUtf8()).toLocalFile(), path);
  EXPECT_TRUE(bookmark.attribute("href").startsWith("file:///")) << "percent-encoded, as the desktop writes it";
  for (const char* stamp : {"added", "modified", "visited"})
    EXPECT_FALSE(bookmark.attribute(stamp).isEmpty()) << stamp;
  // Looked up by namespace rather than prefix, since the prefix is the writer's free choice.
  const QDomNodeList mime = bookmark.elementsByTagNameNS(kMimeNs, "mime-type");
  ASSERT_EQ(mime.size(), 1);
  EXPECT_EQ(mime.at(0).toElement().attribute("type"), "image/jpeg");
  const QDomNodeList apps = bookmark.elementsByTagNameNS(kBookmarkNs, "application");
  ASSERT_EQ(apps.size(), 1);
  EXPECT_EQ(apps.at(0).toElement().attribute("name"), "Vantelo");
  EXPECT_EQ(apps.at(0).toElement().attribute("count"), "1");
  // Adding the same path again must update the existing bookmark instead of appending a second
  // one.
  ASSERT_TRUE(recent::add(path));
  EXPECT_EQ(list().elementsByTagName("bookmark").size(), 1) << "one entry per file";
  EXPECT_EQ(recent::files(), QStringList{path});
}

TEST_F(RecentFilesTest, MostRecentFirstAtMostTheLimitAndOnlyFilesThatStillExist) {
  QStringList added;
  for (int i = 0; i < 12; ++i) {
    // Prepending keeps the expected order, newest first: after the loop added[0] is p11.png and
    // added.last() is p0.png.
    added.prepend(picture(QString("p%1.png").arg(i)));
    ASSERT_TRUE(recent::add(added.front()));
    QThread::msleep(2);  // distinct time stamps
  }
  // Twelve were added and ten asked for, so p11.png down to p2.png come back and the two oldest
  // drop out.
  EXPECT_EQ(recent::files(10), added.mid(0, 10));
  ASSERT_TRUE(recent::add(added.last()));  // used again: on top
  // p0.png moved to the front, followed by p11.png and p10.png.
  EXPECT_EQ(recent::files(3), (QStringList{added.last(), added[0], added[1]}));
  // Only the picture is deleted, its entry is not touched, so files() has to check the disk when
  // it reads.
  QFile::remove(added[0]);
  EXPECT_FALSE(recent::files().contains(added[0]));
}

TEST_F(RecentFilesTest, OtherProgramsEntriesSurviveAddingAndClearing) {
  const QString shared = picture("shared.png"), ours = picture("ours.png");
  // Encoded the way the list stores it, so that add recognises the planted bookmark as the same
  // file.
  const QString sharedHref = QString::fromUtf8(QUrl::fromLocalFile(shared).toEncoded());
  // Two foreign entries: one this program never touches, one for a picture it will also add. The
  // %u in the exec attributes survives because arg replaces only numbered markers.
  writeList(QString(R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="%1" xmlns:mime="%2">
  <bookmark href="file:///home/u/letter.odt" added="2026-12-01T10:00:00Z" modified="2026-12-01T10:00:00Z" visited="2026-12-01T10:00:00Z">
    <info><metadata owner="http://freedesktop.org"><mime:mime-type type="application/vnd.oasis.opendocument.text"/>
      <bookmark:applications><bookmark:application name="Writer" exec="'writer %u'" modified="2026-12-01T10:00:00Z" count="3"/></bookmark:applications>
    </metadata></info>
  </bookmark>
  <bookmark href="%3" added="2026-12-02T10:00:00Z" modified="2026-12-02T10:00:00Z" visited="2026-12-02T10:00:00Z">
    <info><metadata owner="http://freedesktop.org"><mime:mime-type type="image/png"/>
      <bookmark:applications><bookmark:application name="Viewer" exec="'viewer %u'" modified="2026-12-02T10:00:00Z" count="1"/></bookmark:applications>
    </metadata></info>
  </bookmark>
</xbel>
)").arg(kBookmarkNs, kMimeNs, sharedHref).toUtf8());
  // shared.png exists on disk, so it is missing here because only Viewer is registered for it.
  EXPECT_TRUE(recent::files().isEmpty()) << "only this program's files are listed";
  ASSERT_TRUE(recent::add(shared));
  ASSERT_TRUE(recent::add(ours));
  EXPECT_EQ(recent::files().size(), 2);
  // For the shared bookmark clear may take out only this program's application element; the
  // bookmark of ours.png has no other user and goes entirely.
  ASSERT_TRUE(recent::clear());
  EXPECT_TRUE(recent::files().isEmpty());
  QDomDocument doc = list();
  QStringList hrefs, apps;
  // Walks siblings in document order, so the comparison below also fails if the foreign entries
  // change places.
  for (QDomElement b = doc.documentElement().firstChildElement("bookmark"); !b.isNull(); b = b.nextSiblingElement("bookmark"))
    hrefs << b.attribute("href");
  const QDomNodeList all = doc.elementsByTagNameNS(kBookmarkNs, "application");
  for (int i = 0; i < all.size(); ++i) apps << all.at(i).toElement().attribute("name");
  EXPECT_EQ(hrefs, (QStringList{"file:///home/u/letter.odt", sharedHref})) << "our own entry went, the others stay";
  EXPECT_EQ(apps, (QStringList{"Writer", "Viewer"}));
}

TEST_F(RecentFilesTest, AListThatCannotBeReadIsLeftAlone) {
  writeList("<xbel><bookmark href='file:///x'");  // cut short
  EXPECT_FALSE(recent::add(picture("a.png")));
  EXPECT_FALSE(recent::clear());
  EXPECT_TRUE(recent::files().isEmpty());
  QFile f(recent::listFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Compared byte for byte, so even a rewrite with equivalent or empty XML would fail.
  EXPECT_EQ(f.readAll(), "<xbel><bookmark href='file:///x'");
}

}  // namespace
}  // namespace vt
