// The command line: `vantelo [FILE]` starts the editor; jobs such as
// `vantelo INPUT --export OUTPUT` run without a window and exit.
#pragma once
#include <QString>
#include <QStringList>
#include <optional>

#include "panels/VTBatchJob.h"

namespace vt {

// `vantelo smartfill INPUT MASK OUTPUT [--radius PERCENT] [--faster] [--seed N] [--threads N]`:
// MASK's dark pixels (grey below 128) are filled from the texture around them.
struct SmartFillCommand {
  QString input, mask, output;
  int radiusPercent = 100;
  bool faster = false;
  std::optional<unsigned> seed;
  int threads = 0;  // 0: every core
  bool coarsePass = true;
  bool lightMatching = true;
  int seeds = 1;
};

struct CommandLine {
  enum class Mode { Editor, Help, Version, Export, Batch, SmartFill, Error };
  Mode mode = Mode::Editor;
  QString file;    // the picture to open, or the job's input
  QString output;  // --export target
  std::optional<int> quality;  // --export --quality: JPEG quality 1-100
  bool allowDamaged = false;  // --export: write what can be read of a damaged picture
  bool toSrgb = false;        // --export --srgb: convert to sRGB and embed sRGB
  bool strip = false;         // --export --strip: write no EXIF/XMP/IPTC but the JPEG comment
  std::optional<bool> lossless;  // --export --lossless / --lossy: WebP, AVIF, HEIC, JPEG XL
  QString error;   // for Mode::Error
  QString screenshot;  // editor: save a picture of the window here, then quit
  BatchSettings batch;  // `vantelo batch ...`
  SmartFillCommand smartfill;  // `vantelo smartfill ...`
};

CommandLine parseCommandLine(const QStringList& args);
QString helpText();

// Runs a job that needs no window; returns the process exit status.
// Messages go to stderr.
// Export writes exactly `output`; without a quality, the user's preference.
// A damaged picture is refused unless allowDamaged.
// toSrgb and strip as the options of that name.
int runExport(const QString& input, const QString& output, std::optional<int> quality = std::nullopt,
              bool allowDamaged = false, bool toSrgb = false, bool strip = false,
              std::optional<bool> lossless = std::nullopt);
int runSmartFill(const SmartFillCommand& command);

}  // namespace vt
