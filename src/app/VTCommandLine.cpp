/*
 * Turns the argument list into a CommandLine value and carries out the export and smart fill jobs.
 * parseCommandLine() picks the job from the first argument or from --export and reports bad input
 * as Mode::Error with a text. runExport() and runSmartFill() then work in the same order: install
 * a console Ui, open the input with openForJob(), change the document, write it with
 * saveByExtension() and return an exit status. The installed Ui is shared state they borrow, so
 * each return goes through finish(), which puts the earlier one back.
 */
#include "app/VTCommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "canvas/VTCanvas.h"
#include "document/Document.h"
#include "panels/VTBatchCommand.h"
#include "platform/CommandLineWords.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"
#include "smartfill/VTSmartFill.h"

namespace vt {

QString helpText() {
  return "Usage:\n"
         "  vantelo [FILE]                  start the editor, opening FILE (TIFF, JPEG, PNG, PSD,\n"
         "                                  HEIC/HEIF, AVIF, WebP or JPEG XL)\n"
         "  vantelo INPUT --export OUTPUT [--quality Q] [--lossless | --lossy]\n"
         "                                  save INPUT as exactly OUTPUT without a window; the kind\n"
         "                                  follows OUTPUT's extension: .tiff/.tif, .jpg/.jpeg, .png,\n"
         "                                  .webp, .avif, .heic, .jxl; a JPEG, WebP, AVIF or HEIC at\n"
         "                                  quality Q (1-100; default: the preference, 70); WebP is\n"
         "                                  lossless for pictures with transparency, JPEG XL lossless\n"
         "                                  unless Q is given; --lossless / --lossy decide instead\n"
         "  vantelo INPUT --export OUTPUT --allow-damaged\n"
         "                                  the same for a damaged picture (a photo cut short):\n"
         "                                  save the part that can be read instead of refusing it\n"
         "  vantelo INPUT --export OUTPUT [--srgb] [--strip]\n"
         "                                  the colour profile and EXIF/XMP/IPTC are kept; --srgb\n"
         "                                  converts to sRGB and embeds sRGB (for the web); --strip\n"
         "                                  writes no camera metadata (GPS, names) but our comment\n"
         + batchUsage() +
         "  vantelo smartfill INPUT MASK OUTPUT [--radius PERCENT] [--faster] [--seed N] [--threads N]\n"
         "                  [--no-coarse-pass] [--no-light-matching] [--seeds N]\n"
         "                                  fill the dark pixels of MASK (grey below 128, a picture\n"
         "                                  of INPUT's size) from the texture around them, taken\n"
         "                                  within PERCENT (default 100) of their size; --faster\n"
         "                                  works at half resolution; --threads N uses N threads\n"
         "                                  (default: every core; the result is the same for any N);\n"
         "                                  --no-coarse-pass and --no-light-matching turn off the\n"
         "                                  half-resolution pass that carries lines across and the\n"
         "                                  light matched to the border (to compare); --seeds N\n"
         "                                  (1 to 8, default 1) fills with N seeds at once and keeps\n"
         "                                  the fill that meets the border best\n"
         "                                  OUTPUT's kind as for --export\n"
         "  vantelo --help | --version\n"
         "  vantelo FILE --screenshot PNG   start, save a picture of the window as PNG, quit\n";
}

static CommandLine only(CommandLine::Mode mode) {
  CommandLine cl;
  cl.mode = mode;
  return cl;
}

static CommandLine failure(const QString& why) {
  CommandLine cl = only(CommandLine::Mode::Error);
  cl.error = why;
  return cl;
}

// The kinds a job writes, told by the output's extension.
static bool outputKindKnown(const QString& output) { return VTCanvas::formatNamedBy(output).has_value(); }

static QString unknownKindMessage(const QString& output) {
  return "cannot tell the kind of " + output + ": use .tiff, .tif, .jpg, .jpeg, .png, .webp, .avif, .heic or .jxl";
}

// The jobs work on a document alone, without a window; what goes wrong is
// said as the editor would say it (the console turns alerts into lines).
static bool openForJob(Document& doc, const QString& input, bool allowDamaged) {
  const QString expanded = paths::expandTilde(input);
  const Document::OpenResult opened = doc.open(expanded, allowDamaged);
  const QString name = QFileInfo(expanded).fileName();
  if (!opened.ok) {
    Ui::current().alert(AlertKind::Critical, QString("The picture \u201C%1\u201D could not be opened.").arg(name),
                        QString::fromStdString(opened.error));
    return false;
  }
  doc.setPath(expanded);
  if (opened.damaged)
    Ui::current().alert(AlertKind::Warning, QString("The picture \u201C%1\u201D is damaged; the part that could be read is shown.").arg(name),
                        QString::fromStdString(opened.damage));
  return true;
}

// Returns false after an alert has told why, so the callers add no message of their own. Without a
// quality the user's preference applies, and lossless stays unset unless the kind is JPEG XL: a
// quality of 80 for a .jxl makes it false, while an explicit --lossless with that quality stays
// true.
static bool saveByExtension(Document& doc, const QString& output, std::optional<int> quality = std::nullopt,
                            std::optional<bool> lossless = std::nullopt) {
  const VTCanvas::SaveFormat format = VTCanvas::formatNamedBy(output).value_or(VTCanvas::SaveFormat::Jpeg);
  // JPEG XL is lossless unless a quality is asked for.
  if (!lossless && quality && format == VTCanvas::SaveFormat::Jxl) lossless = false;
  const QString target = VTCanvas::fileNameForKind(output, format);
  // The cast matches the two enums by number, so a format added to or moved in one has to be added
  // or moved in the other.
  const Document::SaveResult saved =
      doc.save(static_cast<Document::Format>(format), target, quality.value_or(settings::jpegQuality()), lossless);
  if (!saved.ok)
    Ui::current().alert(AlertKind::Critical, QString("The image could not be saved as \u201C%1\u201D.").arg(QFileInfo(target).fileName()),
                        saved.error);
  return saved.ok;
}

// Both forms, like the batch's options, are read by parseWords.
namespace {

// Qt's own options (-platform offscreen, -style fusion ...) are Qt's
// business, and so is any other word with one dash: set aside first.
QStringList withoutQtOptions(const QStringList& words) {
  // These options take the next word as their value; a missing entry would leave that value behind
  // to be read as the input file. With this list, -platform offscreen in.png --export out.png
  // comes out as in.png --export out.png.
  static const QStringList withValue = {"-platform", "-style", "-display", "-qwindowgeometry", "-qwindowtitle"};
  QStringList kept;
  for (int i = 0; i < words.size(); ++i) {
    const QString& a = words[i];
    const bool oneDash = a.startsWith('-') && !a.startsWith("--") && a.size() > 1;
    // -h and -v are the program's own short options, so they must survive for parseCommandLine()
    // to see.
    if (oneDash && a != "-h" && a != "-v") {
      if (withValue.contains(a)) ++i;
      continue;
    }
    kept << a;
  }
  return kept;
}

}  // namespace

// Reads the words after smartfill. The numbers are checked one option at a time, and the first bad
// one ends the parsing with a message naming the value; an option left out keeps the default of
// SmartFillCommand.
static CommandLine parseSmartFill(const QStringList& words) {
  CommandLine cl = only(CommandLine::Mode::SmartFill);
  SmartFillCommand& job = cl.smartfill;
  const QCommandLineOption help({"h", "help"}, "shows the usage");
  const QCommandLineOption faster("faster", "works at half resolution");
  const QCommandLineOption radius("radius", "needs a number", "PERCENT");
  const QCommandLineOption seed("seed", "needs a number", "N");
  const QCommandLineOption threads("threads", "needs a number", "N");
  const QCommandLineOption noCoarsePass("no-coarse-pass", "fills at full resolution only");
  const QCommandLineOption noLightMatching("no-light-matching", "leaves the copied light as it is");
  const QCommandLineOption seeds("seeds", "needs a number", "N");
  QCommandLineParser parser;
  const ParsedWords parsed =
      parseWords(parser, {help, faster, radius, seed, threads, noCoarsePass, noLightMatching, seeds}, words,
                 "unknown option for smartfill: ");
  // Help is looked for ahead of the parse error, so a line with --help and a misspelt option shows
  // the usage instead of a complaint.
  if (words.contains("-h") || words.contains("--help")) return only(CommandLine::Mode::Help);
  if (!parsed.error.isEmpty()) return failure(parsed.error);
  job.faster = parser.isSet(faster);
  // Both are on by default and their options switch them off, hence the negation.
  job.coarsePass = !parser.isSet(noCoarsePass);
  job.lightMatching = !parser.isSet(noLightMatching);
  bool ok = true;
  if (parser.isSet(radius)) {
    const QString value = parser.value(radius);
    job.radiusPercent = value.toInt(&ok);
    // toInt() gives 0 with ok false for text that is no number, so ok has to be tested too: 0
    // itself is a legal radius here.
    if (!ok || job.radiusPercent < 0) return failure("--radius needs a whole percentage of 0 or more, not " + value);
  }
  if (parser.isSet(threads)) {
    const QString value = parser.value(threads);
    job.threads = value.toInt(&ok);
    // The 0 that stands for every core is the default only; typed as --threads 0 it is turned
    // down.
    if (!ok || job.threads < 1) return failure("--threads needs a whole number of 1 or more, not " + value);
  }
  if (parser.isSet(seeds)) {
    // Each seed holds a fill's working memory of its own.
    constexpr int kMostSeeds = 8;
    const QString value = parser.value(seeds);
    job.seeds = value.toInt(&ok);
    if (!ok || job.seeds < 1 || job.seeds > kMostSeeds)
      return failure(QString("--seeds needs a whole number from 1 to %1, not ").arg(kMostSeeds) + value);
  }
  if (parser.isSet(seed)) {
    const QString value = parser.value(seed);
    // toUInt() itself fails on negative or too large numbers, so no range test follows. Without
    // the option job.seed stays empty, which differs from a seed of 0.
    job.seed = value.toUInt(&ok);
    if (!ok) return failure("--seed needs a whole number of 0 or more, not " + value);
  }
  const QStringList& files = parsed.positional;
  if (files.size() != 3) return failure("smartfill needs INPUT MASK OUTPUT");
  job.input = files[0];
  job.mask = files[1];
  job.output = files[2];
  // Checked while parsing, so that a long fill is not run only to find that its result cannot be
  // written.
  if (!outputKindKnown(job.output)) return failure(unknownKindMessage(job.output));
  return cl;
}

// args[0] is the program's name. A job word counts only as the first argument; all else goes
// through the shared editor and export options, where the mode stays Editor unless --export is
// set. Values are collected first and the rules on which options go together are checked at the
// end, so --quality may stand before or after --export.
CommandLine parseCommandLine(const QStringList& args) {
  CommandLine cl;
  if (args.size() > 1 && args[1] == "batch") {
    const QStringList words = args.mid(2);
    if (words.contains("-h") || words.contains("--help")) return only(CommandLine::Mode::Help);
    const BatchCommand batch = parseBatchCommand(words);
    if (!batch.error.isEmpty()) return failure(batch.error);
    cl.mode = CommandLine::Mode::Batch;
    cl.batch = batch.settings;
    return cl;
  }
  if (args.size() > 1 && args[1] == "smartfill") return parseSmartFill(args.mid(2));
  const QStringList words = withoutQtOptions(args.mid(1));
  const QCommandLineOption help({"h", "help"}, "shows the usage");
  const QCommandLineOption version({"v", "version"}, "shows the version");
  const QCommandLineOption exportTo("export", "needs an output file", "OUTPUT");
  const QCommandLineOption quality("quality", "needs a number from 1 to 100", "Q");
  const QCommandLineOption allowDamaged("allow-damaged", "saves what can be read of a damaged picture");
  const QCommandLineOption lossless("lossless", "lossless WebP, AVIF, HEIC, JPEG XL");
  const QCommandLineOption lossy("lossy", "lossy WebP, AVIF, HEIC, JPEG XL");
  const QCommandLineOption srgb("srgb", "converts to sRGB");
  const QCommandLineOption strip("strip", "writes no metadata");
  const QCommandLineOption screenshot("screenshot", "needs a file", "PNG");
  QCommandLineParser parser;
  const ParsedWords parsed = parseWords(
      parser, {help, version, exportTo, quality, allowDamaged, lossless, lossy, srgb, strip, screenshot}, words,
      "unknown option ");
  // Help and version answer whatever else the words say.
  for (const QString& a : words) {
    if (a == "-h" || a == "--help") return only(CommandLine::Mode::Help);
    if (a == "-v" || a == "--version") return only(CommandLine::Mode::Version);
  }
  if (!parsed.error.isEmpty()) return failure(parsed.error);
  if (parser.isSet(exportTo)) {
    cl.mode = CommandLine::Mode::Export;
    cl.output = parser.value(exportTo);
  }
  if (parser.isSet(quality)) {
    bool ok = false;
    const QString value = parser.value(quality);
    const int q = value.toInt(&ok);
    if (!ok || q < 1 || q > 100) return failure("--quality needs a number from 1 to 100, not " + value);
    cl.quality = q;
  }
  cl.allowDamaged = parser.isSet(allowDamaged);
  // --lossless and --lossy: the last one given counts.
  for (const QString& a : words)
    if (a == "--lossless" || a == "--lossy") cl.lossless = a == "--lossless";
  cl.toSrgb = parser.isSet(srgb);
  cl.strip = parser.isSet(strip);
  if (parser.isSet(screenshot)) cl.screenshot = parser.value(screenshot);
  if (parsed.positional.size() > 1) return failure("more than one input file: " + parsed.positional[1]);
  if (!parsed.positional.isEmpty()) cl.file = parsed.positional.first();
  // From here on, options that only make sense for an export are refused, not silently ignored,
  // when the line would start the editor.
  if (cl.allowDamaged && cl.mode != CommandLine::Mode::Export) return failure("--allow-damaged goes with --export");
  if (cl.mode == CommandLine::Mode::Export && cl.file.isEmpty())
    return failure("--export needs an input file");
  if (cl.quality && cl.mode != CommandLine::Mode::Export) return failure("--quality goes with --export");
  if (cl.toSrgb && cl.mode != CommandLine::Mode::Export) return failure("--srgb goes with --export");
  if (cl.strip && cl.mode != CommandLine::Mode::Export) return failure("--strip goes with --export");
  // This tests whether lossless was set, not its value: --lossy stores false and is refused
  // without --export just the same.
  if (cl.lossless && cl.mode != CommandLine::Mode::Export) return failure("--lossless and --lossy go with --export");
  return cl;
}

// Returns 0 when the file is written, 1 when opening or saving fails and 2 when the output's
// extension is unknown; that last test comes first, before the input is read.
int runExport(const QString& input, const QString& output, std::optional<int> quality, bool allowDamaged,
              bool toSrgb, bool strip, std::optional<bool> lossless) {
  ConsoleUi console;  // alerts become lines on stderr
  // console lives on this function's stack, so a return that skipped finish() would leave Ui
  // pointing at a dead object.
  Ui* previous = Ui::install(&console);
  auto finish = [&](int status) {
    Ui::install(previous);
    return status;
  };
  if (!outputKindKnown(output)) {
    std::fprintf(stderr, "vantelo: %s\n", qPrintable(unknownKindMessage(output)));
    return finish(2);
  }
  Document doc;
  doc.keepNoHistory();  // nothing to undo, nothing to recover in a one-shot job
  doc.setExportOptions(toSrgb, strip);
  if (!openForJob(doc, input, allowDamaged)) return finish(1);
  // In place, so the save needs no converted copy; a profile that cannot be
  // used changes nothing here and fails the save with its reason.
  if (toSrgb) doc.convertToSrgb();
  if (!saveByExtension(doc, output, quality, lossless)) return finish(1);
  std::fprintf(stderr, "vantelo: wrote %s\n", qPrintable(doc.path()));
  return finish(0);
}

// The mask picture as the canvas's smart fill mask: 255 where the picture
// is dark (grey below 128, a transparent pixel counting as white), 0
// elsewhere. Returns the bounds of the dark pixels, none when there are none.
static std::optional<RectF> maskFromPicture(const Bitmap& picture, uint8_t* mask) {
  // An empty box turned inside out: the first dark pixel replaces all four edges, and right still
  // at -1 afterwards means that none was found.
  int left = picture.width(), top = picture.height(), right = -1, bottom = -1;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const uint8_t* p = picture.pixel(x, y);  // premultiplied A, R, G, B
      const int white = 255 - p[0];            // what shows through over white
      // The colours are premultiplied, so adding the missing alpha to each channel lays the pixel
      // over white; the weights add up to 1000 and keep grey within 0 to 255. Black at alpha 128
      // gives 127 and is dark, black at alpha 127 gives 128 and is not, and a clear pixel gives
      // 255.
      const int grey = ((p[1] + white) * 299 + (p[2] + white) * 587 + (p[3] + white) * 114) / 1000;
      const bool dark = grey < 128;
      mask[size_t(y) * size_t(picture.width()) + size_t(x)] = dark ? 255 : 0;
      if (!dark) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  // Both edges are inclusive, hence the 1: dark columns 3 to 7 make a width of 5.
  return RectF{double(left), double(top), double(right - left + 1), double(bottom - top + 1)};
}

// Returns 0 when the filled picture is written and 1 for a failure. The document is changed only
// after run() has succeeded, so a failed fill does not reach the save.
int runSmartFill(const SmartFillCommand& command) {
  ConsoleUi console;  // alerts become lines on stderr
  Ui* previous = Ui::install(&console);
  auto finish = [&](int status) {
    Ui::install(previous);
    return status;
  };
  auto fail = [&](const QString& why) {
    std::fprintf(stderr, "vantelo: %s\n", qPrintable(why));
    return finish(1);
  };
  Document doc;
  doc.keepNoHistory();  // nothing to undo, nothing to recover in a one-shot job
  if (!openForJob(doc, command.input, false)) return finish(1);
  codecs::DecodeResult maskPicture = codecs::decodeFile(paths::encodeName(paths::expandTilde(command.mask)).toStdString());
  if (!maskPicture.ok())
    return fail("cannot read the mask " + command.mask + ": " + QString::fromStdString(maskPicture.error));
  const Bitmap& picture = *doc.bitmap();
  // maskFromPicture() writes one byte per mask pixel into a buffer sized by the picture, so this
  // test is also what keeps it within that buffer.
  if (maskPicture.bitmap->width() != picture.width() || maskPicture.bitmap->height() != picture.height())
    return fail(QString("the mask is %1 x %2 pixels but the picture is %3 x %4: they must be the same size")
                    .arg(maskPicture.bitmap->width()).arg(maskPicture.bitmap->height())
                    .arg(picture.width()).arg(picture.height()));
  // nothrow gives null instead of an exception, which lets a lack of memory end in a message. The
  // factors are widened before multiplying, since width times height can exceed an int.
  std::unique_ptr<uint8_t[]> fillMask(new (std::nothrow) uint8_t[size_t(picture.width()) * size_t(picture.height())]);
  if (!fillMask) return fail("there is not enough memory for the mask");
  const std::optional<RectF> bounds = maskFromPicture(*maskPicture.bitmap, fillMask.get());
  maskPicture.bitmap.reset();  // its byte mask is all the fill needs: no second picture held while it runs
  if (!bounds) return fail("the mask marks nothing to fill: no pixel of it is darker than grey 128");

  // Filled by position: the order has to follow the members of SmartFillSettings.
  const SmartFillSettings settings{command.radiusPercent, command.faster, command.seed,
                                   command.threads, command.coarsePass, command.lightMatching, command.seeds};
  // The job is handed a view of the picture and a bare pointer to the mask; both owners are
  // declared earlier and so outlive it.
  const auto job = SmartFillJob::prepare(picture.view(), fillMask.get(), *bounds, settings);
  if (!job) return fail("there is not enough memory for the smart fill");
  int shown = -1;
  const SynthesisResult result = job->run([&shown](double progress) {
    // Cuts to whole percents and prints each at most once: 0.374 gives 37, and later calls print
    // nothing until 38 or more is reached. shown starts at -1 so that 0 % is printed too.
    const int percent = static_cast<int>(progress * 100.0);
    if (percent <= shown) return;
    shown = percent;
    std::fprintf(stderr, "vantelo: smart fill %d%%\n", percent);
  });
  if (result == SynthesisResult::NoSource)
    return fail("nothing to fill from: every pixel within the radius is marked too; use a larger --radius");
  if (result == SynthesisResult::OutOfMemory)
    return fail("there is not enough memory for the smart fill; try a smaller --radius or --faster");
  // The view is asked for inside the callback, so it belongs to the bitmap the document holds
  // while the edit is under way.
  doc.edit(doc.bounds(), "Smart Fill", [&] { job->apply(doc.bitmap()->view()); });
  if (!saveByExtension(doc, command.output)) return finish(1);
  std::fprintf(stderr, "vantelo: wrote %s\n", qPrintable(doc.path()));
  return finish(0);
}

}  // namespace vt
