// Undo snapshots of a 6000 x 4000 photo: the snapshot after a 200 px brush
// stroke, a whole-picture change written against cjpeg at the old snapshot
// quality on the same pixels, its restore against djpeg of that JPEG, the
// undo folder after 20 strokes against 20 whole copies, and how soon a
// brush press made during a write paints. Every restore is checked byte for
// byte against the picture it came from.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/BenchSupport.h"
#include "undo/SnapshotStore.h"
#include "undo/StrokeDuringSnapshot.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kReps = 7;
constexpr int kStrokes = 20;

// The colour samples as a binary PPM, the peer's input.
bool writePpm(const vt::Bitmap& bitmap, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fprintf(out, "P6\n%d %d\n255\n", bitmap.width(), bitmap.height());
  std::string row(static_cast<size_t>(bitmap.width()) * 3, '\0');
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* p = bitmap.row(y);
    // Byte 0 of each four-byte pixel is alpha, which PPM has no place for; the three colour bytes
    // after it are copied in order.
    for (int x = 0; x < bitmap.width(); ++x)
      for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = static_cast<char>(p[4 * x + 1 + c]);
    std::fwrite(row.data(), 1, row.size(), out);
  }
  // Closing flushes what stdio still buffers, so a failure at that point also returns false.
  return std::fclose(out) == 0;
}

// A 200 px stroke of a round 20 px brush, as the brush tool paints it.
void paintStroke(vt::Bitmap& bitmap, int x0, int y, uint8_t shade) {
  constexpr int kRadius = 10, kLength = 200;
  for (int yy = y - kRadius; yy <= y + kRadius; ++yy)
    for (int x = x0 - kRadius; x <= x0 + kLength + kRadius; ++x) {
      const int dx = x < x0 ? x0 - x : x > x0 + kLength ? x - x0 - kLength : 0, dy = yy - y;
      if (dx * dx + dy * dy > kRadius * kRadius) continue;
      uint8_t* p = bitmap.pixel(x, yy);
      p[0] = 255, p[1] = shade, p[2] = 0, p[3] = uint8_t(255 - shade);
    }
}

bool samePixels(const vt::Bitmap& a, const vt::Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(4 * a.width())) != 0) return false;
  return true;
}

bool restoresTo(vt::SnapshotStore& store, int index, const vt::Bitmap& want) {
  vt::SnapshotStore::Restore r = store.restoreSnapshot(index);
  return r.ok() && samePixels(*r.bitmap, want);
}

std::string yesNo(bool b) { return b ? "yes" : "no"; }

