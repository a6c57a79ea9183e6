// The desktop's list of recently used files (the XDG recently-used.xbel in
// the user's data folder), which file choosers and other programs share: the
// editor adds the pictures it opens and saves, and its Open Recent menu lists
// the ones it used. Entries of other programs are kept as they are.
#pragma once
#include <QString>
#include <QStringList>

namespace vt::recent {

// ~/.local/share/recently-used.xbel (the XDG data home's).
QString listFile();

// Marks path as used by this program now, at the top of its list. The file
// is rewritten whole through a temporary file, so a reader never sees half
// of it; a list that cannot be read (damaged) is left alone, not replaced.
// False when nothing was written.
bool add(const QString& path);

// This program's files, most recent first, at most `limit`, those that
// still exist.
QStringList files(int limit = 10);

// Takes this program off every entry; entries left with no program go.
bool clear();

}  // namespace vt::recent
