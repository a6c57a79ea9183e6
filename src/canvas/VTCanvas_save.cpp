// Saving the canvas buffer as TIFF, JPEG, PNG, WebP, AVIF, HEIC or JPEG XL:
// by the image's own extension, through a save panel, to a given path, or as
// a quick save.
// A file is only ever replaced by a complete new one. A name whose extension
// already names the kind written (any spelling, any letter case) is written
// as it is; any other gets the kind's extension.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <iterator>

#include "canvas/BusyWork.h"
#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/PictureKinds.h"

namespace vt {

QString VTCanvas::targetName(const QString& path, const QString& extension) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  const QString stem = paths::stemOf(name);
  const QString folder = path.left(path.size() - name.size());
  return folder + stem + "." + extension;
}

// The document writes; a failed write is told to the user here.
bool VTCanvas::writeEncoding(SaveFormat format, const QString& target) {
  if (!bitmap() || bitmap()->empty()) {
    Ui::current().beep();
    return false;
  }
  anchorFloatingFirst();  // the file holds what the user sees
  const Document::SaveResult result =
      mDocument->save(static_cast<Document::Format>(format), target, jpegQuality(), mLossless);
  if (result.ok) return true;
  if (result.locked) {
    Alert locked{result.error, "You can save the picture under another name.", {"Save As\u2026", "Cancel"}};
    locked.kind = AlertKind::Warning;
    if (Ui::current().alert(locked) == 0) saveThroughPanel(format);
    return false;
  }
  Ui::current().alert(AlertKind::Critical, QString("The image could not be saved as \u201C%1\u201D.").arg(QFileInfo(target).fileName()),
                      result.error);
  return false;
}

namespace {

// The kinds a picture can be saved as, in the order the Save As panel offers them.
struct SaveKind {
  VTCanvas::SaveFormat format;
  const char* name;
  bool lossy;  // the save asks for a quality
};
constexpr SaveKind kSaveKinds[] = {
    {VTCanvas::SaveFormat::Tiff, "TIFF", false},     {VTCanvas::SaveFormat::Jpeg, "JPEG", true},
    {VTCanvas::SaveFormat::Png, "PNG", false},       {VTCanvas::SaveFormat::Webp, "WebP", true},
    {VTCanvas::SaveFormat::Avif, "AVIF", true},      {VTCanvas::SaveFormat::Heif, "HEIC", true},
    {VTCanvas::SaveFormat::Jxl, "JPEG XL", false},
};

codecs::FileKind kindOf(VTCanvas::SaveFormat format) {
  switch (format) {
    case VTCanvas::SaveFormat::Tiff: return codecs::FileKind::Tiff;
    case VTCanvas::SaveFormat::Jpeg: return codecs::FileKind::Jpeg;
    case VTCanvas::SaveFormat::Png: return codecs::FileKind::Png;
    case VTCanvas::SaveFormat::Heif: return codecs::FileKind::Heif;
    case VTCanvas::SaveFormat::Avif: return codecs::FileKind::Avif;
    case VTCanvas::SaveFormat::Webp: return codecs::FileKind::Webp;
    case VTCanvas::SaveFormat::Jxl: break;
  }
  return codecs::FileKind::Jxl;
}

QStringList spellingsOf(VTCanvas::SaveFormat format) {
  QStringList list;
  for (const std::string& e : codecs::describeKind(kindOf(format))->extensions) list << QString::fromStdString(e);
  return list;
}

// "Save as WebP" and the like, named as the menu names the kind.
QString panelTitle(VTCanvas::SaveFormat format) { return QString("Save as ") + codecs::kindName(kindOf(format)); }

}  // namespace

std::optional<VTCanvas::SaveFormat> VTCanvas::formatNamedBy(const QString& path) {
  switch (codecs::kindForPath(paths::encodeName(path).toStdString())) {
    case codecs::FileKind::Tiff: return SaveFormat::Tiff;
    case codecs::FileKind::Jpeg: return SaveFormat::Jpeg;
    case codecs::FileKind::Png: return SaveFormat::Png;
    case codecs::FileKind::Heif: return SaveFormat::Heif;
    case codecs::FileKind::Avif: return SaveFormat::Avif;
    case codecs::FileKind::Webp: return SaveFormat::Webp;
    case codecs::FileKind::Jxl: return SaveFormat::Jxl;
    default: return std::nullopt;
  }
}

QString VTCanvas::fileNameForKind(const QString& path, SaveFormat format) {
  // The one extension rule: photo.JPEG stays photo.JPEG, ".png" stays ".png".
  return paths::decodeName(
      QByteArray::fromStdString(codecs::pathWithExtension(paths::encodeName(path).toStdString(), kindOf(format))));
}

