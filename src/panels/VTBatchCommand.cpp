#include "panels/VTBatchCommand.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

#include "platform/Paths.h"
#include "platform/Ui.h"
#include "platform/codecs/Codecs.h"

namespace vt {

QString batchUsage() {
  return "  vantelo batch SOURCE DEST [--fit WxH] [--watermark FILE --at X,Y --opacity PERCENT]\n"
         "                [--tiff] [--jpeg] [--webp] [--avif] [--quality Q] [--srgb] [--strip]\n"
         "                                  convert every .tiff and .jpg picture (and .heic, .avif,\n"
         "                                  .webp, .jxl) of SOURCE into DEST: fitted into W x H,\n"
         "                                  watermarked (FILE, or a name in the watermark folder; X,Y\n"
         "                                  from the lower-left corner), saved as TIFF, JPEG, WebP\n"
         "                                  and/or AVIF (JPEG when none is given), JPEG, WebP and AVIF\n"
         "                                  at quality Q from 1 to 100 (the preference when not given);\n"
         "                                  --srgb and --strip as for --export\n";
}

namespace {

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
  if (paths::isPlainFileName(file) && QFileInfo(inFolder).isFile()) return inFolder;
  return file;
}

void printEntry(int index, int count, const BatchEntry& entry) {
  QString outcome;
  switch (entry.outcome) {
    case BatchEntry::Outcome::Written: {
      QStringList names;
      for (const QString& path : entry.written) names << QFileInfo(path).fileName();
      outcome = names.isEmpty() ? "converted" : "wrote " + names.join(", ");
      break;
    }
    case BatchEntry::Outcome::Skipped: outcome = "skipped (not a .tiff or .jpg picture)"; break;
    case BatchEntry::Outcome::Failed: outcome = "failed: " + entry.reason; break;
  }
  std::fprintf(stderr, "[%d/%d] %s: %s\n", index + 1, count, qPrintable(entry.name), qPrintable(outcome));
}

}  // namespace

BatchCommand parseBatchCommand(const QStringList& args) {
  BatchCommand cmd;
  BatchSettings& s = cmd.settings;
  bool tiff = false, jpeg = false, placed = false;
  QStringList folders;
  auto fail = [&](const QString& error) {
    cmd.error = error;
    return cmd;
  };
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--tiff") {
      tiff = true;
    } else if (a == "--srgb") {
      s.toSrgb = true;
    } else if (a == "--strip") {
      s.strip = true;
    } else if (a == "--jpeg") {
      jpeg = true;
    } else if (a == "--webp") {
      s.writeWebp = true;
    } else if (a == "--avif") {
      s.writeAvif = true;
    } else if (a == "--fit") {
      if (!hasValue || !parsePair(args[++i], "x", &s.fitWidth, &s.fitHeight) || s.fitWidth < 1 || s.fitHeight < 1 ||
          s.fitWidth > kMaxImageSide || s.fitHeight > kMaxImageSide)
        return fail("--fit needs a size WIDTHxHEIGHT, such as 1600x1200");
      s.fit = true;
    } else if (a == "--watermark") {
      if (!hasValue) return fail("--watermark needs a picture file");
      s.watermarkPath = findWatermark(args[++i]);
    } else if (a == "--at") {
      if (!hasValue || !parsePair(args[++i], ",", &s.watermarkX, &s.watermarkY))
        return fail("--at needs a position X,Y, such as 20,20");
      placed = true;
    } else if (a == "--opacity") {
      bool ok = false;
      s.watermarkOpacity = hasValue ? args[++i].toInt(&ok) : 0;
      if (!ok || s.watermarkOpacity < 0 || s.watermarkOpacity > 100)
        return fail("--opacity needs a percentage from 0 to 100");
      placed = true;
    } else if (a == "--quality") {
      static const QRegularExpression number("^\\d{1,3}$");
      const QString value = hasValue ? args[++i] : QString();
      s.jpegQuality = number.match(value).hasMatch() ? value.toInt() : 0;
      if (s.jpegQuality < 1 || s.jpegQuality > 100) return fail("--quality needs a JPEG quality from 1 to 100");
    } else if (a.startsWith("--")) {
      return fail("unknown option " + a);
    } else {
      folders << a;
    }
  }
  if (folders.size() > 2) return fail("more than a source and a destination folder: " + folders[2]);
  if (placed && s.watermarkPath.isEmpty()) return fail("--at and --opacity need --watermark");
  s.source = folders.value(0);
  s.destination = folders.value(1);
  s.writeTiff = tiff;
  s.writeJpeg = jpeg || !(tiff || s.writeWebp || s.writeAvif);
  return cmd;
}

int runBatchCommand(const BatchSettings& settings) {
  ConsoleUi console;
  Ui* previous = Ui::install(&console);
  auto finish = [&](int status) {
    Ui::install(previous);
    return status;
  };
  const FolderProblem problem = checkBatchFolders(settings.source, settings.destination);
  if (problem != FolderProblem::None) {
    std::fprintf(stderr, "vantelo: %s\n", qPrintable(folderProblemText(problem)));
    return finish(2);
  }
  if (!settings.watermarkPath.isEmpty()) {
    const auto mark = codecs::decodeFile(QFile::encodeName(settings.watermarkPath).toStdString());
    if (!mark.ok()) {
      std::fprintf(stderr, "vantelo: the watermark %s cannot be read: %s\n", qPrintable(settings.watermarkPath),
                   mark.error.c_str());
      return finish(2);
    }
  }
  BatchHooks hooks;
  hooks.entryDone = printEntry;
  const BatchSummary summary = runBatch(settings, hooks);
  std::fprintf(stderr, "vantelo: %s\n", qPrintable(batchSummaryLine(summary)));
  for (const BatchEntry& failure : summary.failures)
    std::fprintf(stderr, "  %s: %s\n", qPrintable(failure.name), qPrintable(failure.reason));
  return finish(summary.failed > 0 ? 1 : 0);
}

}  // namespace vt
