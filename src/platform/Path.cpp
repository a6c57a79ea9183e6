/*
 * Keeps an outline as a flat list of elements and answers geometric questions from it. Measuring
 * and hit testing first go through flatten, which turns the subpaths into polygons by halving
 * cubics, so their answers on curves are approximate. Transforming, appending and feeding AGG work
 * on the elements themselves and keep the curves. Drawing into an empty path first adds a MoveTo,
 * so a list that is not empty begins with one, and the code that looks for the start of a subpath
 * relies on that.
 */
#include "platform/Path.h"

#include <cmath>
#include <limits>

namespace vt {

namespace {

// Cubic Bezier control distance for a quarter ellipse.
constexpr double kKappa = 0.5522847498307936;

// Appends the curve from p0 to p3 to out as line ends. p0 itself is not added: the caller must
// already have it as the last point of out, otherwise the first segment is lost.
void flattenCubic(PointF p0, PointF p1, PointF p2, PointF p3, double flatness, Polygon& out, int depth = 0) {
  // Flat enough when both control points lie within flatness of the chord.
  const double dx = p3.x - p0.x, dy = p3.y - p0.y;
  const double len = std::hypot(dx, dy);
  auto distance = [&](PointF p) {
    // A curve that ends where it began has a chord without direction. Measuring from p0 instead
    // avoids a division by zero and still splits a loop.
    if (len < 1e-12) return std::hypot(p.x - p0.x, p.y - p0.y);
    return std::fabs((p.x - p0.x) * dy - (p.y - p0.y) * dx) / len;
  };
  // For (0,0), (0,10), (10,10), (10,0) both controls lie 10 from the chord, so at flatness 0.1 the
  // curve is split, at (5,7.5). The depth limit ends the recursion whatever the input, with at
  // most 65536 pieces for one curve.
  if (depth >= 16 || std::max(distance(p1), distance(p2)) <= flatness) {
    out.push_back(p3);
    return;
  }
  auto mid = [](PointF a, PointF b) { return PointF{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  // De Casteljau's construction: m lies on the curve at its middle, and the two control sets (p0,
  // a, d, m) and (m, e, c, p3) describe exactly the same curve in two halves. The first half must
  // go first to keep the points in order.
  const PointF a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
  const PointF d = mid(a, b), e = mid(b, c), m = mid(d, e);
  flattenCubic(p0, a, d, m, flatness, out, depth + 1);
  flattenCubic(m, e, c, p3, flatness, out, depth + 1);
}

// Distance from p to the segment a-b.
double segmentDistance(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  // t is the place of the projection of p along a-b. Clamping it to 0..1 makes the nearer end
  // count when the projection falls outside, and a segment of no length measures to a.
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

Path Path::rect(const RectF& r) {
  Path p;
  p.appendRect(r);
  return p;
}

Path Path::oval(const RectF& r) {
  Path p;
  p.appendOval(r);
  return p;
}

void Path::moveTo(PointF p) { mElements.push_back({PathOp::MoveTo, {p, {}, {}}}); }

void Path::lineTo(PointF p) {
  // With no current point there is nothing to draw from, so the first line only sets the start.
  if (mElements.empty()) return moveTo(p);
  mElements.push_back({PathOp::LineTo, {p, {}, {}}});
}

void Path::curveTo(PointF c1, PointF c2, PointF end) {
  // An empty path has no start for the curve, so its first control point serves as one.
  if (mElements.empty()) moveTo(c1);
  mElements.push_back({PathOp::CurveTo, {c1, c2, end}});
}

void Path::close() {
  if (!mElements.empty() && mElements.back().op != PathOp::Close) mElements.push_back({PathOp::Close, {}});
}

void Path::appendRect(const RectF& r) {
  moveTo({r.x, r.y});
  lineTo({r.maxX(), r.y});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.x, r.maxY()});
  close();
}

void Path::appendOval(const RectF& r) {
  const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  const double rx = r.width / 2, ry = r.height / 2;
  const double kx = rx * kKappa, ky = ry * kKappa;
  moveTo({cx + rx, cy});
  // Four quarters, beginning at the right-hand point. For a 100 x 100 rectangle at the origin the
  // first runs from (100,50) to (50,100) with controls near (100,77.6) and (77.6,100).
  curveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  curveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  curveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  curveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  close();
}

void Path::appendPath(const Path& other) {
  mElements.insert(mElements.end(), other.mElements.begin(), other.mElements.end());
}

PointF Path::currentPoint() const {
  for (auto it = mElements.rbegin(); it != mElements.rend(); ++it) {
    if (it->op == PathOp::CurveTo) return it->pts[2];
    if (it->op != PathOp::Close) return it->pts[0];
    // Close: the current point is the start of this subpath.
    for (auto back = it + 1; back != mElements.rend(); ++back)
      if (back->op == PathOp::MoveTo) return back->pts[0];
    return {};
  }
  return {};
}

// Does nothing on an empty path or after a Close, which has no point of its own to move.
void Path::setLastPoint(PointF p) {
  if (mElements.empty()) return;
  PathElement& last = mElements.back();
  if (last.op == PathOp::CurveTo)
    last.pts[2] = p;
  else if (last.op != PathOp::Close)
    last.pts[0] = p;
}

void Path::transform(const agg::trans_affine& m) {
  for (auto& e : mElements) {
    // Only the points an element uses are mapped. The unused ones must stay as they were, because
    // sameElements compares all three.
    const int n = e.op == PathOp::CurveTo ? 3 : e.op == PathOp::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) m.transform(&e.pts[i].x, &e.pts[i].y);
  }
}

Path Path::flippedVertically(double height) const {
  Path p = *this;
  // The matrix gives y' = height - y and leaves x alone: with height 100, y = 30 becomes 70.
  p.transform(agg::trans_affine(1, 0, 0, -1, 0, height));
  return p;
}

std::vector<Polygon> Path::flatten(double flatness) const {
  std::vector<Polygon> polygons;
  PointF start, current;
  for (const auto& e : mElements) {
    switch (e.op) {
      case PathOp::MoveTo:
        polygons.push_back({e.pts[0]});
        start = current = e.pts[0];
        break;
      case PathOp::LineTo:
        if (polygons.empty()) polygons.push_back({current});
        polygons.back().push_back(e.pts[0]);
        current = e.pts[0];
        break;
      case PathOp::CurveTo:
        if (polygons.empty()) polygons.push_back({current});
        flattenCubic(current, e.pts[0], e.pts[1], e.pts[2], flatness, polygons.back());
        current = e.pts[2];
        break;
      case PathOp::Close:
        // The polygon is implicitly closed; a following segment starts again here.
        current = start;
        break;
    }
  }
  std::erase_if(polygons, [](const Polygon& p) { return p.empty(); });
  return polygons;
}

Path Path::fromPolygons(const std::vector<Polygon>& polygons) {
  Path p;
  for (const auto& poly : polygons) {
    // A single point makes no segment and is dropped. The result has the default nonzero rule, so
    // a caller that needs another must set it, as fromClipper does.
    if (poly.size() < 2) continue;
    p.moveTo(poly[0]);
    for (size_t i = 1; i < poly.size(); ++i) p.lineTo(poly[i]);
    p.close();
  }
  return p;
}

RectF Path::bounds() const {
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -minX, maxY = -minX;
  // Without any point the limits are still infinite and their differences meaningless, hence the
  // flag. A lone MoveTo does count and gives a rectangle of zero size.
  bool any = false;
  for (const auto& poly : flatten(0.01))
    for (const auto& pt : poly) {
      any = true;
      minX = std::min(minX, pt.x);
      minY = std::min(minY, pt.y);
      maxX = std::max(maxX, pt.x);
      maxY = std::max(maxY, pt.y);
    }
  if (!any) return {};
  return {minX, minY, maxX - minX, maxY - minY};
}

bool Path::contains(PointF p) const {
  int winding = 0;
  int crossings = 0;
  for (const auto& poly : flatten(0.05)) {
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
      // The modulo joins the last point to the first, so an open subpath is tested as if closed.
      const PointF a = poly[i], b = poly[(i + 1) % n];
      if (segmentDistance(p, a, b) < 1e-9) return true;  // on the outline
      // Counts edges that cross the horizontal ray from p to the right. Taking <= at both ends
      // gives a shared vertex to one side only, so it is not counted twice, and it skips
      // horizontal edges, which would divide by zero below.
      if ((a.y <= p.y) != (b.y <= p.y)) {
        const double xCross = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (xCross > p.x) {
          ++crossings;
          winding += b.y > a.y ? 1 : -1;
        }
      }
    }
  }
  // Inside two nested outlines of the same direction there are 2 crossings and a winding of 2:
  // outside by even-odd, inside by nonzero.
  return mWinding == WindingRule::EvenOdd ? (crossings & 1) != 0 : winding != 0;
}

void Path::addTo(agg::path_storage& storage) const {
  bool open = false;
  for (const auto& e : mElements) {
    switch (e.op) {
      case PathOp::MoveTo:
        storage.move_to(e.pts[0].x, e.pts[0].y);
        open = true;
        break;
      case PathOp::LineTo:
        storage.line_to(e.pts[0].x, e.pts[0].y);
        break;
      case PathOp::CurveTo:
        storage.curve4(e.pts[0].x, e.pts[0].y, e.pts[1].x, e.pts[1].y, e.pts[2].x, e.pts[2].y);
        break;
      case PathOp::Close:
        if (open) storage.close_polygon();
        open = false;
        break;
    }
  }
}

}  // namespace vt
