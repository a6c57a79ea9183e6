// The "Vantelo" word drawn from our own monoline letters (no font is involved, so
// the picture is the same on every machine), and the default watermark made of it.
#pragma once

#include <QImage>
#include <QPainterPath>

namespace gen {

// Centre lines of the letters, baseline at y = 0, y downwards, starting at x = 0.
// Stroke them with round caps and joins at width strokeWidth.
QPainterPath wordmarkCentreLines(double capHeight, double* strokeWidth);

// 600 x 200: the word in charcoal on a plain warm white.
QImage paintWatermark();

} // namespace gen
