// The batch processor's whole run: 50 camera-sized JPEGs fitted into
// 1600 x 1200 and saved as JPEG by `vantelo batch` (the built program, a
// process like the peers), whole command against whole command:
//   batch_fit        every core: against vipsthumbnail and ImageMagick's
//                    convert run in parallel by xargs -P (one process per
//                    core, the files shared out evenly)
//   batch_fit_1core  everything on CPU 0 (taskset -c 0): against one
//                    vipsthumbnail over the folder
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/SystemResources.h"
#include "platform/codecs/Codecs.h"
#include "support/BenchSupport.h"

namespace vt::bench {
namespace {

// With 50 pictures from 5 distinct ones, each distinct picture appears ten times in the folder, so
// only five have to be generated and encoded.
constexpr int kPictures = 50;
constexpr int kDistinct = 5;  // different pictures, copied to make up the folder

// Resolves a path against the folder of the running executable, so the result does not depend on
// the current directory. An empty string means the link could not be read.
std::string programBesideUs(const std::string& relative) {
  char self[4096];
  // readlink writes no terminator, so one byte is held back for the zero added below.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return (std::filesystem::path(self).parent_path() / relative).lexically_normal().string();
}

bool makeSourceFolder(const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> made;
  for (int i = 0; i < kDistinct; ++i) {
    // The last argument runs from 11 to 15, a different one for each picture.
    auto photo = makePhotoLike(4000, 3000, 11 + i);
    const std::vector<uint8_t> bytes = codecs::encodeJpeg(*photo, 90, {});
    if (bytes.empty()) return false;
    made.push_back(folder + "/photo_" + std::to_string(i) + ".jpg");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the loop below copies it.
    std::ofstream(made.back(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  }
  // Starts after the distinct pictures and cycles through them: photo_7 is a copy of photo_2,
  // since 7 % 5 is 2.
  for (int i = kDistinct; i < kPictures; ++i)
    std::filesystem::copy_file(made[i % kDistinct], folder + "/photo_" + std::to_string(i) + ".jpg",
                               std::filesystem::copy_options::overwrite_existing);
  return true;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

int countFiles(const std::string& folder) {
  int n = 0;
  // The bool adds 0 or 1, so subfolders are not counted.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) n += entry.is_regular_file();
  return n;
}

}  // namespace
}  // namespace vt::bench

namespace vt::bench {
namespace {

// One side's results over the rounds. ms gains an entry per run, peakMb only when a peak could be
// read. ok starts true, so a side that never ran does not count as failed.
struct Timed {
  std::vector<double> ms, peakMb;
  bool ok = true;
};

// Runs the command under GNU time when it is there, for the whole command's
// peak resident memory (the largest of its processes).
void timeInto(const std::string& command, Timed* timed) {
  // The command goes into a script so that a whole pipeline runs under one timer and its quotes
  // need no second layer of quoting.
  const std::string peakFile = scratchDir() + "/batch-peak.txt", script = scratchDir() + "/batch-command.sh";
  std::ofstream(script) << command << "\n";
  const bool gnuTime = haveProgram("/usr/bin/time");
  const double t0 = nowMs();
  const int status = runCommand(gnuTime ? "/usr/bin/time -f %M -o '" + peakFile + "' sh '" + script + "'" : "sh '" + script + "'");
  timed->ms.push_back(nowMs() - t0);
  // One failed run keeps ok false through all later rounds.
  timed->ok = timed->ok && status == 0;
  if (FILE* in = gnuTime ? std::fopen(peakFile.c_str(), "r") : nullptr) {
    long kb = 0;
    // GNU time's %M is in kilobytes: 262144 becomes 256 MB.
    if (std::fscanf(in, "%ld", &kb) == 1) timed->peakMb.push_back(kb / 1024.0);
    std::fclose(in);
  }
}

std::string peakText(const Timed& t) {
  // Adding 0.5 before the cut rounds to the nearest MB, so 181.6 gives 182.
  return t.peakMb.empty() ? std::string("?") : std::to_string(int(median(t.peakMb) + 0.5));
}

}  // namespace
}  // namespace vt::bench

int main() {
  using namespace vt::bench;
  const std::string vantelo = programBesideUs("../src/vantelo");
  if (vantelo.empty() || !std::filesystem::exists(vantelo)) {
    std::fprintf(stderr, "bench_batch: no vantelo program at %s\n", vantelo.c_str());
    return 1;
  }
  const std::string dir = scratchDir() + "/batch_fit";
  // Cleared first, so the count of written files cannot include an earlier run's output.
  std::filesystem::remove_all(dir);
  const std::string src = dir + "/source", ours = dir + "/ours", im = dir + "/imagemagick", vips = dir + "/vips";
  for (const auto& f : {ours, im, vips}) std::filesystem::create_directories(f);
  if (!makeSourceFolder(src)) return 1;

  const int cores = vt::system::usableCpus();
  // Rounds up so that one batch per core covers every picture: 4 cores give 53 / 4 = 13, hence
  // batches of 13, 13, 13 and 11.
  const int perProcess = (kPictures + cores - 1) / cores;
  const std::string xargs = "ls " + quoted(src) + "/*.jpg | xargs -P " + std::to_string(cores) + " -n " +
                            std::to_string(perProcess) + " ";
  // --overwrite matters from the second round on, when the output files already exist.
  const std::string oursCommand =
      quoted(vantelo) + " batch " + quoted(src) + " " + quoted(ours) + " --fit 1600x1200 --jpeg --overwrite 2>/dev/null";
  const std::string vipsParallel =
      xargs + "vipsthumbnail --size 1600x1200 -o " + quoted(vips + "/%s.jpg[Q=70]");
  // The trailing word "convert" becomes $0 of the inner shell; without it the first picture of
  // each batch would take that place and be skipped by the loop over the arguments.
  const std::string imParallel = xargs + "sh -c 'for f; do convert \"$f\" -resize 1600x1200 -quality 70 " + im +
                                 "/\"$(basename \"$f\")\"; done' convert";
  // The wildcard stands outside the quotes so the shell still expands it.
  const std::string vipsOneCore =
      "taskset -c 0 vipsthumbnail " + quoted(src) + "/*.jpg --size 1600x1200 -o " + quoted(vips + "/%s.jpg[Q=70]");
  const bool haveIm = haveProgram("convert"), haveVips = haveProgram("vipsthumbnail"),
             haveTaskset = haveProgram("taskset");

  Timed oursAll, oursOne, imAll, vipsAll, vipsOne;
  // The sides take turns within each round, so a slow spell of the machine does not fall on one
  // side alone.
  for (int rep = 0; rep < 3; ++rep) {
    timeInto(oursCommand, &oursAll);
    if (haveVips) timeInto(vipsParallel, &vipsAll);
    if (haveIm) timeInto(imParallel, &imAll);
    if (haveTaskset) timeInto("taskset -c 0 " + oursCommand, &oursOne);
    if (haveTaskset && haveVips) timeInto(vipsOneCore, &vipsOne);
  }
  int width = 0, height = 0;
  vt::codecs::readDimensions(ours + "/photo_0.jpg", &width, &height);
  // Without taskset, oursOne was never run and its ok is still true, so only oursAll decides.
  const bool oursOk = oursAll.ok && oursOne.ok;
  info("batch_fit", std::to_string(countFiles(ours)) + " of " + std::to_string(kPictures) + " written, " +
                        std::to_string(width) + "x" + std::to_string(height) + (oursOk ? "" : ", vantelo reported failures"));
  const std::string parallel = " (xargs -P " + std::to_string(cores) + ")";
  if (haveVips) report("batch_fit", median(oursAll.ms), "vipsthumbnail" + parallel, median(vipsAll.ms));
  if (haveIm) report("batch_fit", median(oursAll.ms), "convert" + parallel, median(imAll.ms));
  if (!haveIm && !haveVips) report("batch_fit", median(oursAll.ms));
  info("batch_fit", "peak_rss_mb ours=" + peakText(oursAll) + (haveVips ? " vipsthumbnail=" + peakText(vipsAll) : "") +
                        (haveIm ? " convert=" + peakText(imAll) : "") + " (largest process)");
  if (!haveTaskset) {
    info("batch_fit_1core", "taskset is not installed, skipped");
  } else if (haveVips) {
    report("batch_fit_1core", median(oursOne.ms), "vipsthumbnail (taskset -c 0)", median(vipsOne.ms));
    info("batch_fit_1core", "peak_rss_mb ours=" + peakText(oursOne) + " vipsthumbnail=" + peakText(vipsOne));
  } else {
    report("batch_fit_1core", median(oursOne.ms));
  }
  info("batch_fit", "whole runs over 50 pictures of 4000x3000, each peer's own commands; 3 alternating rounds, medians");
  // Only our own runs set the exit status; a failing peer does not change it.
  return oursOk ? 0 : 1;
}
