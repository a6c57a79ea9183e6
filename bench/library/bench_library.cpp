// Library benchmark: thumbnails of 100 12 MP JPEGs into an empty thumbnail
// cache, ours on the shared pool against vipsthumbnail --size 128 over the
// same files, as many at once as we use threads (xargs -P), both writing PNGs.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include "panels/Thumbnails.h"
#include "platform/WorkerPool.h"
#include "platform/codecs/Codecs.h"
#include "support/BenchSupport.h"

using namespace vt;

namespace {

// The number of inputs is used three times: to make the numbered files, to list them for our side
// and as the pool's count. The peer takes whatever *.jpg the folder holds, so after lowering this
// the surplus files have to be deleted.
constexpr int kPictures = 100;

QString makeInputs(const QString& folder) {
  QDir().mkpath(folder);
  const QString first = folder + "/photo000.jpg";
  if (!QFile::exists(first)) {
    auto photo = bench::makePhotoLike(4000, 3000, 7);
    codecs::writeJpeg(*photo, QFile::encodeName(first).toStdString(), 90);
  }
  // Only the first picture is encoded and the others are copies of it under their own paths. The
  // number is padded to three digits, so 7 gives photo007.jpg, the same pattern main uses to list
  // them.
  for (int i = 1; i < kPictures; ++i) {
    const QString name = folder + QString("/photo%1.jpg").arg(i, 3, 10, QChar('0'));
    if (!QFile::exists(name)) QFile::copy(first, name);
  }
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (!bench::haveProgram("vipsthumbnail")) {
    bench::info("thumbnails_100", "skipped: vipsthumbnail (libvips-tools) is not installed");
    return 0;
  }
  const QString scratch = QString::fromStdString(bench::scratchDir());
  const QString inputs = makeInputs(scratch + "/thumbnail-inputs");
  const QString cache = scratch + "/thumbnail-cache", peerOut = scratch + "/thumbnail-peer";
  // Has to come before the first thumbnail is made, and has to name the same folder that ours()
  // deletes.
  qputenv("XDG_CACHE_HOME", cache.toUtf8());
  QStringList files;
  for (int i = 0; i < kPictures; ++i) files << inputs + QString("/photo%1.jpg").arg(i, 3, 10, QChar('0'));
  const int threads = WorkerPool::shared().concurrency();
  // Each vipsthumbnail process gets four files, so 100 pictures take 25 processes, with at most
  // `threads` of them alive at once.
  const std::string peer = "ls " + inputs.toStdString() + "/*.jpg | xargs -P " + std::to_string(threads) +
                           " -n 4 vipsthumbnail --size 128 -o " + peerOut.toStdString() + "/%s.png";
  // Emptying the cache is part of each run; otherwise later runs could find the thumbnails of the
  // earlier ones.
  auto ours = [&] {
    QDir(cache).removeRecursively();
    WorkerPool::shared().forEach(kPictures, [&](int i) { thumbnails::thumbnailFor(files[i]); });
  };
  auto theirs = [&] {
    QDir(peerOut).removeRecursively();
    QDir().mkpath(peerOut);
    bench::runCommand(peer);
  };
  ours();  // warm the file cache for both
  theirs();
  const bench::Pair t = bench::timeAlternating(5, ours, theirs);
  bench::report("thumbnails_100", t.oursMs, "vipsthumbnail --size 128 (xargs -P " + std::to_string(threads) + ")",
                t.peerMs);
  return 0;
}
