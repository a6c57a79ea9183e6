// Plain value types for canvas coordinates: one unit is one image pixel,
// origin at the top-left, y downwards.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>

namespace vt {

struct PointF {
  double x = 0, y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

struct SizeF {
  double width = 0, height = 0;
  friend bool operator==(const SizeF&, const SizeF&) = default;
};

struct RectF {
  double x = 0, y = 0, width = 0, height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  PointF center() const { return {x + width / 2, y + height / 2}; }
  bool isEmpty() const { return width <= 0 || height <= 0; }
  bool contains(PointF p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
  RectF united(const RectF& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    const double l = std::min(x, o.x), t = std::min(y, o.y);
    return {l, t, std::max(maxX(), o.maxX()) - l, std::max(maxY(), o.maxY()) - t};
  }
  RectF intersected(const RectF& o) const {
    const double l = std::max(x, o.x), t = std::max(y, o.y);
    const double r = std::min(maxX(), o.maxX()), b = std::min(maxY(), o.maxY());
    if (r <= l || b <= t) return {};
    return {l, t, r - l, b - t};
  }
  friend bool operator==(const RectF&, const RectF&) = default;
};

// Integer pixel rectangle, half-open: columns [left, right), rows [top, bottom).
struct RectI {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool isEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const RectI&, const RectI&) = default;
};

// The rectangle notation the information field shows: {{x, y}, {w, h}}.
std::string rectToString(const RectF& r);

}  // namespace vt
