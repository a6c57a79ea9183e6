// Saving the canvas buffer as TIFF, JPEG or PNG: by the image's own
// extension, through a save panel, to a given path, or as a quick save.
// A file is only ever replaced by a complete new one. A name whose extension
// already names the kind written (any spelling, any letter case) is written
// as it is; any other gets the kind's extension.
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "canvas/BusyWork.h"
#include "canvas/VTCanvas.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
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
      case SaveFormat::Jpeg: written = codecs::writeJpeg(pixels, tempPath, jpegQuality()); break;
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

namespace {

// The kinds a picture can be saved as, in the order the Save As panel offers them.
struct SaveKind {
  VTCanvas::SaveFormat format;
  const char* name;
  bool lossy;  // the save asks for a quality
};
constexpr SaveKind kSaveKinds[] = {
    {VTCanvas::SaveFormat::Tiff, "TIFF", false},
    {VTCanvas::SaveFormat::Jpeg, "JPEG", true},
    {VTCanvas::SaveFormat::Png, "PNG", false},
};

const QStringList& spellingsOf(VTCanvas::SaveFormat format) {
  static const QStringList tiff = {"tiff", "tif"}, jpeg = {"jpg", "jpeg"}, png = {"png"};
  switch (format) {
    case VTCanvas::SaveFormat::Tiff: return tiff;
    case VTCanvas::SaveFormat::Jpeg: return jpeg;
    case VTCanvas::SaveFormat::Png: break;
  }
  return png;
}

// The kind a file name's extension names, in any letter case; none for the
// kinds we only read (PSD) and for names without one.
std::optional<VTCanvas::SaveFormat> formatNamedBy(const QString& path) {
  const QString ext = paths::extensionOf(QFileInfo(path).fileName()).toLower();
  for (auto format : {VTCanvas::SaveFormat::Tiff, VTCanvas::SaveFormat::Jpeg, VTCanvas::SaveFormat::Png})
    if (spellingsOf(format).contains(ext)) return format;
  return std::nullopt;
}

}  // namespace

QString VTCanvas::fileNameForKind(const QString& path, SaveFormat format) {
  if (formatNamedBy(path) == format) return path;  // photo.JPEG stays photo.JPEG
  return targetName(path, spellingsOf(format).first());
}

int VTCanvas::jpegQuality() const { return mJpegQuality.value_or(settings::jpegQuality()); }

bool VTCanvas::saveAs(SaveFormat format, const QString& path) {
  const QString target = fileNameForKind(path, format);
  // The window takes events while a large picture is written, and a change
  // (a smart fill landing) may come meanwhile: the file holds the state of now.
  const int writtenPosition = undoRedoIndex();
  if (!writeEncoding(format, target)) return false;
  mImagePath = target;
  documentSaved(writtenPosition);
  return true;
}

bool VTCanvas::saveImage() {
  if (mImagePath.isEmpty()) {
    Ui::current().beep();
    return false;
  }
  // The picture's own file, in the kind its extension names; a kind we
  // cannot write (PSD) is saved as a new TIFF the user names.
  if (const auto format = formatNamedBy(mImagePath)) return saveAs(*format, mImagePath);
  return saveImageAsTIFF();
}

bool VTCanvas::saveThroughPanel(SaveFormat format) {
  const QString ext = spellingsOf(format).first();
  FilePanelRequest request;
  request.title = format == SaveFormat::Tiff ? "Save as TIFF" : "Save as JPEG";
  request.extensions = spellingsOf(format);
  if (mImagePath.isEmpty()) {
    request.startFolder = paths::picturesFolder();
    request.startName = "My Great Image." + ext;
  } else {
    request.startFolder = QFileInfo(mImagePath).absolutePath();
    request.startName = QFileInfo(fileNameForKind(mImagePath, format)).fileName();
  }
  const auto chosen = Ui::current().savePanel(request);
  if (!chosen) return false;
  // The panel asked about replacing the name typed; a name whose extension
  // was changed to the kind's may be another file, so ask about that one.
  const QString target = fileNameForKind(*chosen, format);
  if (target != *chosen && QFileInfo::exists(target)) {
    Alert replace{QString("\u201C%1\u201D already exists. Do you want to replace it?").arg(QFileInfo(target).fileName()),
                  QString(), {"Replace", "Cancel"}};
    replace.defaultButton = 1;
    if (Ui::current().alert(replace) != 0) return false;
  }
  return saveAs(format, target);
}

