// Outline boolean operations through ClipperLib's integer polygon clipper.
#include "platform/PolygonClipper.h"

#include <polyclipping/clipper.hpp>

#include <cmath>

namespace vt {

namespace {

// Beyond this a coordinate is not a place on any picture; the limit also keeps
// the scaled value far inside Clipper's integer range.
constexpr double kMaxCoordinate = 1e12;

ClipperLib::Paths toClipper(const Path& path) {
  ClipperLib::Paths out;
  for (const Polygon& polygon : path.flatten(PolygonClipper::kFlatness)) {
    if (polygon.size() < 3) continue;  // a point or a line has no inside
    ClipperLib::Path ring;
    ring.reserve(polygon.size());
    bool usable = true;
    for (const PointF& p : polygon) {
      // A collapsed transform (a scale of 0) leaves infinite or NaN points behind.
      if (!(std::fabs(p.x) <= kMaxCoordinate && std::fabs(p.y) <= kMaxCoordinate)) {
        usable = false;
        break;
      }
      ring.emplace_back(std::llround(p.x * PolygonClipper::kScale), std::llround(p.y * PolygonClipper::kScale));
    }
    if (usable) out.push_back(std::move(ring));
  }
  return out;
}

Path fromClipper(const ClipperLib::Paths& paths) {
  std::vector<Polygon> polygons;
  for (const auto& ring : paths) {
    if (ring.size() < 3) continue;
    Polygon polygon;
    polygon.reserve(ring.size());
    for (const auto& p : ring)
      polygon.push_back({p.X / PolygonClipper::kScale, p.Y / PolygonClipper::kScale});
    polygons.push_back(std::move(polygon));
  }
  Path result = Path::fromPolygons(polygons);
  result.setWindingRule(WindingRule::EvenOdd);
  return result;
}

ClipperLib::PolyFillType fillType(const Path& p) {
  return p.windingRule() == WindingRule::EvenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
}

Path combine(ClipperLib::ClipType operation, const Path& a, const Path& b) {
  ClipperLib::Paths solution;
  try {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(toClipper(a), ClipperLib::ptSubject, true);
    clipper.AddPaths(toClipper(b), ClipperLib::ptClip, true);
    if (!clipper.Execute(operation, solution, fillType(a), fillType(b))) return Path();
  } catch (const ClipperLib::clipperException&) {
    return Path();  // nothing usable came out; the caller then has no outline
  }
  return fromClipper(solution);
}

}  // namespace

Path PolygonClipper::unionOf(const Path& a, const Path& b) { return combine(ClipperLib::ctUnion, a, b); }

Path PolygonClipper::differenceOf(const Path& a, const Path& b) {
  return combine(ClipperLib::ctDifference, a, b);
}

}  // namespace vt
