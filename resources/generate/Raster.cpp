// Seeded random numbers, value noise and a separable box blur for the painters.
#include "Raster.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gen {

uint64_t Random::next()
{
    // The state itself only moves by a fixed odd step, wrapping at 64 bits; the mixing below works
    // on the copy z and never feeds back into it.
    uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Random::unit()
{
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The largest
    // result is 1 - 2^-53, so 1 is not reached.
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

double Random::range(double lo, double hi)
{
    return lo + (hi - lo) * unit();
}

namespace {

double latticeValue(int x, int y, uint32_t seed)
{
    // Negative coordinates wrap to large unsigned values, which is well defined, so the lattice
    // goes on to the left of and above zero.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xFFFFFF) / double(0xFFFFFF);
}

// The slope is zero at 0 and 1, which hides the seams between lattice cells; 0.25 gives 0.15625.
double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

// One horizontal box pass of the given radius over every row; channels stay packed
// premultiplied bytes, so the sums are per byte lane.
void boxPassRows(QImage& image, int radius)
{
    const int w = image.width();
    const int window = 2 * radius + 1;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint8_t*>(image.scanLine(y));
        // The row is overwritten from left to right while later windows still need the unblurred
        // bytes, hence the copy.
        std::vector<uint8_t> src(row, row + size_t(w) * 4);
        for (int c = 0; c < 4; ++c) {
            // Edges repeat the border pixel, so the blur does not darken the frame.
            uint32_t sum = 0;
            // For radius 2 the window of pixel 0 counts that pixel three times, then pixels 1 and
            // 2.
            for (int i = -radius; i <= radius; ++i)
                sum += src[size_t(std::clamp(i, 0, w - 1)) * 4 + c];
            for (int x = 0; x < w; ++x) {
                // Adding half the window rounds to nearest; cutting off would darken the image a
                // little with each pass.
                row[size_t(x) * 4 + c] = uint8_t((sum + window / 2) / window);
                const int out = std::clamp(x - radius, 0, w - 1);
                const int in = std::clamp(x + radius + 1, 0, w - 1);
                sum += src[size_t(in) * 4 + c];
                sum -= src[size_t(out) * 4 + c];
            }
        }
    }
}

QImage transposed(const QImage& image)
{
    QImage out(image.height(), image.width(), image.format());
    for (int y = 0; y < image.height(); ++y) {
        // Pixels move as whole 32-bit words, so the format must have four bytes per pixel.
        auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            reinterpret_cast<uint32_t*>(out.scanLine(x))[y] = row[x];
    }
    return out;
}

} // namespace

double valueNoise(double x, double y, uint32_t seed)
{
    // Floor, not a plain cast: -0.5 belongs to cell -1 with fraction 0.5.
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const double fx = smooth(x - x0);
    const double fy = smooth(y - y0);
    const double top = latticeValue(x0, y0, seed) * (1 - fx) + latticeValue(x0 + 1, y0, seed) * fx;
    const double bottom =
        latticeValue(x0, y0 + 1, seed) * (1 - fx) + latticeValue(x0 + 1, y0 + 1, seed) * fx;
    return top * (1 - fy) + bottom * fy;
}

void blur(QImage& image, int radius)
{
    if (radius <= 0)
        return;
    for (int pass = 0; pass < 3; ++pass)
        boxPassRows(image, radius);
    // Turning the image lets the row pass blur the columns too; the second turn restores the
    // orientation.
    image = transposed(image);
    for (int pass = 0; pass < 3; ++pass)
        boxPassRows(image, radius);
    image = transposed(image);
}

} // namespace gen
