// The batch conversion behind the batch processor window and `vantelo batch`:
// every picture of a source folder (or of a list of files) is opened into a
// document of its own (never the editor's), fitted into a box, watermarked and
// saved as TIFF and/or JPEG into a destination folder under its own base
// name. Several pictures are converted at once, as many as the cores and the
// memory allow; what is reported comes in the order of the listing, and the
// files are those a one-at-a-time run writes.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Geometry.h"

namespace vt {

// What happens to an output that already stands in the destination folder
// and that this batch did not write.
enum class ExistingOutputs {
  Ask,      // the window asks once before the run (BatchHooks::existing)
  Refuse,   // the entry fails, naming the file (the command line without --overwrite)
  Replace,  // written over (Replace All, --overwrite)
  Skip,     // the entry is left out (Skip Them)
};

struct BatchSettings {
  QString source, destination;
  // When not empty, these files (file-system bytes) instead of the source
  // folder's entries; source may then be empty.
  std::vector<QByteArray> files;
  bool writeTiff = false;
  bool writeJpeg = true;
  bool writeWebp = false;  // at the quality, lossless for pictures with transparency
  bool writeAvif = false;  // at the quality
  bool fit = false;
  int fitWidth = 800, fitHeight = 600;
  QString watermarkPath;  // empty: no watermark
  int watermarkX = 0, watermarkY = 0;  // of its lower-left corner, from the image's lower-left corner
  int watermarkOpacity = 100;          // percent
  int jpegQuality = 0;                 // 1 ... 100; 0: the preference (settings::jpegQuality)
  int threads = 0;                     // pictures at once at most; 0: as many as the cores allow
  bool toSrgb = false;                 // convert to sRGB and embed sRGB
  bool strip = false;                  // write no EXIF/XMP/IPTC but the JPEG comment
  ExistingOutputs existing = ExistingOutputs::Refuse;
  // An entry whose outputs all exist and are newer than it is left alone.
  bool skipUpToDate = false;
  // The shard-th (from 1) of shardCount equal shares of the sorted listing.
  int shard = 1, shardCount = 1;
  // Bytes the pictures in flight may hold together; 0: what this process can
  // still have (available memory, the cgroup's limit, ulimit -v).
  uint64_t memoryLimit = 0;
  // The command line's: a file listing the pictures, one a line ("-": the
  // standard input), read into `files` before the run; and a file that gets
  // one JSON line per entry ("-": the standard output).
  QString filesFrom, reportFile;
};

// Why a batch cannot start; the texts are the user's.
enum class FolderProblem { None, NoSource, NoDestination, SameFolder, Missing };
FolderProblem checkBatchFolders(const QString& source, const QString& destination);
QString folderProblemText(FolderProblem problem);

// True when the name's extension, in any letter case, is one of a picture
// kind the editor reads. Entries are converted by their content, whatever
// their name; the name only tells a damaged picture from a file that is not
// one.
bool hasPictureExtension(const QString& name);
// The output path of an entry for an extension: destination/base.extension.
QString batchOutputPath(const QString& destination, const QString& entryName, const QString& extension);

// The size that fits an image into the box with its aspect ratio kept,
// touching the box on at least one side; an equal ratio fills the box.
SizeF fitSize(SizeF image, SizeF box);

// Bytes the batch holds at once for one picture of w x h pixels read from a
// file of fileBytes: the file, the decoded picture (at the reduced size a
// JPEG decodes to for a fit), the fitted copy and the largest encoded output.
uint64_t batchPictureNeed(int width, int height, uint64_t fileBytes, bool jpeg, const BatchSettings& settings);

struct BatchEntry {
  enum class Outcome { Written, Skipped, Failed, Cancelled };
  QString name;         // as the user sees it
  QString source;       // the file's path, as the user sees it
  Outcome outcome = Outcome::Skipped;
  QStringList written;  // output paths
  QString reason;       // for Skipped, Failed and Cancelled
  qint64 ms = 0;        // time spent converting it
};

struct BatchSummary {
  int entries = 0, written = 0, skipped = 0, failed = 0, cancelled = 0;
  bool stopped = false;   // cancelled before the run or during it
  bool declined = false;  // the question about existing outputs was cancelled: nothing ran
  std::vector<BatchEntry> failures;
  std::vector<BatchEntry> problems;  // every skipped, failed or cancelled entry, in order
};

// Called on the thread that runs the batch.
struct BatchHooks {
  // 0 ... N-1 as the entry of that index comes next, N at the end.
  std::function<void(int value, int maximum)> progress;
  std::function<void(int index, int count, const BatchEntry& entry)> entryDone;
  // Every few milliseconds while the next entry is still being converted.
  std::function<void()> waiting;
  // With ExistingOutputs::Ask: called once before anything is written when
  // `pictures` entries have outputs that already exist; answers Replace,
  // Skip, or Ask to call the batch off.
  std::function<ExistingOutputs(int pictures)> existing;
  // On a worker thread as the picture of that index starts converting, the
  // memory it needs granted (thread-safe).
  std::function<void(int index)> started;
  // Set from any thread: no further picture is started; those in progress
  // are finished.
  const std::atomic<bool>* cancel = nullptr;
};

// Runs the conversion over folders that checkBatchFolders accepted. A
// picture that fails is recorded with its reason and the batch goes on.
// Refused, as failures, before anything is written: an entry whose outputs
// would carry the name of an earlier entry's (beach.tiff after beach.jpg),
// an alias that points into the destination folder, an output that is the
// entry's own original, and existing outputs as settings.existing says.
BatchSummary runBatch(const BatchSettings& settings, const BatchHooks& hooks);

// "3 pictures written, 1 entry skipped, 0 pictures failed"
QString batchSummaryLine(const BatchSummary& summary);

}  // namespace vt
