// What an undo folder says about its picture, so that the next launch can
// offer the work of a process that ended without quitting: the picture's
// file, whether it had unsaved changes, the undo position shown and the
// position that matches the file. One small file beside the snapshots,
// always replaced whole.
#pragma once
#include <QByteArray>
#include <QString>
#include <limits>
#include <optional>

#include "platform/AtomicFileWriter.h"

namespace vt {

struct DocumentInfo {
  QString picturePath;  // empty for a picture without a file
  bool unsaved = false;
  int position = -1;       // the snapshot that matches the picture shown
  int savedPosition = -1;  // the snapshot that matches the file; -2 when none does
  // The picture file as it was when opened or last saved (its time in
  // nanoseconds since the epoch, its size in bytes); -1 when unknown.
  qint64 fileModified = -1;
  qint64 fileSize = -1;

  static constexpr const char* kFileName = "document.info";

  QByteArray encode() const;
  void setStamp(const FileStamp& stamp);
  // Records the picture file's time and size as they are now.
  void stampPicture();
  // The picture file differs from its stamp (or is gone); false without one.
  bool pictureChangedSinceStamp() const;
  static std::optional<DocumentInfo> decode(const QByteArray& bytes);

  // Replaces folder's info file by a complete new one; false when it cannot.
  static bool write(const QString& folder, const QByteArray& encoded);
  // None when the folder has no readable info file.
  static std::optional<DocumentInfo> read(const QString& folder);
};

}  // namespace vt
