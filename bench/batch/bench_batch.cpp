// The batch processor's whole run: 50 camera-sized JPEGs fitted into
// 1600 x 1200 and saved as JPEG by `vantelo batch` (the built program, a
// process like the peers), against ImageMagick's convert per file and
// vipsthumbnail over the folder.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "support/BenchSupport.h"

namespace vt::bench {
namespace {

constexpr int kPictures = 50;
constexpr int kDistinct = 5;  // different pictures, copied to make up the folder

std::string programBesideUs(const std::string& relative) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return (std::filesystem::path(self).parent_path() / relative).lexically_normal().string();
}

bool makeSourceFolder(const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> made;
  for (int i = 0; i < kDistinct; ++i) {
    auto photo = makePhotoLike(4000, 3000, 11 + i);
    const std::vector<uint8_t> bytes = codecs::encodeJpeg(*photo, 90, {});
    if (bytes.empty()) return false;
    made.push_back(folder + "/photo_" + std::to_string(i) + ".jpg");
    std::ofstream(made.back(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  }
  for (int i = kDistinct; i < kPictures; ++i)
    std::filesystem::copy_file(made[i % kDistinct], folder + "/photo_" + std::to_string(i) + ".jpg",
                               std::filesystem::copy_options::overwrite_existing);
  return true;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

int countFiles(const std::string& folder) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) n += entry.is_regular_file();
  return n;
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
  std::filesystem::remove_all(dir);
  const std::string src = dir + "/source", ours = dir + "/ours", im = dir + "/imagemagick", vips = dir + "/vips";
  for (const auto& f : {ours, im, vips}) std::filesystem::create_directories(f);
  if (!makeSourceFolder(src)) return 1;

  const std::string oursCommand =
      quoted(vantelo) + " batch " + quoted(src) + " " + quoted(ours) + " --fit 1600x1200 --jpeg --overwrite 2>/dev/null";
  const std::string imCommand = "for f in " + quoted(src) + "/*.jpg; do convert \"$f\" -resize 1600x1200 -quality 70 " +
                                quoted(im) + "/\"$(basename \"$f\")\"; done";
  const std::string vipsCommand =
      "vipsthumbnail " + quoted(src) + "/*.jpg --size 1600x1200 -o " + quoted(vips + "/%s.jpg[Q=70]");
  const bool haveIm = haveProgram("convert"), haveVips = haveProgram("vipsthumbnail");

  std::vector<double> oursMs, imMs, vipsMs;
  bool oursOk = true;
  for (int rep = 0; rep < 3; ++rep) {
    double t0 = nowMs();
    oursOk = runCommand(oursCommand) == 0 && oursOk;
    oursMs.push_back(nowMs() - t0);
    if (haveIm) {
      t0 = nowMs();
      runCommand(imCommand);
      imMs.push_back(nowMs() - t0);
    }
    if (haveVips) {
      t0 = nowMs();
      runCommand(vipsCommand);
      vipsMs.push_back(nowMs() - t0);
    }
  }
  int width = 0, height = 0;
  vt::codecs::readDimensions(ours + "/photo_0.jpg", &width, &height);
  info("batch_fit", std::to_string(countFiles(ours)) + " of " + std::to_string(kPictures) + " written, " +
                        std::to_string(width) + "x" + std::to_string(height) + (oursOk ? "" : ", vantelo reported failures"));
  if (haveIm) report("batch_fit", median(oursMs), "imagemagick", median(imMs));
  if (haveVips) report("batch_fit", median(oursMs), "vips", median(vipsMs));
  if (!haveIm && !haveVips) report("batch_fit", median(oursMs));
  info("batch_fit", "whole runs over 50 pictures of 4000x3000, each peer's own commands; 3 alternating rounds, medians");
  return oursOk ? 0 : 1;
}
