// Whole command against whole command: `vantelo IN --export OUT` against the
// peers doing the same conversion (vips copy / tiffsave, ImageMagick's
// convert), alternating, medians quoted, with each side's peak resident
// memory. The inputs are 24 MP and 100 MP photo-like pictures made once in the
// scratch folder.
//   export_jpeg_24mp, export_jpeg_100mp  JPEG -> JPEG at quality 90
//   export_png_24mp                      TIFF -> PNG (vips with every filter tried per row)
//   export_tiff_24mp                     JPEG -> TIFF, LZW with the horizontal predictor
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "support/BenchSupport.h"

extern char** environ;

namespace {

using namespace vt;

struct Run {
  double ms = 0;
  double peakMb = 0;
  bool ok = false;
};

// Runs the command under GNU time, which reports the command's own peak
// resident memory (ours would count this program's pages: a spawned child
// starts from its parent's), and measures the wall time.
Run measure(const std::string& command) {
  const std::string peakFile = bench::scratchDir() + "/export-peak.txt";
  const std::string quiet = "exec /usr/bin/time -f %M -o '" + peakFile + "' " + command + " >/dev/null 2>&1";
  const char* argv[] = {"/bin/sh", "-c", quiet.c_str(), nullptr};
  Run run;
  const double start = bench::nowMs();
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return run;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return run;
  run.ms = bench::nowMs() - start;
  if (FILE* in = std::fopen(peakFile.c_str(), "r")) {
    long kb = 0;
    if (std::fscanf(in, "%ld", &kb) == 1) run.peakMb = kb / 1024.0;
    std::fclose(in);
  }
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

struct Side {
  std::string name, program, command;
};

void compare(const std::string& name, const Side& ours, const std::vector<Side>& peers, double rawMb, int reps) {
  for (const Side& peer : peers) {
    if (!bench::haveProgram(peer.program)) {
      bench::info(name, "peer " + peer.name + " not installed, skipped");
      continue;
    }
    if (!bench::haveProgram("/usr/bin/time")) {
      bench::info(name, "GNU time is not installed, skipped");
      return;
    }
    if (!measure(peer.command).ok || !measure(ours.command).ok) {  // also warms the page cache
      bench::info(name, "a command failed: " + ours.command + " | " + peer.command);
      continue;
    }
    std::vector<double> oursMs, peerMs, oursMb, peerMb;
    for (int i = 0; i < reps; ++i) {
      const Run a = measure(ours.command), b = measure(peer.command);
      oursMs.push_back(a.ms), oursMb.push_back(a.peakMb);
      peerMs.push_back(b.ms), peerMb.push_back(b.peakMb);
    }
    bench::report(name, bench::median(oursMs), peer.name, bench::median(peerMs));
    char line[256];
    std::snprintf(line, sizeof line, "peak_rss_mb ours=%.0f %s=%.0f raw=%.0f goal<=%.0f", bench::median(oursMb),
                  peer.name.c_str(), bench::median(peerMb), rawMb, 1.2 * rawMb + 80);
    bench::info(name, line);
  }
}

void writeJpeg(const Bitmap& picture, const std::string& path) {
  const std::vector<uint8_t> bytes = codecs::encodeJpeg(picture, 90, "");
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) std::exit(1);
  std::fclose(out);
}

}  // namespace

int main() {
  const std::string dir = bench::scratchDir();
  const std::string jpg24 = dir + "/export-24mp.jpg", tif24 = dir + "/export-24mp.tiff",
                    jpg100 = dir + "/export-100mp.jpg";
  if (!bench::fileExists(jpg24) || !bench::fileExists(tif24)) {
    std::printf("# generating the 6000 x 4000 inputs once\n");
    const auto photo = bench::makePhotoLike(6000, 4000);
    writeJpeg(*photo, jpg24);
    if (!codecs::writeTiff(*photo, tif24).ok) return 1;
  }
  if (!bench::fileExists(jpg100)) {
    std::printf("# generating the 12000 x 8400 input once\n");
    writeJpeg(*bench::makePhotoLike(12000, 8400, 2), jpg100);
  }
  const char* repsEnv = std::getenv("VT_BENCH_REPS");
  const int reps = repsEnv ? std::max(1, std::atoi(repsEnv)) : 5;
  const std::string ours = VT_BENCH_BINARY, out = dir + "/export-out";
  const double raw24 = 6000.0 * 4000 * 4 / (1 << 20), raw100 = 12000.0 * 8400 * 4 / (1 << 20);

  for (const auto& [name, input, raw] : {std::tuple{"export_jpeg_24mp", jpg24, raw24},
                                         std::tuple{"export_jpeg_100mp", jpg100, raw100}}) {
    compare(name, {"ours", "", ours + " '" + input + "' --export '" + out + ".jpg' --quality 90"},
            {{"vips", "vips", "vips copy '" + input + "' '" + out + "-vips.jpg[Q=90]'"},
             {"imagemagick", "convert", "convert '" + input + "' -quality 90 '" + out + "-magick.jpg'"}},
            raw, reps);
  }
  compare("export_png_24mp", {"ours", "", ours + " '" + tif24 + "' --export '" + out + ".png'"},
          {{"vips_all_filters", "vips", "vips copy '" + tif24 + "' '" + out + "-vips.png[filter=all]'"},
           {"imagemagick", "convert", "convert '" + tif24 + "' '" + out + "-magick.png'"}},
          raw24, reps);
  compare("export_tiff_24mp", {"ours", "", ours + " '" + jpg24 + "' --export '" + out + ".tiff'"},
          {{"vips_lzw_predictor", "vips",
            "vips tiffsave '" + jpg24 + "' '" + out + "-vips.tiff' --compression lzw --predictor horizontal"},
           {"imagemagick", "convert",
            "convert '" + jpg24 + "' -compress lzw -define tiff:predictor=2 '" + out + "-magick.tiff'"}},
          raw24, reps);
  for (const char* suffix : {".jpg", "-vips.jpg", "-magick.jpg", ".png", "-vips.png", "-magick.png", ".tiff",
                             "-vips.tiff", "-magick.tiff"})
    std::remove((out + suffix).c_str());
  return 0;
}
