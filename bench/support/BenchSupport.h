// Shared pieces of the benchmark programs: timing, medians, peer commands and
// the one output line format:
//   BENCH <name> ours_ms=<median> peer=<peer> peer_ms=<median> ratio=<ours/peer>
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace vt::bench {

double nowMs();
double median(std::vector<double> v);

// Runs fn `reps` times and returns the median time in milliseconds.
double timeMs(int reps, const std::function<void()>& fn);

// Times ours and the peer alternately on the same input, `reps` rounds each,
// and returns the two medians.
struct Pair {
  double oursMs = 0, peerMs = 0;
};
Pair timeAlternating(int reps, const std::function<void()>& ours, const std::function<void()>& peer);

// Runs a shell command (a peer program); returns its exit status.
int runCommand(const std::string& command);
bool haveProgram(const std::string& name);

// Prints one BENCH line; peer may be empty for ours-only figures.
void report(const std::string& name, double oursMs, const std::string& peer = {}, double peerMs = 0);
// Free-form figure lines (stamps per second, PSNR ...): "BENCH-INFO <name> <text>".
void info(const std::string& name, const std::string& text);

// A photo-like generated picture: smooth gradients, soft blobs and a little
// fine noise, opaque; deterministic for a seed.
std::unique_ptr<Bitmap> makePhotoLike(int width, int height, unsigned seed = 1);

// Scratch folder for generated inputs, made once per run under build dir.
std::string scratchDir();

// Whether a file is there with something in it (a peer's output, a made input).
bool fileExists(const std::string& path);
// Its size in bytes; 0 when it is not there.
long long fileSize(const std::string& path);

}  // namespace vt::bench
