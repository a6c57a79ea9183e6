// Traces a selection mask back into an outline: closed subpaths of horizontal
// and vertical lines along the pixel edges between selected and unselected
// pixels, straight runs merged. The outline lies one row low; callers move it up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Path.h"
#include "selection/SelectionMask.h"

namespace vt {

class VTPathBuilder {
 public:
  // Takes its own snapshot of the mask: a pixel is on (selected, at least
  // partly) when its byte is below 255. Later changes to the mask do not reach it.
  VTPathBuilder(const uint8_t* mask, int width, int height);
  explicit VTPathBuilder(const MaskView& mask) : VTPathBuilder(mask.data, mask.width, mask.height) {}

  // The outline; the same each time it is asked for. Empty when nothing is
  // on (or the snapshot could not be allocated). Winding rule left at non-zero.
  Path path();
  // The same outline moved up one row onto the pixel edges, as callers want
  // it: path() translated by (0, -1), without a second pass over it.
  Path pathOnPixelEdges();

 private:
  // The outline with corner (x, y) output at (x, y + rowShift).
  Path trace(double rowShift);
  void restoreEdges();
  void traceLoop(size_t start, double rowShift, Path& out);

  // One byte per pixel corner (x, y), 0 <= x <= W, 0 <= y <= H, at index
  // y * (W + 1) + x: the high nibble records which of the four pixels around
  // the corner are on, the low nibble the boundary edges still to be walked
  // from it. It plays the part of a map from the packed corner to the edges
  // that end there, keyed exactly, in one byte instead of a hash entry.
  std::unique_ptr<uint8_t[]> mPoints;
  size_t mPointCount = 0;
  size_t mEdgeEnds = 0;  // twice the number of boundary edges
  unsigned mWidth = 0, mHeight = 0;
  bool mConsumed = false;
};

}  // namespace vt
