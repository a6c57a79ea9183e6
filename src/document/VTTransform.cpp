#include "document/VTTransform.h"

#include <cmath>

namespace vt {

float placementAngle(const VTTransform& t) {
  return static_cast<float>(double(t.rotate) / 360.0 * 2.0 * 3.1415926535897);
}

RectF placementRect(const VTTransform& t, SizeF s) {
  const float x = static_cast<float>(double(t.scale) * (-s.width * 0.5));
  const float y = static_cast<float>(double(t.scale) * (-s.height * 0.5));
  return {x, y, static_cast<float>(s.width * t.scale), static_cast<float>(s.height * t.scale)};
}

agg::trans_affine placementMatrix(const VTTransform& t) {
  const double a = placementAngle(t);
  const double c = std::cos(a), s = std::sin(a);
  // Rotation first, then the translation that carries the origin to P; built
  // the way the drawing code appends them: rotate, then translate in the
  // rotated frame by (P.x cos a + P.y sin a, P.y cos a - P.x sin a).
  const double tx = t.position.x * c + t.position.y * s;
  const double ty = t.position.y * c - t.position.x * s;
  agg::trans_affine m = agg::trans_affine_translation(tx, ty);  // applied first to q
  m *= agg::trans_affine_rotation(a);                            // then rotated
  return m;
}

}  // namespace vt
