// The sample picture: a red hibiscus with leaves over a soft green garden, painted
// with gradients and paths so that it can be made again from the source.
#pragma once

#include <QImage>

namespace gen {

// 1600 x 1200, opaque.
QImage paintHibiscus();

} // namespace gen