QStringList VTCanvas::saveKindFilters() {
  QStringList filters;
  for (const SaveKind& kind : kSaveKinds) {
    QStringList patterns;
    for (const QString& ext : spellingsOf(kind.format)) patterns << "*." + ext;
    filters << QString("%1 (%2)").arg(kind.name, patterns.join(' '));
  }
  return filters;
}

QString VTCanvas::saveAsTarget(const QString& typed, SaveFormat chosen, SaveFormat* format) {
  if (const auto named = formatNamedBy(typed)) {
    *format = *named;
    return typed;
  }
  *format = chosen;
  return typed + "." + spellingsOf(chosen).first();
}

bool VTCanvas::saveImageAs() {
  if (!imageLoaded()) {
    Ui::current().beep();
    return false;
  }
  SaveKindRequest request;
  request.panel.title = "Save As";
  request.kindFilters = saveKindFilters();
  const auto current = formatNamedBy(mImagePath);
  for (int i = 0; i < int(std::size(kSaveKinds)); ++i)
    if (current == kSaveKinds[i].format) request.startKind = i;
  if (mImagePath.isEmpty()) {
    request.panel.startFolder = paths::picturesFolder();
    request.panel.startName = "My Great Image.tiff";
  } else {
    request.panel.startFolder = QFileInfo(mImagePath).absolutePath();
    // A kind we only read (PSD) is offered as a TIFF of the same name.
    request.panel.startName = QFileInfo(current ? mImagePath : fileNameForKind(mImagePath, SaveFormat::Tiff)).fileName();
  }
  const auto choice = Ui::current().saveKindPanel(request);
  if (!choice || choice->path.isEmpty()) return false;
  const int chosen = std::clamp(choice->kind, 0, int(std::size(kSaveKinds)) - 1);
  SaveFormat format = SaveFormat::Tiff;
  const QString target = saveAsTarget(choice->path, kSaveKinds[chosen].format, &format);
  // The panel asked about replacing the name typed; with the kind's
  // extension added it may name another file, so ask about that one.
  if (target != choice->path && QFileInfo::exists(target)) {
    Alert replace{QString("\u201C%1\u201D already exists. Do you want to replace it?").arg(QFileInfo(target).fileName()),
                  QString(), {"Replace", "Cancel"}};
    replace.defaultButton = 1;
    if (Ui::current().alert(replace) != 0) return false;
  }
  const auto kind = std::find_if(std::begin(kSaveKinds), std::end(kSaveKinds),
                                 [format](const SaveKind& k) { return k.format == format; });
  if (!kind->lossy) return saveAs(format, target);
  const auto quality = Ui::current().qualitySheet({kind->name, jpegQuality()});
  if (!quality) return false;
  // This save's quality; the next ones ask again or use the preference.
  const std::optional<int> before = mJpegQuality;
  mJpegQuality = std::clamp(*quality, 1, 100);
  const bool saved = saveAs(format, target);
  mJpegQuality = before;
  return saved;
}

bool VTCanvas::saveImageAsTIFF() { return saveThroughPanel(SaveFormat::Tiff); }
bool VTCanvas::saveImageAsJPEG() { return saveThroughPanel(SaveFormat::Jpeg); }
bool VTCanvas::saveImageAsTIFF(const QString& path) { return saveAs(SaveFormat::Tiff, path); }
bool VTCanvas::saveImageAsJPEG(const QString& path) { return saveAs(SaveFormat::Jpeg, path); }
bool VTCanvas::saveImageAsPNG(const QString& path) { return saveAs(SaveFormat::Png, path); }

bool VTCanvas::quickSave(const QString& path) {
  const int writtenPosition = undoRedoIndex();
  if (!writeEncoding(SaveFormat::Tiff, path)) return false;
  mImagePath = path;
  documentSaved(writtenPosition);
  return true;
}

void VTCanvas::openWithPreview() {
  if (mImagePath.isEmpty()) return Ui::current().beep();
  QDesktopServices::openUrl(QUrl::fromLocalFile(mImagePath));
}

}  // namespace vt
