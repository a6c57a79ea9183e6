// The result of a smart fill at full resolution, before it is written back:
// every pixel of the working rectangle, which of them were filled and from
// where. The passes after the synthesis (the half-resolution mode's way back
// up, the light correction) work on it.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Geometry.h"
#include "smartfill/DistanceOffsets.h"

namespace vt {

struct SynthesisGrids;

struct FilledRect {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> target;     // the result
  std::vector<uint32_t> source;     // the rectangle as it was
  std::vector<uint8_t> hole;        // 1: filled here
  std::vector<uint8_t> usable;      // may be copied from (mask below 255)
  std::vector<GridPoint> sourceOf;  // where a filled pixel was copied from

  size_t at(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x); }
  bool contains(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(width) && static_cast<unsigned>(y) < static_cast<unsigned>(height);
  }
};

// The full-resolution grids as they stand after the walk (their memory is
// taken over).
FilledRect filledFromGrids(SynthesisGrids&& g);

// The way back from a half-resolution run: each pixel of `writeArea` whose
// mask byte is non-zero (both in bitmap pixels; `rect` is where the grids
// were sampled, its left and top even) continues the full-resolution texture
// of its block's source, at the same place within the block, so the result
// keeps the source's own detail rather than one value per block. Then a few
// passes let each pixel take the source its neighbours suggest when that
// matches its surroundings better, which smooths the seams between blocks.
// Every pass reads the previous one only, so the rows go on the shared pool
// and any thread count gives the same bytes.
FilledRect upsampleFromHalfResolution(const SynthesisGrids& half, const BitmapView& bitmap, const uint8_t* mask,
                                      const RectI& rect, const RectI& writeArea, int threads);

// Shifts the light of the filled pixels so that it meets the surroundings:
// along the hole's border, each known pixel is compared with what the patch
// next to it would have had there (its source's neighbour); the differences
// are spread smoothly over the hole (a membrane: the harmonic interpolation
// of the border values) and added, so patches copied from brighter or darker
// places lose their steps while the texture's detail stays as it was. Any
// thread count gives the same bytes.
void matchLightAtBorder(FilledRect& fill, int threads);

// How badly the patches meet the hole's border: for each known pixel beside
// a filled one, the channel costs between it and what the filled pixel's
// source had at the same place (a neighbour off the source or unusable
// costs four worst differences), summed. Lower is a seamless fill.
int64_t borderMismatch(const FilledRect& fill);

}  // namespace vt
