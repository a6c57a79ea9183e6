/*
 * Reads and edits the shared XBEL list as a DOM tree. add() and clear() follow the same cycle:
 * load() parses the whole file, a few nodes are changed, and save() writes the whole tree back, so
 * what other programs stored is carried along. files() only loads. A bookmark counts as this
 * program's when it holds an application element with the name kAppName, and that element carries
 * its own time and count. Nothing is cached between calls, so each one sees the file as it is at
 * that moment.
 */
#include "platform/RecentFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

namespace vt::recent {

namespace {

constexpr const char* kBookmarkNs = "http://www.freedesktop.org/standards/desktop-bookmarks";
constexpr const char* kMimeNs = "http://www.freedesktop.org/standards/shared-mime-info";
// Entries are recognised by this exact name. Changing it would hide the ones already on disk from
// files() and clear().
constexpr const char* kAppName = "Vantelo";
constexpr const char* kAppExec = "'vantelo %f'";

// files() parses these stamps with the same ISODateWithMs format, so the two must change together.
QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// The list as it is on disk: an empty one when there is no file; false when
// the file is there but is not a list we can keep (it is then not touched).
bool load(QDomDocument& doc) {
  QFile file(listFile());
  if (!file.exists()) {
    doc.setContent(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<xbel version=\"1.0\" xmlns:bookmark=\"%1\" xmlns:mime=\"%2\"/>")
                       .arg(kBookmarkNs, kMimeNs),
                   true);
    return true;
  }
  if (!file.open(QIODevice::ReadOnly)) return false;
  // The `true` turns on namespace processing, without which the elementsByTagNameNS lookups below
  // would find nothing.
  if (!doc.setContent(&file, true)) return false;
  return doc.documentElement().tagName() == "xbel";
}

bool save(const QDomDocument& doc) {
  // The data folder may not exist yet for a new user, and QSaveFile does not create it.
  QDir().mkpath(QFileInfo(listFile()).absolutePath());
  QSaveFile file(listFile());
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(doc.toByteArray(2));
  // The result of write() needs no check of its own: after a failed write commit() returns false
  // and leaves the old file in place.
  return file.commit();
}

// The bookmark:applications element of a bookmark, made when `make` is set.
QDomElement applicationsOf(QDomDocument& doc, QDomElement bookmark, bool make) {
  QDomElement info = bookmark.firstChildElement("info");
  // A bookmark may hold several metadata blocks from different owners, so each is searched until
  // one has the applications element.
  for (QDomElement metadata = info.firstChildElement("metadata"); !metadata.isNull();
       metadata = metadata.nextSiblingElement("metadata")) {
    const QDomNodeList apps = metadata.elementsByTagNameNS(kBookmarkNs, "applications");
    if (!apps.isEmpty()) return apps.at(0).toElement();
  }
  if (!make) return {};
  // A null element means the bookmark has no info child yet. Missing levels are built from the
  // outside in, because each new node needs its parent.
  if (info.isNull()) info = bookmark.appendChild(doc.createElement("info")).toElement();
  QDomElement metadata = info.appendChild(doc.createElement("metadata")).toElement();
  metadata.setAttribute("owner", "http://freedesktop.org");
  return metadata.appendChild(doc.createElementNS(kBookmarkNs, "bookmark:applications")).toElement();
}

QDomElement ourApplication(const QDomElement& applications) {
  const QDomNodeList apps = applications.elementsByTagNameNS(kBookmarkNs, "application");
  for (int i = 0; i < apps.size(); ++i)
    if (apps.at(i).toElement().attribute("name") == kAppName) return apps.at(i).toElement();
  return {};
}

std::vector<QDomElement> bookmarks(const QDomDocument& doc) {
  // The elements are gathered before anyone works on them, so clear() can remove bookmarks while
  // it loops. QDomElement is a handle to a shared node, so edits through these copies change the
  // document itself.
  std::vector<QDomElement> all;
  for (QDomElement b = doc.documentElement().firstChildElement("bookmark"); !b.isNull();
       b = b.nextSiblingElement("bookmark"))
    all.push_back(b);
  return all;
}

}  // namespace

