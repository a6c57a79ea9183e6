// The kinds phones and the web make, on a 4000 x 3000 (12 MP) photo-like
// picture, whole command against whole command: `vantelo IN --export
// OUT.png` against each library's own decoder writing its default PNG
// (heif-convert, dwebp, djxl), and `vantelo IN.png --export OUT.webp/.avif`
// against cwebp and heif-enc at the same quality. The inputs are made once
// in the scratch folder and reused by later runs.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/codecs/Codecs.h"
#include "support/BenchSupport.h"

namespace {

using namespace vt;

constexpr int kQuality = 70;  // the editor's default, for both sides of the saves

void writeOrDie(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (bytes.empty() || !out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(out);
}

// The inputs, each made by its library's encoder at quality 90.
void makeInputs(const std::string& stem) {
  if (bench::fileExists(stem + ".png") && bench::fileExists(stem + ".heic") && bench::fileExists(stem + ".avif") &&
      bench::fileExists(stem + ".webp") && bench::fileExists(stem + ".jxl"))
    return;
  std::printf("# generating the 4000 x 3000 inputs once\n");
  const auto photo = bench::makePhotoLike(4000, 3000);
  if (!codecs::writePng(*photo, stem + ".png").ok) std::exit(1);
  codecs::EncodeRequest request;
  request.quality = 90;
  for (codecs::FileKind kind : {codecs::FileKind::Heif, codecs::FileKind::Avif}) {
    request.kind = kind;
    if (kind == codecs::FileKind::Heif && !codecs::canEncodeHeic()) continue;
    writeOrDie(stem + (kind == codecs::FileKind::Heif ? ".heic" : ".avif"), codecs::encodeHeif(*photo, request));
  }
  request.kind = codecs::FileKind::Webp;
  writeOrDie(stem + ".webp", codecs::encodeWebp(*photo, request));
  request.kind = codecs::FileKind::Jxl;
  writeOrDie(stem + ".jxl", codecs::encodeJxl(*photo, request));
}

std::string vantelo(const std::string& in, const std::string& out, const std::string& options = {}) {
  return std::string("QT_QPA_PLATFORM=offscreen ") + VT_BENCH_BINARY + " '" + in + "' --export '" + out + "' " + options;
}

// One BENCH line: our command against the peer's, alternating, when the peer
// is installed and both commands work on this input.
void compare(const std::string& name, const std::string& ours, const std::string& peer, const std::string& program,
             const std::string& theirs, int reps) {
  if (!bench::haveProgram(program)) {
    bench::info(name, "peer " + peer + " not installed, skipped");
    return;
  }
  const std::string quietOurs = ours + " >/dev/null 2>&1", quietTheirs = theirs + " >/dev/null 2>&1";
  if (bench::runCommand(quietOurs) != 0 || bench::runCommand(quietTheirs) != 0) {
    bench::info(name, "a command failed: " + ours + " | " + theirs);
    return;
  }
  const bench::Pair t =
      bench::timeAlternating(reps, [&] { bench::runCommand(quietOurs); }, [&] { bench::runCommand(quietTheirs); });
  bench::report(name, t.oursMs, peer, t.peerMs);
}

}  // namespace

int main() {
  const std::string dir = bench::scratchDir();
  const std::string stem = dir + "/formats-photo";
  makeInputs(stem);
  bench::info("formats_inputs", "4000x3000 png=" + std::to_string(bench::fileSize(stem + ".png")) + "B heic_q90=" +
                                    std::to_string(bench::fileSize(stem + ".heic")) + "B avif_q90=" +
                                    std::to_string(bench::fileSize(stem + ".avif")) + "B webp_q90=" +
                                    std::to_string(bench::fileSize(stem + ".webp")) + "B jxl_q90=" +
                                    std::to_string(bench::fileSize(stem + ".jxl")) + "B");
  const char* repsEnv = std::getenv("VT_BENCH_REPS");
  const int reps = repsEnv ? std::max(1, std::atoi(repsEnv)) : 5;
  const std::string ours = dir + "/formats-ours", theirs = dir + "/formats-theirs";

  if (bench::fileExists(stem + ".heic"))
    compare("open_heic", vantelo(stem + ".heic", ours + ".png"), "heif-convert", "heif-convert",
            "heif-convert '" + stem + ".heic' '" + theirs + ".png'", reps);
  compare("open_avif", vantelo(stem + ".avif", ours + ".png"), "heif-convert", "heif-convert",
          "heif-convert '" + stem + ".avif' '" + theirs + ".png'", reps);
  compare("open_webp", vantelo(stem + ".webp", ours + ".png"), "dwebp", "dwebp",
          "dwebp '" + stem + ".webp' -o '" + theirs + ".png'", reps);
  compare("open_jxl", vantelo(stem + ".jxl", ours + ".png"), "djxl", "djxl",
          "djxl '" + stem + ".jxl' '" + theirs + ".png'", reps);

  const std::string q = std::to_string(kQuality);
  compare("save_webp", vantelo(stem + ".png", ours + ".webp", "--quality " + q), "cwebp", "cwebp",
          "cwebp -q " + q + " '" + stem + ".png' -o '" + theirs + ".webp'", reps);
  compare("save_avif", vantelo(stem + ".png", ours + ".avif", "--quality " + q), "heif-enc", "heif-enc",
          "heif-enc -A -q " + q + " '" + stem + ".png' -o '" + theirs + ".avif'", std::max(1, reps / 2));
  bench::info("save_sizes", "webp ours=" + std::to_string(bench::fileSize(ours + ".webp")) + "B cwebp=" +
                                std::to_string(bench::fileSize(theirs + ".webp")) + "B avif ours=" +
                                std::to_string(bench::fileSize(ours + ".avif")) + "B heif-enc=" +
                                std::to_string(bench::fileSize(theirs + ".avif")) + "B");
  for (const char* ext : {".png", ".webp", ".avif"}) {
    std::remove((ours + ext).c_str());
    std::remove((theirs + ext).c_str());
  }
  return 0;
}
