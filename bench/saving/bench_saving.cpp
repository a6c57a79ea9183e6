// Saving: our LZW TIFF writer against tiffcp compressing the same pixels
// from an uncompressed TIFF.
#include <QString>
#include <cstdio>

#include "platform/codecs/Codecs.h"
#include "support/BenchSupport.h"

using namespace vt;

int main() {
  if (!bench::haveProgram("tiffcp")) {
    std::fprintf(stderr, "tiffcp missing: save_tiff_lzw skipped\n");
    return 0;
  }
  const std::string dir = bench::scratchDir();
  const std::string ours = dir + "/save-ours.tiff", raw = dir + "/save-raw.tif", peer = dir + "/save-peer.tif";
  auto photo = bench::makePhotoLike(6000, 4000, 5);
  codecs::writeTiff(*photo, ours);
  // The peer's input: the same pixels without compression.
  bench::runCommand("tiffcp -c none " + ours + " " + raw);
  const bench::Pair t = bench::timeAlternating(
      5, [&] { codecs::writeTiff(*photo, ours); },
      [&] { bench::runCommand("tiffcp -c lzw:2 " + raw + " " + peer); });
  bench::report("save_tiff_lzw", t.oursMs, "tiffcp", t.peerMs);
  return 0;
}
