/*
 * Turns the words after "batch" into BatchSettings and runs the batch from a terminal.
 * parseBatchCommand checks the form and range of the options and stops at the first mistake,
 * leaving its text in BatchCommand::error; the settings are meant for runBatchCommand only when
 * that is empty. runBatchCommand then checks what needs the disk (list, folders, watermark,
 * report) and refuses with status 2 before any picture is converted. While runBatch works, its
 * entryDone hook sends each finished entry to stderr and to the report. Progress and messages keep
 * to stderr, which leaves standard output free for a report sent to "-".
 */
#include "panels/VTBatchCommand.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

#include "platform/CommandLineWords.h"
#include "platform/Paths.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"

namespace vt {

// Written by hand, apart from the option table in parseBatchCommand: a change to an option, its
// range or its default has to be made in both.
QString batchUsage() {
  return "  vantelo batch SOURCE DEST [--fit WxH] [--watermark FILE --at X,Y --opacity PERCENT]\n"
         "                [--tiff] [--jpeg] [--webp] [--avif] [--quality Q] [--srgb] [--strip]\n"
         "                [--overwrite] [--skip-existing]\n"
         "                [--shard K/N] [--report FILE]\n"
         "  vantelo batch --files-from LIST DEST [options]\n"
         "                                  convert every picture of SOURCE (or each file LIST names,\n"
         "                                  one a line; - reads standard input) into DEST:\n"
         "                                  fitted into W x H, watermarked (FILE, or a name in the\n"
         "                                  watermark folder; X,Y from the lower-left corner), saved\n"
         "                                  as TIFF, JPEG, WebP and/or AVIF (JPEG when none is given),\n"
         "                                  JPEG, WebP and AVIF at quality Q from 1 to 100 (the\n"
         "                                  preference when not given; WebP lossless for pictures\n"
         "                                  with transparency);\n"
         "                                  --srgb and --strip as for --export.\n"
         "                                  A file already in DEST is replaced only with --overwrite;\n"
         "                                  --skip-existing leaves outputs newer than their picture;\n"
         "                                  --shard K/N converts the K-th of N equal shares of the\n"
         "                                  sorted list; --report writes one JSON line per entry\n";
}

namespace {

// Reads two whole numbers: "1600x1200" split at "x" gives 1600 and 1200, while "1600" or "1x2x3"
// is refused. Nine digits at most keep each number within an int. A minus sign passes, so callers
// check the range themselves; on false, *a and *b are untouched.
bool parsePair(const QString& text, const QString& separator, int* a, int* b) {
  static const QRegularExpression number("^-?\\d{1,9}$");
  const QStringList parts = text.split(separator);
  if (parts.size() != 2 || !number.match(parts[0]).hasMatch() || !number.match(parts[1]).hasMatch()) return false;
  *a = parts[0].toInt();
  *b = parts[1].toInt();
  return true;
}

// The watermark as given, or else by name in the watermark folder.
QString findWatermark(const QString& file) {
  if (QFileInfo(file).isFile()) return file;
  const QString inFolder = paths::watermarksFolder() + "/" + file;
  // Only a plain file name is looked up here, so a path with folders in it cannot lead out of the
  // watermark folder. A file found in neither place is returned as typed, and runBatchCommand's
  // message then names what the user wrote.
  if (paths::isPlainFileName(file) && QFileInfo(inFolder).isFile()) return inFolder;
  return file;
}

void printEntry(int index, int count, const BatchEntry& entry) {
  QString outcome;
  switch (entry.outcome) {
    case BatchEntry::Outcome::Written: {
      QStringList names;
      for (const QString& path : entry.written) names << QFileInfo(path).fileName();
      // An entry can count as written without an output file when the settings ask for no format;
      // parseBatchCommand itself turns on at least one.
      outcome = names.isEmpty() ? "converted" : "wrote " + names.join(", ");
      break;
    }
    case BatchEntry::Outcome::Skipped: outcome = "skipped: " + entry.reason; break;
    case BatchEntry::Outcome::Failed: outcome = "failed: " + entry.reason; break;
    case BatchEntry::Outcome::Cancelled: outcome = "cancelled"; break;
  }
  // index counts from 0, the line from 1: the first of 12 entries shows [1/12].
  std::fprintf(stderr, "[%d/%d] %s: %s\n", index + 1, count, qPrintable(entry.name), qPrintable(outcome));
}

}  // namespace

BatchCommand parseBatchCommand(const QStringList& args) {
  BatchCommand cmd;
  BatchSettings& s = cmd.settings;
  // Returns a copy of cmd as filled so far, so the settings beside an error are incomplete.
  auto fail = [&](const QString& error) {
    cmd.error = error;
    return cmd;
  };
  const QCommandLineOption tiff("tiff", "saves TIFF");
  const QCommandLineOption jpeg("jpeg", "saves JPEG");
  const QCommandLineOption webp("webp", "saves WebP");
  const QCommandLineOption avif("avif", "saves AVIF");
  const QCommandLineOption srgb("srgb", "converts to sRGB");
  const QCommandLineOption strip("strip", "writes no metadata");
  // The descriptions of options that take a value are worded to follow the option's name: a bad
  // --fit reads "--fit needs a size WIDTHxHEIGHT, such as 1600x1200".
  const QCommandLineOption fit("fit", "needs a size WIDTHxHEIGHT, such as 1600x1200", "WxH");
  const QCommandLineOption watermark("watermark", "needs a picture file", "FILE");
  const QCommandLineOption at("at", "needs a position X,Y, such as 20,20", "X,Y");
  const QCommandLineOption opacity("opacity", "needs a percentage from 0 to 100", "PERCENT");
  const QCommandLineOption overwrite("overwrite", "replaces files already in DEST");
  const QCommandLineOption skipExisting("skip-existing", "leaves outputs newer than their picture");
  const QCommandLineOption filesFrom("files-from", "needs a file listing the pictures, or - for standard input", "LIST");
  const QCommandLineOption report("report", "needs a file for the report, or - for standard output", "FILE");
  const QCommandLineOption shard("shard", "needs K/N with 1 <= K <= N, such as 2/4", "K/N");
  const QCommandLineOption quality("quality", "needs a JPEG quality from 1 to 100", "Q");
  QCommandLineParser parser;
  const ParsedWords parsed = parseWords(parser,
                                        {tiff, jpeg, webp, avif, srgb, strip, fit, watermark, at, opacity, overwrite,
                                         skipExisting, filesFrom, report, shard, quality},
                                        args, "unknown option ");
  if (!parsed.error.isEmpty()) return fail(parsed.error);
  // The description of an option is also the message for a value it cannot take.
  auto badValue = [&](const QCommandLineOption& option) { return fail("--" + option.names().first() + " " + option.description()); };
  if (parser.isSet(fit)) {
    // parsePair has to run first, as it fills the two sides that the range checks read. A zero or
    // negative side is refused here because parsePair lets it through.
    if (!parsePair(parser.value(fit), "x", &s.fitWidth, &s.fitHeight) || s.fitWidth < 1 || s.fitHeight < 1 ||
        s.fitWidth > kMaxImageSide || s.fitHeight > kMaxImageSide)
      return badValue(fit);
    s.fit = true;
  }
  if (parser.isSet(watermark)) s.watermarkPath = findWatermark(parser.value(watermark));
  // No range check: a negative X or Y is accepted.
  if (parser.isSet(at) && !parsePair(parser.value(at), ",", &s.watermarkX, &s.watermarkY)) return badValue(at);
  if (parser.isSet(opacity)) {
    bool ok = false;
    s.watermarkOpacity = parser.value(opacity).toInt(&ok);
    if (!ok || s.watermarkOpacity < 0 || s.watermarkOpacity > 100) return badValue(opacity);
  }
  // planBatch relies on 1 <= K <= N for its bounds. With 10 entries and N = 3, the shards take
  // entries 0-2, 3-5 and 6-9, so together they cover the list once.
  if (parser.isSet(shard) && (!parsePair(parser.value(shard), "/", &s.shard, &s.shardCount) || s.shardCount < 1 ||
                              s.shard < 1 || s.shard > s.shardCount))
    return badValue(shard);
  if (parser.isSet(quality)) {
    static const QRegularExpression number("^\\d{1,3}$");
    const QString value = parser.value(quality);
    // Text that is not one to three digits becomes 0, which the range check below refuses; "+80"
    // fails this way. Without the option the field keeps its default, and runBatch replaces a
    // value of 0 or less with the preference.
    s.jpegQuality = number.match(value).hasMatch() ? value.toInt() : 0;
    if (s.jpegQuality < 1 || s.jpegQuality > 100) return badValue(quality);
  }
  if (parser.isSet(overwrite)) s.existing = ExistingOutputs::Replace;
  // May be combined with --overwrite: entries whose outputs are all newer than their picture are
  // skipped first, and only the remaining ones are written over.
  s.skipUpToDate = parser.isSet(skipExisting);
  // An option that was not given has an empty value, so empty means no list here and no report
  // below.
  s.filesFrom = parser.value(filesFrom);
  s.reportFile = parser.value(report);
  s.toSrgb = parser.isSet(srgb);
  s.strip = parser.isSet(strip);
  s.writeWebp = parser.isSet(webp);
  s.writeAvif = parser.isSet(avif);
  // Tested on the path, after --watermark has been read, since a position or opacity has no effect
  // without a picture to draw.
  if ((parser.isSet(at) || parser.isSet(opacity)) && s.watermarkPath.isEmpty())
    return fail("--at and --opacity need --watermark");
  const QStringList& folders = parsed.positional;
  if (!s.filesFrom.isEmpty()) {
    // The list stands in for SOURCE.
    if (folders.size() != 1) return fail("--files-from needs the destination folder alone: vantelo batch --files-from LIST DEST");
    s.destination = folders[0];
  } else {
    // Only a surplus folder is a mistake here. A missing one becomes an empty string through
    // value(), and runBatchCommand reports it with the text of checkBatchFolders' answer.
    if (folders.size() > 2) return fail("more than a source and a destination folder: " + folders[2]);
    s.source = folders.value(0);
    s.destination = folders.value(1);
  }
  s.writeTiff = parser.isSet(tiff);
  // JPEG is the fallback, so this line must follow those that read the other three formats: --tiff
  // alone saves TIFF only, --tiff --jpeg saves both, and no format option saves JPEG.
  s.writeJpeg = parser.isSet(jpeg) || !(s.writeTiff || s.writeWebp || s.writeAvif);
  return cmd;
}

namespace {

// The lines of the list file, as the file system has the names.
bool readFileList(const QString& list, std::vector<QByteArray>* files, QString* error) {
  QFile file;
  const bool opened = list == "-" ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(list), file.open(QIODevice::ReadOnly));
  if (!opened) {
    *error = QString("the list %1 cannot be read: %2").arg(list, file.errorString());
    return false;
  }
  // Names stay raw bytes, so one that is not UTF-8 still finds its file. Dropping a final CR
  // accepts lists with CRLF line ends, and skipping empty pieces covers blank lines and the
  // newline that ends the file. A list without names is not an error here.
  for (QByteArray line : file.readAll().split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (!line.isEmpty()) files->push_back(line);
  }
  return true;
}

// Quotes and escapes text for JSON, working through its UTF-8 bytes.
QByteArray jsonString(const QString& text) {
  QByteArray out = "\"";
  for (const char c : text.toUtf8()) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          out += QString("\\u%1").arg(int(c), 4, 16, QChar('0')).toUtf8();
        else
          out += c;
    }
  }
  return out + "\"";
}

