// Saving the canvas buffer as TIFF, JPEG or PNG: by the image's own
// extension, through a save panel, to a given path, or as a quick save.
// A file is only ever replaced by a complete new one.
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "canvas/BusyWork.h"
#include "canvas/VTCanvas.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"

namespace vt {

QString VTCanvas::targetName(const QString& path, const QString& extension) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  const QString stem = paths::stemOf(name);
  const QString folder = path.left(path.size() - name.size());
  return folder + stem + "." + extension;
}

// Writes to a temporary file beside the target and renames it over the
// target only once it is complete, so a failed save leaves the old file.
bool VTCanvas::writeEncoding(SaveFormat format, const QString& target) {
  if (!mBitmapRep || mBitmapRep->empty()) {
    Ui::current().beep();
    return false;
  }
  const QFileInfo info(target);
  auto fail = [&](const QString& reason) {
    Ui::current().alert(QString("The image could not be saved as \u201C%1\u201D.").arg(info.fileName()), reason);
    return false;
  };
  QTemporaryFile temp(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
  temp.setAutoRemove(true);
  if (!temp.open()) return fail(QString("The folder %1 cannot be written to: %2").arg(info.absolutePath(), temp.errorString()));
  temp.close();
  const std::string tempPath = QFile::encodeName(temp.fileName()).toStdString();
  codecs::WriteResult written;
  auto write = [&](const Bitmap& pixels) {
    switch (format) {
      case SaveFormat::Tiff: written = codecs::writeTiff(pixels, tempPath); break;
      case SaveFormat::Jpeg: written = codecs::writeJpeg(pixels, tempPath); break;
      case SaveFormat::Png: written = codecs::writePng(pixels, tempPath); break;
    }
  };
  // The window keeps painting while a large picture is written, and a smart
  // fill may land meanwhile: the writer works from its own copy. Without
  // memory for one, the window waits.
  if (const std::unique_ptr<Bitmap> copy = mBitmapRep->clone()) runShowingBusy(*this, [&] { write(*copy); });
  else write(*mBitmapRep);
  if (!written.ok) return fail(QString::fromStdString(written.error));
  // Keep the permissions of the file we replace; a new file gets the usual ones.
  const QFileDevice::Permissions mode =
      info.exists() ? QFile::permissions(target)
                    : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  temp.setPermissions(mode);
  if (std::rename(tempPath.c_str(), QFile::encodeName(target).constData()) != 0)
    return fail(QString("It could not be moved into place: %1").arg(std::strerror(errno)));
  temp.setAutoRemove(false);  // it is the target now
  return true;
}

bool VTCanvas::saveImage() {
  if (mImagePath.isEmpty()) {
    Ui::current().beep();
    return false;
  }
  // Compared as written: jpeg, TIF or PNG are left alone.
  const QString ext = QFileInfo(mImagePath).suffix();
  if (ext == "jpg" || ext == "JPG") return writeEncoding(SaveFormat::Jpeg, targetName(mImagePath, "jpg"));
  if (ext == "tiff" || ext == "tif") return writeEncoding(SaveFormat::Tiff, targetName(mImagePath, "tiff"));
  if (ext == "png") return writeEncoding(SaveFormat::Png, targetName(mImagePath, "png"));
  if (ext == "psd") {
    Ui::current().alert("Cannot save PSD file (Photoshop file)",
                        "Choose 'File' > 'Save as TIFF…' or 'File' > 'Save as JPEG…' to save the image in another "
                        "image format.");
  }
  return false;
}

bool VTCanvas::saveThroughPanel(SaveFormat format) {
  const QString ext = format == SaveFormat::Tiff ? "tiff" : "jpg";
  FilePanelRequest request;
  request.title = format == SaveFormat::Tiff ? "Save as TIFF" : "Save as JPEG";
  request.extensions = {ext};
  if (mImagePath.isEmpty()) {
    request.startFolder = paths::picturesFolder();
    request.startName = "My Great Image." + ext;
  } else {
    request.startFolder = QFileInfo(mImagePath).absolutePath();
    request.startName = QFileInfo(targetName(mImagePath, ext)).fileName();
  }
  const auto chosen = Ui::current().savePanel(request);
  if (!chosen) return false;
  mImagePath = *chosen;
  return writeEncoding(format, targetName(mImagePath, ext));
}

bool VTCanvas::saveImageAsTIFF() { return saveThroughPanel(SaveFormat::Tiff); }
bool VTCanvas::saveImageAsJPEG() { return saveThroughPanel(SaveFormat::Jpeg); }

bool VTCanvas::saveImageAsTIFF(const QString& path) {
  mImagePath = path;
  return writeEncoding(SaveFormat::Tiff, targetName(path, "tiff"));
}

bool VTCanvas::saveImageAsJPEG(const QString& path) {
  mImagePath = path;
  return writeEncoding(SaveFormat::Jpeg, targetName(path, "jpg"));
}

bool VTCanvas::saveImageAsPNG(const QString& path) {
  mImagePath = path;
  return writeEncoding(SaveFormat::Png, targetName(path, "png"));
}

bool VTCanvas::quickSave(const QString& path) {
  mImagePath = path;
  return writeEncoding(SaveFormat::Tiff, path);
}

void VTCanvas::openWithPreview() {
  if (mImagePath.isEmpty()) return Ui::current().beep();
  QDesktopServices::openUrl(QUrl::fromLocalFile(mImagePath));
}

}  // namespace vt
