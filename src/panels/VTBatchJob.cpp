#include "panels/VTBatchJob.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "document/Document.h"
#include "panels/Watermark.h"
#include "panels/BatchOutputFolder.h"
#include "platform/AvailableMemory.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/SystemResources.h"
#include "platform/WorkerPool.h"
#include "platform/codecs/Codecs.h"
#include "platform/codecs/PictureKinds.h"
#include "selection/ImageGeometry.h"

namespace vt {

using paths::extensionOf;
using paths::stemOf;

namespace {

// Whole pixels: a side a hair below a whole number (float arithmetic) is that
// number, and no side is below one pixel.
double wholeSide(float side) {
  // 599.9999 becomes 600, where plain truncation in the resize would give 599. A side of 599.6 is
  // passed on as it is, and 0.4 becomes 1.
  const double nearest = std::round(side);
  const double snapped = std::fabs(side - nearest) < 1e-3 ? nearest : double(side);
  return std::max(1.0, snapped);
}

QString shown(const QByteArray& bytes) { return paths::displayName(paths::decodeName(bytes)); }
QString quoted(const QString& text) { return QString("\u201C%1\u201D").arg(text); }

QByteArray baseName(const QByteArray& path) {
  const int slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.mid(slash + 1);
}

std::optional<struct stat> statOf(const QByteArray& path, bool followLinks = true) {
  struct stat st {};
  const int got = followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
  if (got != 0) return std::nullopt;
  return st;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool newer(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// The file an entry stands for: an alias (symbolic link, followed along its
// chain) gives its target; anything else is itself.
QByteArray targetOf(const QByteArray& path) {
  const auto link = statOf(path, false);
  if (!link || !S_ISLNK(link->st_mode)) return path;
  char* resolved = ::realpath(path.constData(), nullptr);
  if (!resolved) return path;  // dangling: fails to open under its own name
  QByteArray target(resolved);
  std::free(resolved);
  return target;
}

// The kind the file's first bytes announce; Unknown for anything that is not
// a readable regular file.
codecs::FileKind sniffFile(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return codecs::FileKind::Unknown;
  struct stat st {};
  uint8_t head[64] = {};
  ssize_t got = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::read(fd, head, sizeof head);
  ::close(fd);
  return got > 0 ? codecs::sniffKind(head, static_cast<size_t>(got)) : codecs::FileKind::Unknown;
}

// One entry of the listing: the name the outputs take and the file it is.
struct Candidate {
  QByteArray name, path;
};

// The source folder's entries in file-system order (hidden ones and dangling
// links included), or the files given; names as the file system has them.
std::vector<Candidate> listCandidates(const BatchSettings& settings) {
  std::vector<Candidate> list;
  if (!settings.files.empty()) {
    for (const QByteArray& file : settings.files) list.push_back({baseName(file), file});
  } else if (DIR* dir = ::opendir(paths::encodeName(settings.source).constData())) {
    const QByteArray folder = paths::encodeName(settings.source);
    while (const dirent* entry = ::readdir(dir)) {
      const QByteArray name(entry->d_name);
      if (name != "." && name != "..") list.push_back({name, folder + "/" + name});
    }
    ::closedir(dir);
  }
  if (settings.shardCount > 1)
    std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
  return list;
}

// What the listing's entry is, decided before anything is written.
struct Plan {
  Candidate candidate;
  QByteArray target;
  QString name;
  std::optional<BatchEntry> outcome;  // set: not converted
  QStringList existing;               // outputs that stand in the destination already
  bool replace = false;               // they may be written over
};

// The output's file name: the entry's name, as the file system has it,
// without its extension, and the output's extension.
QByteArray outputFileName(const QByteArray& entryName, const char* extension) {
  const int dot = entryName.lastIndexOf('.');
  return (dot > 0 ? entryName.left(dot) : entryName) + "." + extension;
}

QStringList outputNamesOf(const BatchSettings& settings, const QString& name) {
  QStringList names;
  if (settings.writeTiff) names << stemOf(name) + ".tiff";
  if (settings.writeJpeg) names << stemOf(name) + ".jpg";
  if (settings.writeWebp) names << stemOf(name) + ".webp";
  if (settings.writeAvif) names << stemOf(name) + ".avif";
  return names;
}

BatchEntry entryFor(const Plan& plan, BatchEntry::Outcome outcome, const QString& reason) {
  return BatchEntry{plan.name, shown(plan.candidate.path), outcome, {}, reason, 0};
}

// Is it a picture to convert? Anything whose content is a picture we read
// is; so is a file named as one (it then fails with the reader's reason).
std::optional<QString> whyNotAPicture(const Plan& plan) {
  const auto st = statOf(plan.target);
  if (st && S_ISDIR(st->st_mode)) return QString("It is a folder.");
  if (sniffFile(plan.target) != codecs::FileKind::Unknown || hasPictureExtension(plan.name)) return std::nullopt;
  return QString("It is not a picture.");
}

bool insideFolder(const QByteArray& target, const BatchOutputFolder& destination, const QByteArray& destinationPath) {
  char* file = ::realpath(target.constData(), nullptr);
  char* dir = ::realpath(destinationPath.constData(), nullptr);
  bool inside = file && dir && QByteArray(file).startsWith(QByteArray(dir) + "/");
  if (file && !inside) {  // the same folder under another path (a bind mount)
    const QByteArray parent = QByteArray(file).left(QByteArray(file).lastIndexOf('/'));
    const auto st = statOf(parent.isEmpty() ? QByteArray("/") : parent);
    inside = st && sameFile(*st, destination.status());
  }
  std::free(file);
  std::free(dir);
  return inside;
}

// Decides, in the listing's order and before anything is written, which
// entries are converted; the others get their outcome here.
std::vector<Plan> planBatch(const BatchSettings& settings) {
  const std::vector<Candidate> all = listCandidates(settings);
  const int count = static_cast<int>(all.size());
  const int shards = std::max(1, settings.shardCount);
  const int first = static_cast<int>(int64_t(count) * (settings.shard - 1) / shards);
  const int last = static_cast<int>(int64_t(count) * settings.shard / shards);

  // Stems of the pictures before each entry, over the whole listing, so
  // that every shard refuses the same entries.
  std::vector<Plan> plans;
  QHash<QByteArray, QString> stems;  // stem, as the file system has it -> the picture that has it
  for (int i = 0; i < last; ++i) {
    Plan plan{all[i], targetOf(all[i].path), shown(all[i].name), {}, {}, false};
    const bool mine = i >= first;
    const QByteArray stem = outputFileName(all[i].name, "");  // "beach." for beach.jpg and beach.tiff
    const bool clash = stems.contains(stem);
    if (!mine && !clash) {  // only a picture can take the stem from a later entry
      if (!whyNotAPicture(plan)) stems.insert(stem, plan.name);
      continue;
    }
    if (const auto notPicture = whyNotAPicture(plan)) {
      if (mine) plan.outcome = entryFor(plan, BatchEntry::Outcome::Skipped, *notPicture);
    } else if (clash) {
      if (mine)
        plan.outcome = entryFor(plan, BatchEntry::Outcome::Failed,
                                QString("It was left out: it has the same name as %1, which is saved as %2.")
                                    .arg(stems.value(stem), outputNamesOf(settings, plan.name).join(" and ")));
    } else {
      stems.insert(stem, plan.name);
    }
    if (mine) plans.push_back(std::move(plan));
  }
  return plans;
}

// The checks against the destination folder: aliases into it, outputs that
// are the original itself, outputs that exist already.
void checkAgainstDestination(const BatchSettings& settings, const BatchOutputFolder& destination,
                             std::vector<Plan>& plans) {
  const QByteArray destinationPath = paths::encodeName(settings.destination);
  for (Plan& plan : plans) {
    if (plan.outcome) continue;
    if (plan.target != plan.candidate.path && insideFolder(plan.target, destination, destinationPath)) {
      plan.outcome = entryFor(plan, BatchEntry::Outcome::Failed,
                              QString("It was left out: it is an alias of %1 in the destination folder, which the "
                                      "batch could overwrite.")
                                  .arg(shown(plan.target)));
      continue;
    }
    const auto source = statOf(plan.target);
    bool upToDate = source.has_value();
    std::vector<QByteArray> outputs;
    if (settings.writeTiff) outputs.push_back(outputFileName(plan.candidate.name, "tiff"));
    if (settings.writeJpeg) outputs.push_back(outputFileName(plan.candidate.name, "jpg"));
    if (settings.writeWebp) outputs.push_back(outputFileName(plan.candidate.name, "webp"));
    if (settings.writeAvif) outputs.push_back(outputFileName(plan.candidate.name, "avif"));
    for (const QByteArray& file : outputs) {
      const QString output = shown(file);
      const auto there = destination.entry(file.toStdString());
      upToDate = upToDate && there && S_ISREG(there->st_mode) && newer(*there, *source);
      if (!there) continue;
      plan.existing << output;
      if (source && sameFile(*there, *source)) {
        plan.outcome = entryFor(plan, BatchEntry::Outcome::Failed,
                                QString("It was left out: %1 in the destination folder is this picture itself.")
                                    .arg(output));
        break;
      }
    }
    if (!plan.outcome && settings.skipUpToDate && upToDate)
      plan.outcome = entryFor(plan, BatchEntry::Outcome::Skipped, "Its outputs are newer than it; left alone.");
  }
}

// Applies the answer for outputs that exist; false when the batch is off.
bool settleExisting(ExistingOutputs policy, const BatchHooks& hooks, std::vector<Plan>& plans) {
  int pictures = 0;
  for (const Plan& plan : plans) pictures += !plan.outcome && !plan.existing.isEmpty();
  if (pictures == 0) return true;
  if (policy == ExistingOutputs::Ask) policy = hooks.existing ? hooks.existing(pictures) : ExistingOutputs::Ask;
  if (policy == ExistingOutputs::Ask) return false;
  for (Plan& plan : plans) {
    if (plan.outcome || plan.existing.isEmpty()) continue;
    const QString names = plan.existing.join(" and ");
    switch (policy) {
      case ExistingOutputs::Replace: plan.replace = true; break;
      case ExistingOutputs::Skip:
        plan.outcome = entryFor(plan, BatchEntry::Outcome::Skipped,
                                QString("%1 is already in the destination folder.").arg(names));
        break;
      default:
        plan.outcome = entryFor(plan, BatchEntry::Outcome::Failed,
                                QString("%1 is already in the destination folder and is not replaced (--overwrite "
                                        "replaces it).")
                                    .arg(names));
        break;
    }
  }
  return true;
}

// Memory for the pictures in flight: a picture starts once what it needs
// fits beside the others'.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t total) : mTotal(total) {}
  uint64_t total() const { return mTotal; }
  // Waits until bytes fit; false when cancelled meanwhile.
  bool acquire(uint64_t bytes, const std::atomic<bool>* cancel) {
    std::unique_lock guard(mLock);
    while (mInUse > 0 && mInUse + bytes > mTotal) {
      if (cancel && cancel->load()) return false;
      mFreed.wait_for(guard, std::chrono::milliseconds(20));
    }
    mInUse += bytes;
    return true;
  }
  void release(uint64_t bytes) {
    {
      std::lock_guard guard(mLock);
      mInUse -= bytes;
    }
    mFreed.notify_all();
  }

 private:
  std::mutex mLock;
  std::condition_variable mFreed;
  const uint64_t mTotal;
  uint64_t mInUse = 0;
};

// What the workers share: the settings, the destination, the watermark, read once.
struct Conversion {
  const BatchSettings& settings;
  const BatchOutputFolder& destination;
  const Bitmap* watermark = nullptr;  // null: none, or it cannot be read (nothing is drawn)
  MemoryBudget& memory;
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(int index)> started;  // a picture's conversion begins, its memory granted
};

// Encodes the picture straight into its output file in the destination.
bool saveOutput(const Conversion& job, const Plan& plan, const Document& doc, Document::Format format,
                const char* extension, BatchEntry& entry) {
  const QByteArray file = outputFileName(plan.candidate.name, extension);
  const QString fileName = shown(file);
  const QString output = job.settings.destination + "/" + fileName;
  auto fail = [&](const QString& why) {
    entry.reason = QString("The image could not be saved as %1. %2").arg(quoted(fileName), why);
    return false;
  };
  const std::unique_ptr<BatchOutputFolder::Output> out = job.destination.create(file.toStdString());
  if (!out->ok()) return fail(QString::fromStdString(out->error()));
  const codecs::SaveResult encoded = doc.encodeInto(*out, format, job.settings.jpegQuality);
  if (!encoded.ok) return fail(encoded.error.empty() ? "It could not be encoded." : QString::fromStdString(encoded.error));
  std::string error;
  const auto existing = plan.replace ? BatchOutputFolder::Existing::Replace : BatchOutputFolder::Existing::Keep;
  if (!out->put(existing, &error)) return fail(QString::fromStdString(error));
  entry.written << output;
  return true;
}

// The picture's upright size from its header; nullopt when it cannot be read.
std::optional<SizeF> headerSize(const QByteArray& path) {
  int width = 0, height = 0;
  if (!codecs::readDimensions(path.toStdString(), &width, &height)) return std::nullopt;
  return SizeF{double(width), double(height)};
}

// The fitted picture in place of the document's.
bool fitDocument(Document& doc, SizeF size, QString* why) {
  std::string reason;
  const uint64_t decoded = doc.bitmap()->byteCount();  // held until the fitted picture replaces it
  if (!bitmapSizeAllowed(static_cast<int64_t>(size.width), static_cast<int64_t>(size.height), &reason, decoded)) {
    *why = "The image cannot be resized. " + QString::fromStdString(reason);
    return false;
  }
  std::unique_ptr<Bitmap> resized;
  {
    auto lock = doc.lockBuffer();
    resized = resizeImage(doc.bitmap()->view(), size, true);
  }
  if (!resized) {
    *why = QString("The image cannot be resized. There is not enough memory for a %1 x %2 image.")
               .arg(static_cast<int64_t>(size.width))
               .arg(static_cast<int64_t>(size.height));
    return false;
  }
  doc.installBitmap(std::move(resized));
  return true;
}

// Each picture is a document of its own, opened, fitted, watermarked and
// encoded as the editor's would be, and written into the destination folder.
// original: the picture's size from its header, when known. A fit takes its
// size from it, so a picture decoded at a reduced scale (JPEG) ends at the
// very size the full decode would.
BatchEntry convertPicture(const Conversion& job, const Plan& plan, std::optional<SizeF> original) {
  const BatchSettings& settings = job.settings;
  BatchEntry entry = entryFor(plan, BatchEntry::Outcome::Failed, {});
  const SizeF box{double(settings.fitWidth), double(settings.fitHeight)};
  QSize reducedAtLeast;
  std::optional<SizeF> fitted;
  if (settings.fit && original) {
    fitted = fitSize(*original, box);
    reducedAtLeast = QSize(std::max(1, int(std::ceil(fitted->width))), std::max(1, int(std::ceil(fitted->height))));
  }
  Document doc;
  doc.keepNoHistory();  // nothing to undo, nothing to recover in a one-shot job
  doc.setExportOptions(settings.toSrgb, settings.strip);
  const Document::OpenResult opened = doc.open(paths::decodeName(plan.target), false, reducedAtLeast);
  if (!opened.ok) {
    entry.reason = QString("The picture %1 could not be opened. %2")
                       .arg(quoted(shown(baseName(plan.target))), QString::fromStdString(opened.error));
    return entry;
  }
  if (settings.fit && !fitted) fitted = fitSize({double(doc.width()), double(doc.height())}, box);
  if (settings.fit && !fitDocument(doc, *fitted, &entry.reason)) return entry;
  if (job.watermark)
    doc.editWithoutStep(doc.bounds(), [&] {
      drawWatermark(*doc.bitmap(), *job.watermark, {double(settings.watermarkX), double(settings.watermarkY)},
                    settings.watermarkOpacity / 100.0);
    });
  // In place, so no output needs a converted copy; a profile that cannot be
  // used changes nothing here and fails the first output with its reason.
  if (settings.toSrgb) doc.convertToSrgb();
  if (settings.writeTiff && !saveOutput(job, plan, doc, Document::Format::Tiff, "tiff", entry)) return entry;
  if (settings.writeJpeg && !saveOutput(job, plan, doc, Document::Format::Jpeg, "jpg", entry)) return entry;
  if (settings.writeWebp && !saveOutput(job, plan, doc, Document::Format::Webp, "webp", entry)) return entry;
  if (settings.writeAvif && !saveOutput(job, plan, doc, Document::Format::Avif, "avif", entry)) return entry;
  entry.outcome = BatchEntry::Outcome::Written;
  return entry;
}

// The memory check and the wait for memory around one conversion.
BatchEntry convertWithinMemory(const Conversion& job, const Plan& plan, int index) {
  const std::optional<SizeF> original = headerSize(plan.target);
  if (!original) {
    if (job.started) job.started(index);
    return convertPicture(job, plan, std::nullopt);
  }
  const int width = int(original->width), height = int(original->height);
  const auto st = statOf(plan.target);
  const codecs::FileKind kind = sniffFile(plan.target);
  const bool jpeg = kind == codecs::FileKind::Jpeg;
  const uint64_t fileBytes = st && codecs::decodeHoldsTheFile(kind) ? uint64_t(st->st_size) : 0;
  const uint64_t need = batchPictureNeed(width, height, fileBytes, jpeg, job.settings);
  if (need > job.memory.total())
    return entryFor(plan, BatchEntry::Outcome::Failed,
                    QString("The picture %1 is %2 \u00D7 %3 pixels; converting it needs %4 of memory, and only %5 "
                            "is available.")
                        .arg(quoted(plan.name))
                        .arg(width)
                        .arg(height)
                        .arg(QString::fromStdString(memorySizeText(need)),
                             QString::fromStdString(memorySizeText(job.memory.total()))));
  if (!job.memory.acquire(need, job.cancel))
    return entryFor(plan, BatchEntry::Outcome::Cancelled, "The batch was cancelled before this picture.");
  if (job.started) job.started(index);
  BatchEntry entry;
  try {
    entry = convertPicture(job, plan, original);
  } catch (...) {
    job.memory.release(need);
    throw;
  }
  job.memory.release(need);
  return entry;
}

// Outcomes as the workers finish them, handed out in the listing's order.
class Outcomes {
 public:
  // Slots that planBatch filled are ready at once, so take returns them without waiting.
  explicit Outcomes(std::vector<std::optional<BatchEntry>> planned) : mEntries(std::move(planned)) {}
  void put(int index, BatchEntry entry) {
    {
      std::lock_guard guard(mLock);
      mEntries[index] = std::move(entry);
    }
    mReady.notify_all();
  }
  // Blocks until the entry at index is there, then moves it out, so each index may be taken only
  // once. While it waits it calls the waiting hook, if there is one, on the caller's thread about
  // every 20 ms, or sooner when another entry arrives.
  BatchEntry take(int index, const std::function<void()>& waiting) {
    std::unique_lock guard(mLock);
    while (!mEntries[index]) {
      mReady.wait_for(guard, std::chrono::milliseconds(20));
      if (!mEntries[index] && waiting) {
        // The hook may take long, and workers need the lock in put, so it is released meanwhile.
        // The loop then tests the slot again, as it may have been filled in between.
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

int workersFor(const BatchSettings& settings) {
  const int cores = WorkerPool::shared().concurrency();
  return std::max(1, settings.threads > 0 ? settings.threads : cores);
}

uint64_t memoryFor(const BatchSettings& settings) {
  if (settings.memoryLimit > 0) return settings.memoryLimit;
  // Some room stays for the rest of the process and the system's caches.
  return availableMemoryBytes() / 10 * 8;
}

void convertAll(const Conversion& job, const std::vector<Plan>& plans, Outcomes& outcomes) {
  std::vector<int> pending;
  for (int i = 0; i < static_cast<int>(plans.size()); ++i)
    if (!plans[i].outcome) pending.push_back(i);
  WorkerPool::shared().forEach(
      static_cast<int>(pending.size()),
      [&](int p) {
        const Plan& plan = plans[pending[p]];
        BatchEntry entry;
        const auto started = std::chrono::steady_clock::now();
        if (job.cancel && job.cancel->load()) {
          entry = entryFor(plan, BatchEntry::Outcome::Cancelled, "The batch was cancelled before this picture.");
        } else {
          try {
            entry = convertWithinMemory(job, plan, pending[p]);
          } catch (const std::exception& e) {  // out of memory, most likely
            entry = entryFor(plan, BatchEntry::Outcome::Failed, QString("It could not be converted: %1").arg(e.what()));
          }
        }
        entry.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                       .count();
        outcomes.put(pending[p], std::move(entry));
      },
      workersFor(job.settings));
}

void count(BatchSummary& summary, const BatchEntry& entry) {
  switch (entry.outcome) {
    case BatchEntry::Outcome::Written: ++summary.written; return;
    case BatchEntry::Outcome::Skipped: ++summary.skipped; break;
    case BatchEntry::Outcome::Failed:
      ++summary.failed;
      summary.failures.push_back(entry);
      break;
    case BatchEntry::Outcome::Cancelled:
      ++summary.cancelled;
      summary.stopped = true;
      break;
  }
  summary.problems.push_back(entry);
}

}  // namespace

FolderProblem checkBatchFolders(const QString& source, const QString& destination) {
  if (source.isEmpty()) return FolderProblem::NoSource;
  if (destination.isEmpty()) return FolderProblem::NoDestination;
  if (source == destination) return FolderProblem::SameFolder;
  const auto src = statOf(paths::encodeName(source)), dst = statOf(paths::encodeName(destination));
  if (!src || !dst || !S_ISDIR(src->st_mode) || !S_ISDIR(dst->st_mode)) return FolderProblem::Missing;
  // Two paths to one folder (another spelling, a link, a bind mount) would
  // write the results over the originals.
  if (sameFile(*src, *dst)) return FolderProblem::SameFolder;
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

bool hasPictureExtension(const QString& name) {
  return codecs::kindOfExtension(extensionOf(name).toStdString()) != codecs::FileKind::Unknown;
}

QString batchOutputPath(const QString& destination, const QString& entryName, const QString& extension) {
  // "a.tiff" saved as "jpg" in "out" gives "out/a.jpg".
  return destination + "/" + stemOf(entryName) + "." + extension;
}

SizeF fitSize(SizeF image, SizeF box) {
  if (image.width <= 0 || image.height <= 0) return box;
  // Single precision, as the sizes are whole pixels in the end.
  const float w = float(image.width), h = float(image.height);
  const float boxW = float(box.width), boxH = float(box.height);
  const float aspect = w / h;
  // Compares the shapes to find the side that limits: 4000 x 3000 into 1600 x 1600 has aspect 1.33
  // against 1, so the width fills the box and the height is 1600 / 1.33 = 1200. Smaller pictures
  // are enlarged: 100 x 100 into 1600 x 1200 gives 1200 x 1200.
  if (aspect > boxW / boxH) return {wholeSide(boxW), wholeSide(boxW / aspect)};
  return {wholeSide(aspect * boxH), wholeSide(boxH)};
}

uint64_t batchPictureNeed(int width, int height, uint64_t fileBytes, bool jpeg, const BatchSettings& settings) {
  auto pixels = [](double w, double h) { return uint64_t(rowBytesForWidth(std::max(1, int(w)))) * uint64_t(std::max(1.0, h)); };
  uint64_t decoded = pixels(width, height), output = decoded, fitted = 0;
  if (settings.fit) {
    const SizeF size = fitSize({double(width), double(height)}, {double(settings.fitWidth), double(settings.fitHeight)});
    fitted = output = pixels(size.width, size.height);
    if (jpeg) {
      int reducedWidth = width, reducedHeight = height;
      codecs::reducedJpegSize(width, height, int(std::ceil(size.width)), int(std::ceil(size.height)), &reducedWidth,
                              &reducedHeight);
      decoded = pixels(reducedWidth, reducedHeight);
    }
  }
  // What an encode holds besides the picture: JPEG, PNG and TIFF are
  // written as they are encoded, a few bands per thread at a time (about
  // 4 MB each at most); the newer kinds' encoders hold their file whole.
  const uint64_t streamed = std::min(output, uint64_t(system::usableCpus()) * (uint64_t(4) << 20));
  const uint64_t encoded = settings.writeWebp || settings.writeAvif ? output : streamed;
  return fileBytes + decoded + fitted + encoded;
}

BatchSummary runBatch(const BatchSettings& settings, const BatchHooks& hooks) {
  BatchSummary summary;
  const BatchOutputFolder destination(paths::encodeName(settings.destination).toStdString());
  std::vector<Plan> plans = planBatch(settings);
  checkAgainstDestination(settings, destination, plans);
  summary.entries = static_cast<int>(plans.size());
  if (!settleExisting(settings.existing, hooks, plans)) {
    summary.stopped = summary.declined = true;
    return summary;
  }
  std::vector<std::optional<BatchEntry>> planned;
  for (const Plan& plan : plans) planned.push_back(plan.outcome);
  Outcomes outcomes(std::move(planned));

  std::unique_ptr<Bitmap> watermark;
  if (!settings.watermarkPath.isEmpty())
    watermark = codecs::decodeFile(paths::encodeName(settings.watermarkPath).toStdString()).bitmap;
  BatchSettings resolved = settings;
  if (resolved.jpegQuality <= 0) resolved.jpegQuality = settings::jpegQuality();
  MemoryBudget memory(memoryFor(settings));
  const Conversion job{resolved, destination, watermark.get(), memory, hooks.cancel, hooks.started};
  auto work = [&] { convertAll(job, plans, outcomes); };
  // The conversion runs beside this thread, which reports in order meanwhile.
  std::thread converter;
  try {
    converter = std::thread(work);
  } catch (const std::system_error&) {
    work();
  }
  for (int i = 0; i < summary.entries; ++i) {
    if (hooks.progress) hooks.progress(i, summary.entries);
    const BatchEntry entry = outcomes.take(i, hooks.waiting);
    count(summary, entry);
    if (hooks.entryDone) hooks.entryDone(i, summary.entries, entry);
  }
  if (converter.joinable()) converter.join();
  if (hooks.progress) hooks.progress(summary.entries, summary.entries);
  return summary;
}

QString batchSummaryLine(const BatchSummary& summary) {
  auto count = [](int n, const char* one, const char* many) { return QString("%1 %2").arg(n).arg(n == 1 ? one : many); };
  QString line = count(summary.written, "picture written", "pictures written") + ", " +
                 count(summary.skipped, "entry skipped", "entries skipped") + ", " +
                 count(summary.failed, "picture failed", "pictures failed");
  if (summary.cancelled > 0) line += ", " + count(summary.cancelled, "picture cancelled", "pictures cancelled");
  return line;
}

}  // namespace vt
