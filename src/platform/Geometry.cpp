/*
 * Turns a rectangle's four numbers into brace-nested text through one helper.
 */
#include "platform/Geometry.h"

#include <cstdio>

namespace vt {

static std::string number(double v) {
  char buf[64];
  // Six significant digits at most: 12.50 gives 12.5, 1234567 gives 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string rectToString(const RectF& r) {
  return "{{" + number(r.x) + ", " + number(r.y) + "}, {" + number(r.width) + ", " + number(r.height) + "}}";
}

}  // namespace vt
