// The batch conversion behind the batch processor window and `vantelo batch`:
// every TIFF and JPEG entry of a source folder is opened into a canvas of its
// own (never the editor's), fitted into a box, watermarked and saved as TIFF
// and/or JPEG into a destination folder under its own base name. Several
// pictures are converted at once; what is reported comes in the order of the
// folder, and the files are those a one-at-a-time run writes.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/Geometry.h"

namespace vt {

struct BatchSettings {
  QString source, destination;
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
  int threads = 0;                     // pictures at once; 0: as many as the cores and memory allow
  bool toSrgb = false;                 // convert to sRGB and embed sRGB
  bool strip = false;                  // write no EXIF/XMP/IPTC but the JPEG comment
};

// Why a batch cannot start; the texts are the user's.
enum class FolderProblem { None, NoSource, NoDestination, SameFolder, Missing };
FolderProblem checkBatchFolders(const QString& source, const QString& destination);
QString folderProblemText(FolderProblem problem);

// Only entries whose extension is exactly "tiff" or "jpg", or the lower-case
// extension of a HEIF, AVIF, WebP or JPEG XL picture, are converted.
bool isBatchPictureName(const QString& name);
// The output path of an entry for an extension: destination/base.extension.
QString batchOutputPath(const QString& destination, const QString& entryName, const QString& extension);

// The size that fits an image into the box with its aspect ratio kept,
// touching the box on at least one side; an equal ratio fills the box.
SizeF fitSize(SizeF image, SizeF box);

struct BatchEntry {
  enum class Outcome { Written, Skipped, Failed };
  QString name;
  Outcome outcome = Outcome::Skipped;
  QStringList written;  // output paths
  QString reason;       // for Failed
};

struct BatchSummary {
  int entries = 0, written = 0, skipped = 0, failed = 0;
  std::vector<BatchEntry> failures;
};

// Called on the thread that runs the batch, in the order of the entries.
struct BatchHooks {
  // 0 ... N-1 as the entry of that index comes next, N at the end.
  std::function<void(int value, int maximum)> progress;
  std::function<void(int index, int count, const BatchEntry& entry)> entryDone;
  // Every few milliseconds while the next entry is still being converted.
  std::function<void()> waiting;
};

// Runs the conversion over folders that checkBatchFolders accepted. A
// picture that fails is recorded with its reason and the batch goes on.
// Refused, as failures, before anything is written: an entry whose outputs
// would carry the name of an earlier entry's (beach.tiff after beach.jpg),
// and an alias that points into the destination folder.
BatchSummary runBatch(const BatchSettings& settings, const BatchHooks& hooks);

// "3 pictures written, 1 entry skipped, 0 pictures failed"
QString batchSummaryLine(const BatchSummary& summary);

}  // namespace vt
