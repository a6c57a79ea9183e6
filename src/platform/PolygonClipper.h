// Union and difference of closed outlines, on Clipper: both are flattened to
// polygons, combined in fixed-point integers and returned as straight segments.
#pragma once
#include "platform/Path.h"

namespace vt {

class PolygonClipper {
 public:
  // Curves are flattened at this distance (canvas units) before combining.
  static constexpr double kFlatness = 0.1;
  // Coordinates are multiplied by this before rounding to Clipper's integers.
  static constexpr double kScale = 1024.0;

  // Each input is filled by its own winding rule; open subpaths count as closed.
  // The result is closed polygons (holes as polygons of their own) with the
  // even-odd rule, which fills them correctly whatever their direction; an
  // empty result is an empty path.
  static Path unionOf(const Path& a, const Path& b);
  static Path differenceOf(const Path& a, const Path& b);  // a minus b
};

}  // namespace vt
