// The working memory of one smart fill run, every grid sized to the working
// rectangle (at half resolution: its blocks).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "smartfill/DistanceOffsets.h"

namespace vt {

struct SynthesisGrids {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> target;      // pixels, overwritten as they are synthesized
  std::vector<uint32_t> source;      // the untouched pixels copied from
  std::vector<uint8_t> usable;       // may serve as source (mask below 255)
  std::vector<uint64_t> known;       // bit per pixel: holds a known or synthesized value
  std::vector<uint8_t> synthesized;  // sourceOf is valid
  std::vector<GridPoint> sourceOf;   // where a synthesized pixel was copied from
  std::vector<GridPoint> fillPoints;
  std::vector<GridPoint> sourcePoints;
  DistanceOffsets offsets;

  size_t at(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x); }
  // A bit per pixel keeps the neighbour search's wide rings in the cache.
  bool isKnown(size_t i) const { return (known[i >> 6] >> (i & 63)) & 1; }
  void markKnown(size_t i) { known[i >> 6] |= uint64_t(1) << (i & 63); }
};

}  // namespace vt
