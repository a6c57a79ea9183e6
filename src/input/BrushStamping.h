// The arithmetic of a brush stroke, free of any window: the stroke constants,
// the Bresenham walk that places tip stamps at a fixed spacing along each
// segment, the stroke bounds and the redraw rectangle of a segment.
// Stroke points are bitmap coordinates: x as on the canvas, y up from the
// bottom edge of the image.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "platform/Geometry.h"

namespace vt::brush {

struct StrokeConstants {
  int size = 0;         // S: the tip's side in pixels
  double half = 0;      // S / 2, from a stroke point to the tip's corner
  int pad = 0;          // 1 + S / 2: how far a stamp reaches beyond a point
  int step = 1;         // stamp every step-th pixel of the walk
  double opacity = 0;   // per stamp
};

// The constants for a tool size and the paint colour's alpha. The spacing is
// size x 0.15 rounded; sizes below 10/3 would round it to 0 and paint nothing,
// so they stamp at every pixel instead, and the tip is at least one pixel.
StrokeConstants strokeConstants(double toolSize, double colorAlpha);

struct PixelPoint {
  int x = 0, y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// The lower-left corner of the tip stamped for a stroke point: the point
// minus half, each coordinate truncated towards zero.
PixelPoint stampCorner(double x, double y, double half);

// Walks segment after segment and calls stamp(x, y) with the corner pixel of
// every step-th pixel visited. The counter runs on from one segment to the
// next, so the spacing holds along the whole stroke.
class StampWalker {
 public:
  explicit StampWalker(int step) : mStep(step < 1 ? 1 : step) {}

  int counter() const { return mCounter; }

  // The line from a to b, both included, along its major axis (x on ties)
  // from the end with the smaller major coordinate: a segment drawn right to
  // left stamps the same pixels as drawn left to right.
  template <class Stamp>
  void walk(PixelPoint a, PixelPoint b, Stamp&& stamp) {
    const bool alongX = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
    PixelPoint first = a, last = b;
    if ((alongX ? b.x < a.x : b.y < a.y)) std::swap(first, last);
    const int major0 = alongX ? first.x : first.y, major1 = alongX ? last.x : last.y;
    const int minorDelta = alongX ? last.y - first.y : last.x - first.x;
    const int majorDistance = major1 - major0;
    const int minorStep = minorDelta < 0 ? -1 : 1;
    const int absMinor = std::abs(minorDelta);
    int minor = alongX ? first.y : first.x;
    int error = 2 * absMinor - majorDistance;
    for (int major = major0; major <= major1; ++major) {
      if (++mCounter == mStep) {
        mCounter = 0;
        if (alongX) stamp(major, minor);
        else stamp(minor, major);
      }
      if (error > 0) {
        minor += minorStep;
        error += 2 * absMinor - 2 * majorDistance;
      } else {
        error += 2 * absMinor;
      }
    }
  }

 private:
  int mStep;
  int mCounter = 0;
};

// The stroke's bounds in bitmap coordinates, kept inside 0...W and 0...H.
struct StrokeBounds {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const StrokeBounds&, const StrokeBounds&) = default;
};

// The first segment's generous start box around p0.
StrokeBounds firstSegmentBounds(PointF p0, int pad);
// Widened to hold both ends of a segment with their pad, then clamped.
StrokeBounds widenedBounds(StrokeBounds bounds, PointF p0, PointF p1, int pad, int width, int height);

// The canvas rectangle (y down) a segment's stamps can have changed.
RectF segmentRedrawRect(PointF p0, PointF p1, int pad, int height);
// The same rectangle before the flip, for the diagnostic frame.
RectF segmentBitmapRect(PointF p0, PointF p1, int pad);

}  // namespace vt::brush
