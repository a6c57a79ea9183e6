// Undo snapshots of a 6000 x 4000 photo: writing the whole pair (copy, JPEG,
// alpha file) against cjpeg at the same quality on the same pixels,
// restoring it against djpeg of the same JPEG, and how soon a brush press
// made during such a write paints.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/BenchSupport.h"
#include "undo/SnapshotStore.h"
#include "undo/StrokeDuringSnapshot.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kReps = 7;

// The colour samples as a binary PPM, the peer's input.
bool writePpm(const vt::Bitmap& bitmap, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fprintf(out, "P6\n%d %d\n255\n", bitmap.width(), bitmap.height());
  std::string row(static_cast<size_t>(bitmap.width()) * 3, '\0');
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* p = bitmap.row(y);
    for (int x = 0; x < bitmap.width(); ++x)
      for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = static_cast<char>(p[4 * x + 1 + c]);
    std::fwrite(row.data(), 1, row.size(), out);
  }
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vt::bench;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  reportStrokeDuringSnapshot();
  if (!haveProgram("cjpeg") || !haveProgram("djpeg")) {
    info("snapshot_write", "cjpeg/djpeg not installed; skipped");
    return 0;
  }
  auto photo = makePhotoLike(kWidth, kHeight);
  const std::string scratch = scratchDir();
  const std::string ppm = scratch + "/snapshot_photo.ppm";
  if (!writePpm(*photo, ppm)) {
    info("snapshot_write", "cannot write " + ppm);
    return 1;
  }
  QTemporaryDir folder(QString::fromStdString(scratch + "/undo-XXXXXX"));
  vt::SnapshotStore store(folder.path().toStdString());

  double firstMs = nowMs();
  store.takeSnapshot(*photo);
  const double requestMs = nowMs() - firstMs;
  store.waitForWriter();
  firstMs = nowMs() - firstMs;

  const std::string peerJpeg = scratch + "/snapshot_cjpeg.jpg";
  const Pair write = timeAlternating(
      kReps,
      [&] {
        store.takeSnapshot(*photo);
        store.waitForWriter();
      },
      [&] { runCommand("cjpeg -quality 70 -outfile '" + peerJpeg + "' '" + ppm + "'"); });
  report("snapshot_write", write.oursMs, "cjpeg", write.peerMs);

  double copyMs = nowMs();
  store.takeSnapshot(*photo);
  copyMs = nowMs() - copyMs;
  store.waitForWriter();
  info("snapshot_write", "first snapshot " + std::to_string(firstMs) + " ms (request " +
                             std::to_string(requestMs) + " ms); later requests block the caller " +
                             std::to_string(copyMs) + " ms");

  const int newest = store.undoIndex();
  // Snapshots are lossless tiles now; the peer decodes the JPEG cjpeg made
  // of the same picture above.
  const std::string jpeg = peerJpeg;
  const std::string peerPpm = scratch + "/snapshot_djpeg.ppm";
  const Pair restore = timeAlternating(
      kReps, [&] { store.restoreSnapshot(newest); },
      [&] { runCommand("djpeg -outfile '" + peerPpm + "' '" + jpeg + "'"); });
  report("snapshot_restore", restore.oursMs, "djpeg", restore.peerMs);
  return 0;
}
