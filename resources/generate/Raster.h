// Small raster helpers shared by the painters: a seeded random source that gives
// the same pictures on every machine, smooth value noise and a box blur.
#pragma once

#include <QImage>
#include <cstdint>

namespace gen {

// splitmix64: tiny, fast and fully specified, so a seed paints the same picture
// everywhere (the standard distributions are not portable between libraries).
class Random {
public:
    explicit Random(uint64_t seed) : mState(seed) {}
    uint64_t next();
    double unit();                      // [0, 1)
    double range(double lo, double hi); // [lo, hi)

private:
    uint64_t mState;
};

// Lattice value noise in [0, 1], smooth between integer coordinates.
double valueNoise(double x, double y, uint32_t seed);

// Three box passes approximate a Gaussian of about the given radius.
// Works on Format_ARGB32_Premultiplied images in place.
void blur(QImage& image, int radius);

} // namespace gen
