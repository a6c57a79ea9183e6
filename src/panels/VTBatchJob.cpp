#include "panels/VTBatchJob.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "canvas/VTCanvas.h"
#include "panels/Aliases.h"
#include "platform/Paths.h"
#include "platform/Ui.h"

namespace vt {

using paths::extensionOf;
using paths::stemOf;

namespace {

// Whole pixels: a side a hair below a whole number (float arithmetic) is that
// number, and no side is below one pixel.
double wholeSide(float side) {
  const double nearest = std::round(side);
  const double snapped = std::fabs(side - nearest) < 1e-3 ? nearest : double(side);
  return std::max(1.0, snapped);
}

// Takes the alerts of the canvas's open and save operations as the reason a
// picture failed, so a batch never stops on a modal alert.
class CollectingUi : public Ui {
 public:
  CollectingUi() : mPrevious(Ui::install(this)) {}
  ~CollectingUi() override { Ui::install(mPrevious); }

  int alert(const Alert& alert) override {
    mReasons << (alert.message.isEmpty() ? alert.title : alert.title + " " + alert.message);
    return 0;
  }
  void beep() override {}
  void playSound(const QString&) override {}
  std::optional<QString> openPanel(const FilePanelRequest&) override { return std::nullopt; }
  std::optional<QString> savePanel(const FilePanelRequest&) override { return std::nullopt; }

  QString reason(const QString& fallback) const { return mReasons.isEmpty() ? fallback : mReasons.join(" "); }

 private:
  Ui* mPrevious;
  QStringList mReasons;
};

BatchEntry convertPicture(const BatchSettings& settings, const QString& name, VTCanvas* canvas) {
  BatchEntry entry{name, BatchEntry::Outcome::Failed, {}, {}};
  if (!canvas) {
    entry.reason = "No canvas is available to convert it in.";
    return entry;
  }
  const QString path = settings.source + "/" + name;
  const QString alias = resolveAlias(path);
  const QString target = alias.isEmpty() ? path : alias;

  CollectingUi collected;
  canvas->dontTakeSnapshot();
  bool ok = canvas->setImagePath(target);
  QString fallback = "It could not be opened.";
  const SizeF box{double(settings.fitWidth), double(settings.fitHeight)};
  if (ok && settings.fit && !canvas->setImageSize(fitSize(canvas->imageSize(), box), true)) {
    ok = false;
    fallback = "It could not be fitted.";
  }
  if (ok && !settings.watermarkPath.isEmpty())
    canvas->placeWatermark(settings.watermarkPath, {double(settings.watermarkX), double(settings.watermarkY)},
                           settings.watermarkOpacity / 100.0);
  canvas->update();
  auto save = [&](bool wanted, const QString& extension, bool (VTCanvas::*write)(const QString&)) {
    if (!ok || !wanted) return;
    const QString output = batchOutputPath(settings.destination, name, extension);
    if ((canvas->*write)(output)) {
      entry.written << output;
    } else {
      ok = false;
      fallback = "It could not be saved.";
    }
  };
  save(settings.writeTiff, "tiff", &VTCanvas::saveImageAsTIFF);
  save(settings.writeJpeg, "jpg", &VTCanvas::saveImageAsJPEG);
  canvas->takeSnapshotAgain();
  if (ok) entry.outcome = BatchEntry::Outcome::Written;
  else entry.reason = collected.reason(fallback);
  return entry;
}

}  // namespace

FolderProblem checkBatchFolders(const QString& source, const QString& destination) {
  if (source.isEmpty()) return FolderProblem::NoSource;
  if (destination.isEmpty()) return FolderProblem::NoDestination;
  if (source == destination) return FolderProblem::SameFolder;
  const QFileInfo src(source), dst(destination);
  if (!src.isDir() || !dst.isDir()) return FolderProblem::Missing;
  // Two spellings of one folder would write the results over the originals.
  if (src.canonicalFilePath() == dst.canonicalFilePath()) return FolderProblem::SameFolder;
  return FolderProblem::None;
}

QString folderProblemText(FolderProblem problem) {
  switch (problem) {
    case FolderProblem::None: return {};
    case FolderProblem::NoSource: return "Choose a source folder.";
    case FolderProblem::NoDestination: return "Choose a destination folder.";
    case FolderProblem::SameFolder: return "Source and destination folder cannot be the same.";
    case FolderProblem::Missing: return "Error: Source or destination folder does not exist.";
  }
  return {};
}

bool isBatchPictureName(const QString& name) {
  const QString ext = extensionOf(name);
  return ext == "tiff" || ext == "jpg";
}

QString batchOutputPath(const QString& destination, const QString& entryName, const QString& extension) {
  return destination + "/" + stemOf(entryName) + "." + extension;
}

SizeF fitSize(SizeF image, SizeF box) {
  if (image.width <= 0 || image.height <= 0) return box;
  // Single precision, as the sizes are whole pixels in the end.
  const float w = float(image.width), h = float(image.height);
  const float boxW = float(box.width), boxH = float(box.height);
  const float aspect = w / h;
  if (aspect > boxW / boxH) return {wholeSide(boxW), wholeSide(boxW / aspect)};
  return {wholeSide(aspect * boxH), wholeSide(boxH)};
}

BatchSummary runBatch(const BatchSettings& settings, const BatchHooks& hooks) {
  // Every entry, hidden ones and dangling links included, in file-system order.
  const QStringList names = QDir(settings.source)
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                           QDir::Unsorted);
  BatchSummary summary;
  summary.entries = static_cast<int>(names.size());
  for (int i = 0; i < summary.entries; ++i) {
    if (hooks.progress) hooks.progress(i, summary.entries);
    BatchEntry entry;
    if (isBatchPictureName(names[i]))
      entry = convertPicture(settings, names[i], hooks.canvas ? hooks.canvas() : nullptr);
    else
      entry.name = names[i];
    switch (entry.outcome) {
      case BatchEntry::Outcome::Written: ++summary.written; break;
      case BatchEntry::Outcome::Skipped: ++summary.skipped; break;
      case BatchEntry::Outcome::Failed:
        ++summary.failed;
        summary.failures.push_back(entry);
        break;
    }
    if (hooks.entryDone) hooks.entryDone(i, summary.entries, entry);
  }
  if (hooks.progress) hooks.progress(summary.entries, summary.entries);
  return summary;
}

QString batchSummaryLine(const BatchSummary& summary) {
  auto count = [](int n, const char* one, const char* many) { return QString("%1 %2").arg(n).arg(n == 1 ? one : many); };
  return count(summary.written, "picture written", "pictures written") + ", " +
         count(summary.skipped, "entry skipped", "entries skipped") + ", " +
         count(summary.failed, "picture failed", "pictures failed");
}

}  // namespace vt
