// The Linux places of the editor's folders and files (XDG locations under $HOME).
#pragma once
#include <QString>
#include <QStringList>

namespace vt::paths {

QString home();
QString picturesFolder();      // the XDG pictures folder
QString imageLibraryFolder();  // <pictures>/Vantelo Image Library
QString appDataFolder();       // ~/.local/share/Vantelo
QString selectionsFolder();    // <app data>/Selections
QString watermarksFolder();    // <app data>/Watermarks
QString configFolder();        // ~/.config/Vantelo
QString retinaModeFile();      // <config>/2xRetina.txt
QString preferencesFile();     // <config>/Vantelo.conf

// Expands a leading "~" or "~/" to the home folder.
QString expandTilde(const QString& path);

// A private folder for this process's undo snapshots: made with mkdtemp
// (mode 0700) under $XDG_CACHE_HOME/Vantelo (~/.cache/Vantelo), or the temp
// folder when that cannot be made, and named after "Vantelo Undo Support".
// Empty string when it cannot be made. This process holds its lock.
QString makePrivateUndoFolder();
// Takes the lock of an undo folder whose owner has ended, making it this
// process's own (recovery continues its history there); false when another
// process holds it.
bool claimUndoFolder(const QString& folder);
// Lets go of the lock and leaves the folder as a process that ended would.
void releaseUndoFolder(const QString& folder);
// The undo folders of ours whose process has ended (after a crash): no
// process holds their lock.
QStringList staleUndoFolders();
// Removes them all; returns how many were removed.
int removeStaleUndoFolders();
// Removes a folder with everything in it (and lets go of its lock).
bool removeFolder(const QString& path);

// The extension of a file name: what follows its last dot, unless that dot
// starts the name (".profile" has none). stemOf is the name without it.
QString extensionOf(const QString& name);
QString stemOf(const QString& name);

// File names as the file system has them. A name is bytes, most often UTF-8
// but not always (an old camera card, a Windows archive). decodeName keeps
// every byte that is not part of valid UTF-8 as a lone surrogate
// (U+DC80 + byte), so encodeName gives back exactly the bytes it came from;
// Qt's own decoding would turn them into U+FFFD and the file could not be
// found again. Every path that reaches the system goes through encodeName.
QString decodeName(const QByteArray& bytes);
QByteArray encodeName(const QString& name);
// The name for the user's eyes: each kept byte shown as U+FFFD.
QString displayName(const QString& name);

// True when a name typed by the user can be a file name inside a folder:
// not empty, no path separator, not "." or "..".
bool isPlainFileName(const QString& name);

}  // namespace vt::paths
