// The placement of a floating selection and the geometry with which a
// floating image is drawn; display, anchoring and copying share it.
#pragma once
#include <agg_trans_affine.h>

#include "platform/Geometry.h"

namespace vt {

struct VTTransform {
  PointF position;   // image coordinates of the floating image's centre
  float scale = 1.0f;
  float rotate = 0.0f;  // degrees; positive turns clockwise on screen (y down)
  bool flipH = false, flipV = false;
  PointF oldPos;     // the rectangle the floating image came from
  SizeF oldSize;
};

// The rotation angle in radians, as a float (the constant is the one the
// editor has always used, not a longer pi).
float placementAngle(const VTTransform& t);

// Destination rectangle in the floating frame, centred on its origin.
RectF placementRect(const VTTransform& t, SizeF imageSize);

// Floating frame to image coordinates: a point q lands on R(a) q + P.
agg::trans_affine placementMatrix(const VTTransform& t);

}  // namespace vt
