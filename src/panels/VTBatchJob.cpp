#include "panels/VTBatchJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

#include "panels/Aliases.h"
#include "panels/BatchCanvas.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/WorkerPool.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/PictureKinds.h"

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

// What the workers share: the settings and the watermark, read once.
struct Conversion {
  const BatchSettings& settings;
  const Bitmap* watermark = nullptr;  // null: none, or it cannot be read (nothing is drawn)
};

BatchEntry convertPicture(const Conversion& job, const QString& name, const QString& target) {
  const BatchSettings& settings = job.settings;
  BatchEntry entry{name, BatchEntry::Outcome::Failed, {}, {}};
  BatchCanvas canvas;
  if (!canvas.open(target, &entry.reason)) return entry;
  canvas.setExportOptions(settings.toSrgb, settings.strip);
  const SizeF box{double(settings.fitWidth), double(settings.fitHeight)};
  if (settings.fit && !canvas.setImageSize(fitSize(canvas.imageSize(), box), &entry.reason)) return entry;
  if (job.watermark)
    canvas.placeWatermark(*job.watermark, {double(settings.watermarkX), double(settings.watermarkY)},
                          settings.watermarkOpacity / 100.0);
  if (settings.writeTiff) {
    const QString output = batchOutputPath(settings.destination, name, "tiff");
    if (!canvas.saveTiff(output, &entry.reason)) return entry;
    entry.written << output;
  }
  if (settings.writeJpeg) {
    const QString output = batchOutputPath(settings.destination, name, "jpg");
    if (!canvas.saveJpeg(output, settings.jpegQuality, &entry.reason)) return entry;
    entry.written << output;
  }
  for (const auto& [wanted, kind, ext] : {std::tuple{settings.writeWebp, codecs::FileKind::Webp, "webp"},
                                          std::tuple{settings.writeAvif, codecs::FileKind::Avif, "avif"}}) {
    if (!wanted) continue;
    const QString output = batchOutputPath(settings.destination, name, ext);
    if (!canvas.saveAs(kind, settings.jpegQuality, output, &entry.reason)) return entry;
    entry.written << output;
  }
  entry.outcome = BatchEntry::Outcome::Written;
  return entry;
}

// A picture entry to convert: its place in the listing and the file it stands for.
struct Picture {
  int index = 0;
  QString target;
};

QString outputNames(const BatchSettings& settings, const QString& name) {
  QStringList names;
  if (settings.writeTiff) names << stemOf(name) + ".tiff";
  if (settings.writeJpeg) names << stemOf(name) + ".jpg";
  if (settings.writeWebp) names << stemOf(name) + ".webp";
  if (settings.writeAvif) names << stemOf(name) + ".avif";
  return names.join(" and ");
}

bool insideFolder(const QString& path, const QString& folder) {
  const QString file = QFileInfo(path).canonicalFilePath(), dir = QFileInfo(folder).canonicalFilePath();
  return !file.isEmpty() && !dir.isEmpty() && file.startsWith(dir + "/");
}

// Decides, in the listing's order and before anything is written, which
// entries are converted; the others get their outcome here.
std::vector<Picture> planBatch(const BatchSettings& settings, const QStringList& names,
                               std::vector<std::optional<BatchEntry>>& outcomes) {
  std::vector<Picture> pictures;
  QHash<QString, QString> stems;  // stem -> the entry that has it
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    const QString& name = names[i];
    if (!isBatchPictureName(name)) {
      outcomes[i] = BatchEntry{name, BatchEntry::Outcome::Skipped, {}, {}};
      continue;
    }
    const QString path = settings.source + "/" + name;
    const QString alias = resolveAlias(path);
    const QString target = alias.isEmpty() ? path : alias;
    auto refuse = [&](const QString& reason) { outcomes[i] = BatchEntry{name, BatchEntry::Outcome::Failed, {}, reason}; };
    if (const auto first = stems.constFind(stemOf(name)); first != stems.constEnd()) {
      refuse(QString("It was left out: it has the same name as %1, which is saved as %2.")
                 .arg(*first, outputNames(settings, name)));
      continue;
    }
    stems.insert(stemOf(name), name);
    if (!alias.isEmpty() && insideFolder(target, settings.destination)) {
      refuse(QString("It was left out: it is an alias of %1 in the destination folder, which the batch could "
                     "overwrite.")
                 .arg(target));
      continue;
    }
    pictures.push_back({i, target});
  }
  return pictures;
}