// These words are part of the report's format, so programs that read it depend on them. The return
// after the switch only serves a value outside the enum.
const char* statusWord(BatchEntry::Outcome outcome) {
  switch (outcome) {
    case BatchEntry::Outcome::Written: return "written";
    case BatchEntry::Outcome::Skipped: return "skipped";
    case BatchEntry::Outcome::Failed: return "failed";
    case BatchEntry::Outcome::Cancelled: return "cancelled";
  }
  return "failed";
}

// Entries written to the report as they come, each line flushed, so that a
// run cut short leaves the lines of what it did.
class ReportFile {
 public:
  bool open(const QString& path, QString* error) {
    // No path means no report: the file stays closed, and add then does nothing.
    if (path.isEmpty()) return true;
    const bool opened = path == "-" ? mFile.open(stdout, QIODevice::WriteOnly)
                                    : (mFile.setFileName(path), mFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (!opened) *error = QString("the report %1 cannot be written: %2").arg(path, mFile.errorString());
    return opened;
  }
  void add(const BatchEntry& entry) {
    if (!mFile.isOpen()) return;
    mFile.write(batchReportLine(entry));
    mFile.flush();
  }

 private:
  QFile mFile;
};

}  // namespace

// A failed entry can still list outputs: when TIFF is saved and JPEG then fails, convertPicture
// returns with the TIFF already in written, and the line shows it beside "failed" and the reason.
QByteArray batchReportLine(const BatchEntry& entry) {
  QByteArray outputs = "[";
  // outputs starts as "[", so a size above 1 means a path is already there and a comma is due.
  for (const QString& path : entry.written) outputs += (outputs.size() > 1 ? "," : "") + jsonString(path);
  outputs += "]";
  return "{\"source\":" + jsonString(entry.source) + ",\"output\":" + outputs + ",\"status\":\"" +
         statusWord(entry.outcome) + "\",\"message\":" + jsonString(entry.reason) + ",\"ms\":" +
         QByteArray::number(entry.ms) + "}\n";
}

