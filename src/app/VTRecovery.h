// Recovering the work of a process that ended without quitting: its undo
// folder still holds the snapshots, and its info file says which picture
// they belong to and whether it had unsaved changes.
#pragma once
#include <QDateTime>
#include <QString>
#include <vector>

namespace vt {

class VTCanvas;

struct RecoverableWork {
  QString folder;       // the dead process's undo folder
  QString picturePath;  // the picture's file; empty for one that had none
  int snapshot = -1;    // the snapshot to recover
  QDateTime time;       // when that snapshot was written
};

// Looks at the undo folders of processes that have ended: those without
// unsaved work are removed, the others are returned, newest first.
std::vector<RecoverableWork> collectRecoverableWork();

// "Vantelo did not quit normally. Recover the picture NAME from TIME?"
QString recoveryQuestion(const RecoverableWork& work);

// Asks about each in turn. Recover opens that snapshot in the canvas as an
// unsaved picture with its original file, removes its folder and stops
// asking (the others wait for a later launch); Discard removes the folder.
// True when a picture was recovered.
bool offerRecovery(VTCanvas& canvas, const std::vector<RecoverableWork>& work);

}  // namespace vt