double folderMb(const QString& folder) {
  qint64 bytes = 0;
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) bytes += f.size();
  return double(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vt::bench;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  reportStrokeDuringSnapshot();
  auto photo = makePhotoLike(kWidth, kHeight, 1);
  auto other = makePhotoLike(kWidth, kHeight, 2);
  const std::string scratch = scratchDir();
  QTemporaryDir folder(QString::fromStdString(scratch + "/undo-XXXXXX"));
  vt::SnapshotStore store(folder.path().toStdString());

  // The snapshot after a stroke: its tiles, compared, copied, compressed,
  // written and flushed.
  double firstMs = nowMs();
  store.takeSnapshot(*photo);
  store.waitForWriter();
  firstMs = nowMs() - firstMs;
  auto live = photo->clone();
  std::vector<double> strokeMs;
  for (int i = 0; i < kReps; ++i) {
    paintStroke(*live, 700 + 300 * i, 500 + 400 * i, uint8_t(40 * i));
    const double t0 = nowMs();
    store.takeSnapshot(*live);
    store.waitForWriter();
    strokeMs.push_back(nowMs() - t0);
  }
  report("snapshot_stroke", median(strokeMs));
  info("snapshot_stroke", "bytes_exact=" + yesNo(restoresTo(store, store.undoIndex(), *live) &&
                                                 restoresTo(store, 0, *photo)) +
                              "; first snapshot (every tile) " + std::to_string(int(firstMs)) + " ms");

  // The folder after 20 strokes on a fresh history, against 20 whole copies
  // of the picture as the first snapshot stores it.
  store.reset();
  store.takeSnapshot(*photo);
  store.waitForWriter();
  const double firstMb = folderMb(folder.path());
  live = photo->clone();
  for (int i = 0; i < kStrokes; ++i) {
    paintStroke(*live, 300 + 250 * i, 300 + 170 * i, uint8_t(11 * i));
    store.takeSnapshot(*live);
  }
  store.waitForWriter();
  const double usedMb = folderMb(folder.path());
  const double rawMb = double(kWidth) * kHeight * 4 / (1024.0 * 1024.0);
  // Against 20 whole copies of the picture's pixels; against 20 copies of
  // the first snapshot (every tile, compressed) the first one alone is 1/20.
  std::printf("BENCH undo_folder_mb ours_mb=%.2f peer=20_full_copies peer_mb=%.2f ratio=%.4f\n", usedMb,
              kStrokes * rawMb, usedMb / (kStrokes * rawMb));
  bool exact = restoresTo(store, store.undoIndex(), *live);
  for (int i = 0; i < kStrokes; ++i) exact = exact && store.undo().ok();
  exact = exact && restoresTo(store, 0, *photo);
  info("undo_folder_mb", "bytes_exact=" + yesNo(exact) + "; first snapshot " + std::to_string(firstMb) +
                             " MB, the 20 strokes " + std::to_string(usedMb - firstMb) +
                             " MB; against 20 copies of the first snapshot " +
                             std::to_string(usedMb / (kStrokes * firstMb)));

  if (!haveProgram("cjpeg") || !haveProgram("djpeg")) {
    info("snapshot_write", "cjpeg/djpeg not installed; skipped");
    return 0;
  }
  const std::string ppm = scratch + "/snapshot_photo.ppm";
  if (!writePpm(*photo, ppm)) {
    info("snapshot_write", "cannot write " + ppm);
    return 1;
  }
  // A whole-picture change every time: the two photos take turns.
  store.reset();
  store.takeSnapshot(*photo);
  store.waitForWriter();
  int turn = 0;
  const std::string peerJpeg = scratch + "/snapshot_cjpeg.jpg";
  const Pair write = timeAlternating(
      kReps,
      [&] {
        store.takeSnapshot(++turn % 2 ? *other : *photo);
        store.waitForWriter();
      },
      [&] { runCommand("cjpeg -quality 70 -outfile '" + peerJpeg + "' '" + ppm + "'"); });
  report("snapshot_write", write.oursMs, "cjpeg", write.peerMs);
  const int newest = store.undoIndex();
  const vt::Bitmap& newestPicture = turn % 2 ? *other : *photo;
  const vt::Bitmap& beforePicture = turn % 2 ? *photo : *other;
  double requestMs = nowMs();
  store.takeSnapshot(turn % 2 ? *photo : *other);
  requestMs = nowMs() - requestMs;
  store.waitForWriter();
  info("snapshot_write", "bytes_exact=" + yesNo(restoresTo(store, newest + 1, turn % 2 ? *photo : *other) &&
                                                restoresTo(store, newest, newestPicture)) +
                             "; the request itself blocks the caller " + std::to_string(requestMs) +
                             " ms, the rest is the writer's (compressed, written and flushed to the disk)");
  store.undo();

  // Each restore reads every tile: the two snapshots differ everywhere.
  int restores = 0;
  bool restoredExact = true;
  const std::string peerPpm = scratch + "/snapshot_djpeg.ppm";
  const Pair restore = timeAlternating(
      kReps,
      [&] {
        const bool older = ++restores % 2;
        vt::SnapshotStore::Restore r = store.restoreSnapshot(older ? newest - 1 : newest);
        restoredExact = restoredExact && r.ok() && r.tilesRead > 0 &&
                        samePixels(*r.bitmap, older ? beforePicture : newestPicture);
      },
      [&] { runCommand("djpeg -outfile '" + peerPpm + "' '" + peerJpeg + "'"); });
  report("snapshot_restore", restore.oursMs, "djpeg", restore.peerMs);
  info("snapshot_restore", "bytes_exact=" + yesNo(restoredExact));
  return 0;
}