int runBatchCommand(const BatchSettings& given) {
  ConsoleUi console;
  Ui* previous = Ui::install(&console);
  // Every return below goes through finish, directly or by way of refuse; one that did not would
  // leave the Ui pointing at the local console after it is gone.
  auto finish = [&](int status) {
    Ui::install(previous);
    return status;
  };
  auto refuse = [&](const QString& why) {
    std::fprintf(stderr, "vantelo: %s\n", qPrintable(why));
    return finish(2);
  };
  // A copy, because the names read from the list are added to it.
  BatchSettings settings = given;
  QString error;
  if (!settings.filesFrom.isEmpty()) {
    if (!readFileList(settings.filesFrom, &settings.files, &error)) return refuse(error);
    // With a list there is no source folder to compare, so only the destination is checked here.
    // Whether a listed picture is itself one of the outputs is found per entry in
    // checkAgainstDestination.
    if (!QFileInfo(settings.destination).isDir())
      return refuse(folderProblemText(settings.destination.isEmpty() ? FolderProblem::NoDestination : FolderProblem::Missing));
  } else {
    const FolderProblem problem = checkBatchFolders(settings.source, settings.destination);
    if (problem != FolderProblem::None) return refuse(folderProblemText(problem));
  }
  if (!settings.watermarkPath.isEmpty()) {
    // Decoded only to see that it can be read, since runBatch loads it again by itself and would
    // convert without a watermark if that failed.
    const auto mark = codecs::decodeFile(paths::encodeName(settings.watermarkPath).toStdString());
    if (!mark.ok())
      return refuse(QString("the watermark %1 cannot be read: %2").arg(settings.watermarkPath, QString::fromStdString(mark.error)));
  }
  // Opened after the other checks because opening truncates: a batch refused above leaves an
  // earlier report as it was.
  ReportFile report;
  if (!report.open(settings.reportFile, &error)) return refuse(error);
  BatchHooks hooks;
  // runBatch calls this on the calling thread and in the listing's order, whichever worker
  // finishes first, so the console and the report need no lock.
  hooks.entryDone = [&](int index, int count, const BatchEntry& entry) {
    printEntry(index, count, entry);
    report.add(entry);
  };
  const BatchSummary summary = runBatch(settings, hooks);
  std::fprintf(stderr, "vantelo: %s\n", qPrintable(batchSummaryLine(summary)));
  for (const BatchEntry& failure : summary.failures)
    std::fprintf(stderr, "  %s: %s\n", qPrintable(failure.name), qPrintable(failure.reason));
  // Skipped entries do not count as failures: a run that skips everything still returns 0.
  return finish(summary.failed > 0 ? 1 : 0);
}

}  // namespace vt
