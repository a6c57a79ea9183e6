// Recovering the work of a process that ended without quitting: its undo
// folder still holds the snapshots, and its info file says which picture
// they belong to, which snapshot was shown and which one the file holds.
#pragma once
#include <QDateTime>
#include <QString>
#include <vector>

namespace vt {

class VTCanvas;

struct RecoverableWork {
  QString folder;       // the dead process's undo folder
  QString picturePath;  // the picture's file; empty for one that had none
  int snapshot = -1;    // the snapshot to recover: the newest readable one at or below the one shown
  QDateTime time;       // when that snapshot was written
  int savedPosition = -2;    // the snapshot the file still holds; -2 when none does
  bool fileChanged = false;  // the file is not as the editor last opened or saved it
};

// Looks at the undo folders of processes that have ended. A folder whose
// newest readable snapshot is not the one its file holds is returned (newest
// first), whatever the file's time says; one that holds nothing the file
// does not is removed. A folder whose snapshots cannot be read is left alone.
// Also removes the temporary files that a save interrupted by the end of
// such a process left beside its picture.
std::vector<RecoverableWork> collectRecoverableWork();

// "Vantelo did not quit normally. Recover the picture NAME from TIME?", and
// " The file has changed since then." when it has.
QString recoveryQuestion(const RecoverableWork& work);

// Asks about each in turn. Recover continues that history in the canvas (the
// folder becomes its undo folder) as an unsaved picture with its original
// file and stops asking (the others wait for a later launch); Discard removes
// the folder. A snapshot that cannot be read falls back to the newest older
// one that can; when none can, the folder stays. True when a picture was
// recovered.
bool offerRecovery(VTCanvas& canvas, const std::vector<RecoverableWork>& work);

}  // namespace vt