// Outcomes as the workers finish them, handed out in the listing's order.
class Outcomes {
 public:
  explicit Outcomes(std::vector<std::optional<BatchEntry>> planned) : mEntries(std::move(planned)) {}
  void put(int index, BatchEntry entry) {
    {
      std::lock_guard guard(mLock);
      mEntries[index] = std::move(entry);
    }
    mReady.notify_all();
  }
  BatchEntry take(int index, const std::function<void()>& waiting) {
    std::unique_lock guard(mLock);
    while (!mEntries[index]) {
      mReady.wait_for(guard, std::chrono::milliseconds(20));
      if (!mEntries[index] && waiting) {
        guard.unlock();
        waiting();
        guard.lock();
      }
    }
    return std::move(*mEntries[index]);
  }

 private:
  std::mutex mLock;
  std::condition_variable mReady;
  std::vector<std::optional<BatchEntry>> mEntries;
};

// Pictures at once: the cores, and no more than memory holds comfortably
// (a camera picture with its fitted copy and its files is well under 512 MB).
int workersFor(const BatchSettings& settings) {
  const int byMemory = static_cast<int>(std::max<uint64_t>(1, physicalMemoryBytes() / (uint64_t(512) << 20)));
  const int wanted = settings.threads > 0 ? settings.threads : WorkerPool::shared().concurrency();
  return std::max(1, std::min(wanted, byMemory));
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
  const codecs::FileKind kind = codecs::kindOfExtension(ext.toStdString());
  const bool newKind = kind == codecs::FileKind::Heif || kind == codecs::FileKind::Avif ||
                       kind == codecs::FileKind::Webp || kind == codecs::FileKind::Jxl;
  return ext == "tiff" || ext == "jpg" || (newKind && ext == ext.toLower());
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
  std::vector<std::optional<BatchEntry>> planned(names.size());
  const std::vector<Picture> pictures = planBatch(settings, names, planned);
  Outcomes outcomes(std::move(planned));

  std::unique_ptr<Bitmap> watermark;
  if (!settings.watermarkPath.isEmpty())
    watermark = codecs::decodeFile(QFile::encodeName(settings.watermarkPath).toStdString()).bitmap;
  BatchSettings resolved = settings;
  if (resolved.jpegQuality <= 0) resolved.jpegQuality = settings::jpegQuality();
  const Conversion job{resolved, watermark.get()};
  auto convertAll = [&] {
    WorkerPool::shared().forEach(
        static_cast<int>(pictures.size()),
        [&](int p) {
          const Picture& picture = pictures[p];
          BatchEntry entry;
          try {
            entry = convertPicture(job, names[picture.index], picture.target);
          } catch (const std::exception& e) {  // out of memory, most likely
            entry = {names[picture.index], BatchEntry::Outcome::Failed, {}, QString("It could not be converted: %1").arg(e.what())};
          }
          outcomes.put(picture.index, std::move(entry));
        },
        workersFor(settings));
  };
  // The conversion runs beside this thread, which reports in order meanwhile.
  std::thread converter;
  try {
    converter = std::thread(convertAll);
  } catch (const std::system_error&) {
    convertAll();
  }
  for (int i = 0; i < summary.entries; ++i) {
    if (hooks.progress) hooks.progress(i, summary.entries);
    const BatchEntry entry = outcomes.take(i, hooks.waiting);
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
  if (converter.joinable()) converter.join();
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
