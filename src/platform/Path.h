// A vector outline in canvas coordinates: move, line, cubic curve and close
// elements, with the stroke settings (width, dash, join, cap) and a winding rule.
// The selection outline, the pencil stroke and the text glyphs are all Paths.
#pragma once
#include <agg_path_storage.h>
#include <agg_trans_affine.h>

#include <array>
#include <vector>

#include "platform/Geometry.h"

namespace vt {

enum class PathOp { MoveTo, LineTo, CurveTo, Close };
enum class WindingRule { NonZero, EvenOdd };
enum class LineJoin { Miter, Round, Bevel };
enum class LineCap { Butt, Round, Square };

struct PathElement {
  PathOp op = PathOp::MoveTo;
  // MoveTo/LineTo use pts[0]; CurveTo uses control 1, control 2, end point.
  std::array<PointF, 3> pts{};
  friend bool operator==(const PathElement&, const PathElement&) = default;
};

using Polygon = std::vector<PointF>;

class Path {
 public:
  Path() = default;
  static Path rect(const RectF& r);
  static Path oval(const RectF& r);  // the ellipse inscribed in r, four cubic curves

  void moveTo(PointF p);
  void lineTo(PointF p);
  void curveTo(PointF c1, PointF c2, PointF end);
  void close();
  void appendRect(const RectF& r);
  void appendOval(const RectF& r);
  void appendPath(const Path& other);  // the elements only, not the settings
  void clear() { mElements.clear(); }
  void reserve(size_t elements) { mElements.reserve(elements); }

  const std::vector<PathElement>& elements() const { return mElements; }
  int elementCount() const { return static_cast<int>(mElements.size()); }
  bool isEmpty() const { return mElements.empty(); }
  // The end point of the last element (the start of its subpath for Close).
  PointF currentPoint() const;
  // Moves the end point of the last element (the polygon lasso's rubber band).
  void setLastPoint(PointF p);

  // Stroke and fill settings.
  double lineWidth() const { return mLineWidth; }
  void setLineWidth(double w) { mLineWidth = w; }
  LineJoin lineJoin() const { return mJoin; }
  void setLineJoin(LineJoin j) { mJoin = j; }
  LineCap lineCap() const { return mCap; }
  void setLineCap(LineCap c) { mCap = c; }
  double miterLimit() const { return mMiterLimit; }
  void setMiterLimit(double m) { mMiterLimit = m; }
  const std::vector<double>& dashPattern() const { return mDash; }
  double dashPhase() const { return mDashPhase; }
  void setDash(std::vector<double> pattern, double phase) {
    mDash = std::move(pattern);
    mDashPhase = phase;
  }
  WindingRule windingRule() const { return mWinding; }
  void setWindingRule(WindingRule w) { mWinding = w; }

  // Maps every point through the affine transform, in place.
  void transform(const agg::trans_affine& m);
  // The mirror (x, y) -> (x, height - y), its own inverse: how outlines reach
  // a drawing context whose y axis points up.
  Path flippedVertically(double height) const;

  // The smallest rectangle holding the outline itself (curves are flattened,
  // so control points that lie outside do not count). Empty path: {}.
  RectF bounds() const;
  // Inside by the path's winding rule; a point on the outline counts as inside.
  bool contains(PointF p) const;

  // The outline as straight segments, one polygon per subpath, curves split
  // until no point strays more than flatness from the curve.
  std::vector<Polygon> flatten(double flatness = 0.1) const;
  static Path fromPolygons(const std::vector<Polygon>& polygons);

  // Feeds the elements to AGG (curves as curve4 commands, for agg::conv_curve).
  void addTo(agg::path_storage& storage) const;

  bool sameElements(const Path& o) const { return mElements == o.mElements; }

 private:
  std::vector<PathElement> mElements;
  double mLineWidth = 1.0;
  LineJoin mJoin = LineJoin::Miter;
  LineCap mCap = LineCap::Butt;
  double mMiterLimit = 10.0;
  std::vector<double> mDash;
  double mDashPhase = 0.0;
  WindingRule mWinding = WindingRule::NonZero;
};

}  // namespace vt