// Before Save replaces the picture's own file: it may have been changed by
// another program, or hold more depth than the 8 bits written back. Nothing
// when the save may go ahead; else what the choice made instead gave.
std::optional<bool> VTCanvas::confirmSaveOverOwnFile(SaveFormat format) {
  const QString name = QFileInfo(imagePath()).fileName();
  if (!mOpenedDamaged.isEmpty() && mOpenedDamaged == QFileInfo(paths::expandTilde(imagePath())).absoluteFilePath()) {
    Alert damaged{QString("\u201C%1\u201D was damaged when it was opened. Saving replaces it with what could be read.")
                      .arg(name),
                  QString(), {"Save a Copy\u2026", "Replace", "Cancel"}};
    damaged.defaultButton = 0;
    damaged.kind = AlertKind::Warning;
    switch (Ui::current().alert(damaged)) {
      case 1: break;
      case 0: return saveThroughPanel(format);
      default: return false;
    }
  }
  if (mDocument->fileChangedOnDisk()) {
    Alert changed{QString::fromStdString(changedBehindMessage(name.toStdString())),
                  "Replacing it loses the other program's changes.", {"Replace", "Save As\u2026", "Cancel"}};
    changed.defaultButton = 1;
    changed.kind = AlertKind::Warning;
    switch (Ui::current().alert(changed)) {
      case 0: break;
      case 1: return saveThroughPanel(format);
      default: return false;
    }
  }
  if (const int bits = mDocument->bitsPerChannel(); bits > 8) {
    Alert depth{QString("\u201C%1\u201D has %2 bits per channel. Saving it here replaces it with 8 bits per channel.")
                    .arg(name).arg(bits),
                QString(), {"Save a Copy\u2026", "Replace", "Cancel"}};
    depth.defaultButton = 0;
    depth.kind = AlertKind::Warning;
    switch (Ui::current().alert(depth)) {
      case 1: break;
      case 0: return saveThroughPanel(format);
      default: return false;
    }
  }
  return std::nullopt;
}

int VTCanvas::jpegQuality() const { return mJpegQuality.value_or(settings::jpegQuality()); }

bool VTCanvas::saveAs(SaveFormat format, const QString& path) {
  // The window takes events while a large picture is written, and a change
  // (a smart fill landing) may come meanwhile: the file holds the state of now.
  return writeEncoding(format, fileNameForKind(path, format));
}

bool VTCanvas::saveImage() {
  if (imagePath().isEmpty()) {
    Ui::current().beep();
    return false;
  }
  // The picture's own file, in the kind its extension names; a kind we
  // cannot write (PSD) is saved as a new TIFF the user names.
  const auto format = formatNamedBy(imagePath());
  if (format == SaveFormat::Heif && !codecs::canEncodeHeic()) {
    Ui::current().alert(QString("\u201C%1\u201D cannot be saved as HEIC on this computer.").arg(QFileInfo(imagePath()).fileName()),
                        "Its HEIF library has no HEVC encoder. Choose where to save the picture as TIFF.");
    return saveImageAsTIFF();
  }
  if (format) {
    if (const std::optional<bool> instead = confirmSaveOverOwnFile(*format)) return *instead;
    const bool saved = saveAs(*format, imagePath());
    if (saved) mOpenedDamaged.clear();  // the file holds what is shown now
    return saved;
  }
  return saveImageAsTIFF();
}

bool VTCanvas::saveThroughPanel(SaveFormat format) {
  const QString ext = spellingsOf(format).first();
  FilePanelRequest request;
  request.title = panelTitle(format);
  request.extensions = spellingsOf(format);
  if (imagePath().isEmpty()) {
    request.startFolder = paths::picturesFolder();
    request.startName = "My Great Image." + ext;
  } else {
    request.startFolder = QFileInfo(imagePath()).absolutePath();
    request.startName = QFileInfo(fileNameForKind(imagePath(), format)).fileName();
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
    replace.kind = AlertKind::Warning;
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
  return typed + "." + spellingsOf(chosen).first();  // "notes.v2" keeps its ".v2"
}

bool VTCanvas::saveImageAs() {
  if (!imageLoaded()) {
    Ui::current().beep();
    return false;
  }
  SaveKindRequest request;
  request.panel.title = "Save As";
  request.kindFilters = saveKindFilters();
  const auto current = formatNamedBy(imagePath());
  for (int i = 0; i < int(std::size(kSaveKinds)); ++i)
    if (current == kSaveKinds[i].format) request.startKind = i;
  if (imagePath().isEmpty()) {
    request.panel.startFolder = paths::picturesFolder();
    request.panel.startName = "My Great Image.tiff";
  } else {
    request.panel.startFolder = QFileInfo(imagePath()).absolutePath();
    // A kind we only read (PSD) is offered as a TIFF of the same name.
    request.panel.startName = QFileInfo(current ? imagePath() : fileNameForKind(imagePath(), SaveFormat::Tiff)).fileName();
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
    replace.kind = AlertKind::Warning;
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
bool VTCanvas::saveImageAsWebP() { return saveThroughPanel(SaveFormat::Webp); }
bool VTCanvas::saveImageAsAVIF() { return saveThroughPanel(SaveFormat::Avif); }
bool VTCanvas::saveImageAsJXL() { return saveThroughPanel(SaveFormat::Jxl); }

bool VTCanvas::quickSave(const QString& path) {
  return writeEncoding(SaveFormat::Tiff, path);
}

void VTCanvas::openWithPreview() {
  if (imagePath().isEmpty()) return Ui::current().beep();
  QDesktopServices::openUrl(QUrl::fromLocalFile(imagePath()));
}

}  // namespace vt