QString listFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/recently-used.xbel";
}

bool add(const QString& path) {
  if (path.isEmpty()) return false;
  QDomDocument doc;
  if (!load(doc)) return false;
  const QString href = QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
  const QString stamp = now();
  QDomElement bookmark;
  // There is no early exit, so if the list holds the same href twice the last one is updated.
  for (const QDomElement& b : bookmarks(doc))
    if (b.attribute("href") == href) bookmark = b;
  if (bookmark.isNull()) {
    bookmark = doc.documentElement().appendChild(doc.createElement("bookmark")).toElement();
    bookmark.setAttribute("href", href);
    bookmark.setAttribute("added", stamp);
  }
  bookmark.setAttribute("modified", stamp);
  bookmark.setAttribute("visited", stamp);
  QDomElement applications = applicationsOf(doc, bookmark, true);
  QDomElement metadata = applications.parentNode().toElement();
  // The type is looked up only when the entry has none, so one recorded by another program stays.
  if (metadata.elementsByTagNameNS(kMimeNs, "mime-type").isEmpty()) {
    QDomElement mime = doc.createElementNS(kMimeNs, "mime:mime-type");
    mime.setAttribute("type", QMimeDatabase().mimeTypeForFile(path).name());
    metadata.insertBefore(mime, applications);
  }
  QDomElement app = ourApplication(applications);
  if (app.isNull()) {
    app = applications.appendChild(doc.createElementNS(kBookmarkNs, "bookmark:application")).toElement();
    app.setAttribute("name", kAppName);
    app.setAttribute("exec", kAppExec);
    // Starts at 0 because the increment below also runs for a new entry, which is saved with 1. An
    // existing 4 becomes 5.
    app.setAttribute("count", 0);
  }
  app.setAttribute("modified", stamp);
  app.setAttribute("count", app.attribute("count").toInt() + 1);
  return save(doc);
}

QStringList files(int limit) {
  QDomDocument doc;
  if (!load(doc)) return {};
  std::vector<std::pair<QDateTime, QString>> ours;
  for (const QDomElement& b : bookmarks(doc)) {
    // Passing false keeps this lookup from adding elements. Without an applications element the
    // null result flows through ourApplication() and the entry is skipped.
    const QDomElement app = ourApplication(applicationsOf(doc, b, false));
    if (app.isNull()) continue;
    const QUrl url = QUrl::fromEncoded(b.attribute("href").toUtf8());
    // Entries for remote or vanished files are left out of the result but stay in the list on
    // disk.
    if (!url.isLocalFile() || !QFileInfo::exists(url.toLocalFile())) continue;
    // The time comes from our application element, not from the bookmark, whose own stamp other
    // programs may have moved.
    ours.emplace_back(QDateTime::fromString(app.attribute("modified"), Qt::ISODateWithMs), url.toLocalFile());
  }
  // Newest first. Being stable, the sort keeps entries with equal times in file order.
  std::stable_sort(ours.begin(), ours.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  QStringList list;
  for (const auto& [when, path] : ours) {
    // Tested before adding, so a limit of 0 or less gives an empty list.
    if (list.size() >= limit) break;
    list << path;
  }
  return list;
}

bool clear() {
  QDomDocument doc;
  if (!load(doc) || !QFile::exists(listFile())) return false;
  bool changed = false;
  for (QDomElement b : bookmarks(doc)) {
    QDomElement applications = applicationsOf(doc, b, false);
    QDomElement app = ourApplication(applications);
    if (app.isNull()) continue;
    applications.removeChild(app);
    changed = true;
    // Checked after our element is gone: an entry that another program also uses stays, one left
    // with no application is dropped.
    if (applications.elementsByTagNameNS(kBookmarkNs, "application").isEmpty()) doc.documentElement().removeChild(b);
  }
  // When no entry was ours the file is not rewritten and the result is false.
  return changed && save(doc);
}

}  // namespace vt::recent
