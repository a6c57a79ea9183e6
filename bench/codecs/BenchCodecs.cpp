// Opening a 6000 x 4000 photo-like picture as JPEG (quality 90), PNG and LZW
// TIFF: our decodeFile, timed in-process, against djpeg, vips and
// ImageMagick run as commands on the same file, each decoding the whole
// picture and writing nothing (djpeg to /dev/null, vips avg, convert to
// rgba:/dev/null). The inputs are made once in the scratch folder and reused
// by later runs.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/codecs/Codecs.h"
#include "support/BenchSupport.h"

namespace {

using namespace vt;

void makeInputs(const std::string& jpg, const std::string& png, const std::string& tif) {
  if (bench::fileExists(jpg) && bench::fileExists(png) && bench::fileExists(tif)) return;
  std::printf("# generating the 6000 x 4000 inputs once\n");
  const auto photo = bench::makePhotoLike(6000, 4000);
  const std::vector<uint8_t> jpeg = codecs::encodeJpeg(*photo, 90, "");
  FILE* out = std::fopen(jpg.c_str(), "wb");
  if (!out || std::fwrite(jpeg.data(), 1, jpeg.size(), out) != jpeg.size()) std::exit(1);
  std::fclose(out);
  if (!codecs::writePng(*photo, png).ok || !codecs::writeTiff(*photo, tif).ok) std::exit(1);
}

// The decoded picture is freed on return, so each timed call includes that release. A failed
// decode exits instead of passing for a very fast one.
void decodeOurs(const std::string& path) {
  const codecs::DecodeResult result = codecs::decodeFile(path);
  if (!result.ok()) {
    std::fprintf(stderr, "decode of %s failed: %s\n", path.c_str(), result.error.c_str());
    std::exit(1);
  }
}

// One BENCH line against a peer command, when the peer is installed.
void compare(const std::string& name, const std::string& path, const std::string& peer, const std::string& program,
             const std::string& command, int reps) {
  if (!bench::haveProgram(program)) {
    bench::info(name, "peer " + peer + " not installed, skipped");
    return;
  }
  // Silences the peer, so that its messages do not mix with the benchmark lines on the terminal.
  const std::string quiet = command + " >/dev/null 2>&1";
  // This untimed run proves that the command works before it is measured, and leaves the peer's
  // program and input file in the page cache.
  if (bench::runCommand(quiet) != 0) {
    bench::info(name, "peer " + peer + " failed: " + command);
    return;
  }
  decodeOurs(path);  // warm the page cache and the allocator for both sides
  // The peer's time covers starting a shell command and writing its output, while ours is a plain
  // function call.
  const bench::Pair t = bench::timeAlternating(reps, [&] { decodeOurs(path); }, [&] { bench::runCommand(quiet); });
  bench::report(name, t.oursMs, peer, t.peerMs);
}

}  // namespace

int main() {
  const std::string dir = bench::scratchDir();
  const std::string jpg = dir + "/codecs-photo.jpg", png = dir + "/codecs-photo.png", tif = dir + "/codecs-photo.tiff";
  makeInputs(jpg, png, tif);
  bench::info("codecs_inputs", "6000x4000 jpeg_q90=" + std::to_string(bench::fileSize(jpg)) + "B png=" +
                                   std::to_string(bench::fileSize(png)) + "B tiff_lzw=" +
                                   std::to_string(bench::fileSize(tif)) + "B");
  const char* repsEnv = std::getenv("VT_BENCH_REPS");
  const int reps = repsEnv ? std::max(1, std::atoi(repsEnv)) : 7;
  const std::string sink = dir + "/codecs-out";

  // The peers decode the whole picture and write nothing, as ours does.
  compare("open_jpeg", jpg, "djpeg", "djpeg", "djpeg -outfile /dev/null " + jpg, reps);
  compare("open_jpeg", jpg, "vips", "vips", "vips avg " + jpg, reps);
  compare("open_jpeg", jpg, "imagemagick", "convert", "convert " + jpg + " rgba:/dev/null", reps);
  compare("open_png", png, "vips", "vips", "vips avg " + png, reps);
  compare("open_png", png, "imagemagick", "convert", "convert " + png + " rgba:/dev/null", reps);
  compare("open_tiff", tif, "vips", "vips", "vips avg " + tif, reps);
  compare("open_tiff", tif, "imagemagick", "convert", "convert " + tif + " rgba:/dev/null", reps);
  std::remove((sink + ".ppm").c_str());
  std::remove((sink + ".v").c_str());
  return 0;
}
