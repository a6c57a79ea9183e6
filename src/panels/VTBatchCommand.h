// `vantelo batch SOURCE DEST [options]`: the batch processor without a window.
#pragma once
#include <QString>
#include <QStringList>

#include "panels/VTBatchJob.h"

namespace vt {

struct BatchCommand {
  BatchSettings settings;
  QString error;  // a usage mistake; empty when the arguments are fine
};

// args are the words after "batch".
BatchCommand parseBatchCommand(const QStringList& args);
QString batchUsage();

// Checks the folders and the watermark, converts the folder through a canvas
// of its own, prints one progress line per entry and a summary on stderr.
// 0 when every picture went through, 1 when any failed or was refused, 2
// when the batch could not start.
int runBatchCommand(const BatchSettings& settings);

// One line of the --report file: {"source", "output", "status", "message", "ms"}.
QByteArray batchReportLine(const BatchEntry& entry);

}  // namespace vt
