// Paints the hibiscus picture in layers, back to front: a blurred garden, bokeh,
// leaves with their shadows, five overlapping petals, then the staminal column.
#include "Hibiscus.h"

#include "Raster.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <vector>

namespace gen {

namespace {

// The picture works in pixels of this canvas. The garden is painted at a quarter of it and shadows
// at half, so both sides should stay divisible by 4 to keep those layers at exact scale.
constexpr int kWidth = 1600;
constexpr int kHeight = 1200;
constexpr double kDegree = M_PI / 180.0;

// Petals, column and throat are placed from this point and move with it. The leaf bases in kLeaves
// and the centre of the vignette are separate literals and would have to be moved by hand.
const QPointF kFlowerCentre(720, 640);
constexpr double kFlowerRadius = 430.0;

// Because y grows downwards, a positive angle turns clockwise on screen and -90 points up, the
// same sense as QPainter::rotate. A negative radius gives the opposite direction, which
// columnOutline relies on.
QPointF polar(QPointF centre, double radius, double angleDegrees)
{
    return centre + QPointF(radius * std::cos(angleDegrees * kDegree),
                            radius * std::sin(angleDegrees * kDegree));
}

// Replaces the alpha instead of scaling it. Gradients use it to fade to alpha 0 of the same
// colour.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// ---------------------------------------------------------------- background

// The garden is painted small and blurred, as a lens far out of focus would show it.
QImage paintGarden()
{
    // Everything up to the final scaling uses these quarter-size coordinates (400 x 300), so a
    // glow at (340, 30) ends up around (1360, 120) in the finished picture.
    const int w = kWidth / 4;
    const int h = kHeight / 4;
    QImage small(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&small);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(0x2C, 0x55, 0x2E));
    sky.setColorAt(0.45, QColor(0x44, 0x75, 0x38));
    sky.setColorAt(1.0, QColor(0x1A, 0x36, 0x20));
    // A new QImage has undefined pixels. This opaque fill covers them all, so it has to come
    // before the translucent foliage and glows.
    p.fillRect(small.rect(), sky);

    Random random(1958);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 26; ++i) { // out-of-focus foliage, dark and light
        const bool light = i % 3 == 0;
        const QColor tone = light ? QColor(0x8F, 0xB5, 0x4E) : QColor(0x12, 0x2E, 0x16);
        p.save();
        // Centres may lie up to 20 pixels outside the small image, so foliage also runs off the
        // edges instead of stopping short of them.
        p.translate(random.range(-20, w + 20), random.range(-20, h + 20));
        p.rotate(random.range(0, 180));
        p.setBrush(withAlpha(tone, int(random.range(50, light ? 120 : 150))));
        p.drawEllipse(QPointF(0, 0), random.range(20, 70), random.range(8, 26));
        p.restore();
    }

    // Relies on the NoPen set above; the gradient reaches alpha 0 exactly at the radius of the
    // disc, so no edge shows.
    const auto glow = [&p](QPointF at, double radius, QColor color) {
        QRadialGradient g(at, radius);
        g.setColorAt(0.0, color);
        g.setColorAt(1.0, withAlpha(color, 0));
        p.setBrush(g);
        p.drawEllipse(at, radius, radius);
    };
    glow(QPointF(70, 45), 190, QColor(0xDD, 0xE8, 0x8E, 170)); // sun through the leaves
    glow(QPointF(340, 30), 110, QColor(0xB4, 0xD0, 0x68, 120));
    glow(QPointF(365, 75), 34, QColor(0xD8, 0x3A, 0x4A, 200));  // a far-off second flower
    glow(QPointF(352, 62), 22, QColor(0xF0, 0x6A, 0x6A, 160));
    // A dark colour makes this one a patch of shade, in the lower left corner, rather than a
    // light.
    glow(QPointF(30, 270), 90, QColor(0x0C, 0x20, 0x10, 160));
    // The painter has to let go of the image before blur works on its pixels and the scaled copy
    // is taken.
    p.end();

    // The blur is applied before enlarging, so its 5 pixels spread over about 20 in the canvas at
    // a fraction of the work.
    blur(small, 5);
    return small.scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Bright discs of light with a softened rim.
void paintBokeh(QPainter& p)
{
    Random random(77);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 34; ++i) {
        // Limited to the upper three quarters of the canvas, y from 0 to 900.
        const QPointF at(random.range(0, kWidth), random.range(0, kHeight * 0.75));
        const double radius = random.range(18, 70);
        const int alpha = int(random.range(18, 55));
        QRadialGradient g(at, radius);
        const QColor tone = i % 4 == 0 ? QColor(0xFF, 0xF4, 0xC8) : QColor(0xDA, 0xEE, 0xA8);
        // The disc is brightest near its rim, not in the middle: with alpha 30 it starts at 20,
        // rises to 30 at 80% of the radius, then drops to 0 at the edge.
        g.setColorAt(0.0, withAlpha(tone, alpha * 2 / 3));
        g.setColorAt(0.8, withAlpha(tone, alpha));
        g.setColorAt(1.0, withAlpha(tone, 0));
        p.setBrush(g);
        p.drawEllipse(at, radius, radius);
    }
}

// A soft shadow of a shape: drawn at half size, blurred, scaled back.
void paintShadow(QPainter& p, const QPainterPath& shape, QPointF offset, int radius, double opacity)
{
    // The shape and offset are in canvas coordinates but the blur radius is in pixels of this
    // half-size layer, so a radius of 14 softens about 28 canvas pixels. The caller's painter must
    // be in canvas coordinates, since the layer is drawn back over the whole canvas.
    QImage layer(kWidth / 2, kHeight / 2, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        // Scaling is set before translating, so points are shifted first and halved afterwards. An
        // offset of (20, 30) therefore stays in canvas units and moves the layer by (10, 15).
        lp.scale(0.5, 0.5);
        lp.translate(offset);
        lp.fillPath(shape, QColor(0, 0x10, 0, 255));
    }
    // The inner block has ended the layer's painter by now, so the blur sees finished pixels.
    blur(layer, radius);
    p.save();
    p.setOpacity(opacity);
    p.drawImage(QRectF(0, 0, kWidth, kHeight), layer);
    p.restore();
}

// ---------------------------------------------------------------- leaves

struct Leaf {
    // In canvas coordinates; the other measures apply in the leaf's own frame, which leafFrame
    // rotates and moves here.
    QPointF base;
    double angle;  // direction of the midrib, degrees, y down
    double length;
    // Nominal full width. leafOutline gives one side 0.50 of it and the other 0.47, before the
    // teeth are added.
    double width;
    double bend;   // sideways bow of the midrib as a fraction of the length
    // paintLeaf turns this into a brightness factor of 1 - shade / 160, so 60 gives 0.625 and even
    // 100 still keeps 0.375.
    int shade;     // 0 sunlit ... 100 deep in shade
};

// Half-width of an ovate leaf with a broad base and a drawn-out tip.
double leafHalfWidth(double t)
{
    // Gives a fraction from 0 to 1, zero at both ends and widest near t = 0.38, where t to the
    // power 0.72 is one half. t must stay within 0 to 1: past 1 the sine turns negative and the
    // fractional power yields NaN.
    return std::pow(std::sin(M_PI * std::pow(t, 0.72)), 0.85);
}

// Serration: small teeth pointing towards the tip, fading out at base and tip.
double leafTeeth(double t)
{
    if (t < 0.1 || t > 0.97)
        return 1.0;
    // There are 26 teeth along the length. Each rises over three quarters of its span and falls
    // over the last quarter, which leans it towards the tip, and widens the blade by at most 3.5%.
    const double phase = t * 26.0 - std::floor(t * 26.0);
    const double tooth = phase < 0.75 ? phase / 0.75 : (1.0 - phase) / 0.25;
    return 1.0 + 0.035 * tooth;
}

QPointF midrib(const Leaf& leaf, double t)
{
    // A parabola that is zero at both ends and reaches bend * length halfway. A leaf 560 long with
    // bend 0.06 bows 33.6 pixels sideways, yet its tip still lies on the x axis.
    return QPointF(t * leaf.length, leaf.bend * leaf.length * 4.0 * t * (1.0 - t));
}

// The outline in the leaf's own frame: base at the origin, midrib along +x.
QPainterPath leafOutline(const Leaf& leaf)
{
    // Ten points for each of the 26 teeth; far fewer would lose their shape.
    constexpr int kSteps = 260;
    QPainterPath path(QPointF(0, 0));
    for (int side : {-1, 1}) {
        const double sideScale = side < 0 ? 0.5 : 0.47; // leaves are never quite symmetric
        for (int i = 1; i <= kSteps; ++i) {
            // The first side runs from base to tip and the second from tip back to base, so the
            // two join into one loop without crossing.
            const double t = side < 0 ? double(i) / kSteps : 1.0 - double(i) / kSteps;
            const double half = leaf.width * sideScale * leafHalfWidth(t) * leafTeeth(t);
            path.lineTo(midrib(leaf, t) + QPointF(0, side * half));
        }
    }
    path.closeSubpath();
    return path;
}

QTransform leafFrame(const Leaf& leaf)
{
    // Translation is set first so that points are rotated about the leaf's base and then moved.
    // The other order would swing the base around the canvas origin.
    QTransform frame;
    frame.translate(leaf.base.x(), leaf.base.y());
    frame.rotate(leaf.angle);
    return frame;
}

// Expects the painter to be in the leaf's frame and clipped to its outline, as paintLeaf leaves
// it. Pen and brush are changed and not restored here.
void paintLeafVeins(QPainter& p, const Leaf& leaf, QColor vein)
{
    QPainterPath rib;
    rib.moveTo(midrib(leaf, 0.0));
    for (int i = 1; i <= 40; ++i)
        rib.lineTo(midrib(leaf, 0.95 * i / 40.0));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(vein, 170), leaf.width * 0.012, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(rib);

    p.setPen(QPen(withAlpha(vein, 105), leaf.width * 0.006, Qt::SolidLine, Qt::RoundCap));
    for (double t = 0.1; t < 0.86; t += 0.09) {
        for (int side : {-1, 1}) {
            // Side veins leave the midrib at a sharp angle and arch towards the tip.
            const QPointF from = midrib(leaf, t);
            // The cap at 0.95 keeps leafHalfWidth in its range: the last vein starts at t = 0.82
            // and would otherwise ask for 1.02.
            const double reach = leaf.width * 0.45 * leafHalfWidth(std::min(t + 0.2, 0.95));
            const QPointF bendAt = midrib(leaf, t + 0.1) + QPointF(0, side * reach * 0.62);
            // For the last pair this lies at t = 1.04, beyond the tip. midrib still gives a point
            // there, and the clip cuts off the overhang.
            const QPointF to = midrib(leaf, t + 0.22) + QPointF(0, side * reach * 0.9);
            // This path hides the colour parameter of the same name, which the pen already holds.
            QPainterPath vein(from);
            vein.quadTo(bendAt, to);
            p.drawPath(vein);
        }
    }
}

void paintLeaf(QPainter& p, const Leaf& leaf)
{
    const QPainterPath outline = leafOutline(leaf);
    p.save();
    // Replaces the painter's transform rather than adding to it, so the frame is measured from the
    // canvas origin.
    p.setTransform(leafFrame(leaf));

    const double dim = 1.0 - leaf.shade / 160.0;
    const auto tone = [dim](int r, int g, int b) {
        return QColor(int(r * dim), int(g * dim), int(b * dim));
    };
    QLinearGradient body(0, 0, leaf.length, 0);
    body.setColorAt(0.0, tone(0x2A, 0x5E, 0x25));
    body.setColorAt(0.45, tone(0x45, 0x8A, 0x35));
    body.setColorAt(1.0, tone(0x33, 0x72, 0x2B));
    p.fillPath(outline, body);

    // The shade, sheen and veins below are drawn larger than the blade and depend on this clip to
    // stay inside it.
    p.setClipPath(outline);
    // The far half of the blade, beyond the midrib, turns away from the light.
    QPainterPath farHalf(QPointF(0, 0));
    for (int i = 0; i <= 60; ++i)
        farHalf.lineTo(midrib(leaf, i / 60.0));
    farHalf.lineTo(QPointF(leaf.length + 10, leaf.width));
    farHalf.lineTo(QPointF(-10, leaf.width));
    farHalf.closeSubpath();
    p.fillPath(farHalf, QColor(0, 0x18, 0, 70));
    QRadialGradient sheen(midrib(leaf, 0.4) - QPointF(0, leaf.width * 0.18), leaf.width * 0.45);
    sheen.setColorAt(0.0, QColor(0xF0, 0xFF, 0xD8, 55));
    sheen.setColorAt(1.0, QColor(0xF0, 0xFF, 0xD8, 0));
    p.fillRect(QRectF(-10, -leaf.width, leaf.length + 20, 2 * leaf.width), sheen);
    paintLeafVeins(p, leaf, tone(0xB4, 0xD8, 0x7A));
    // The outline's stroke is centred on the edge, so the clip would cut away its outer half.
    p.setClipping(false);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(tone(0x1A, 0x3C, 0x17), 1.6));
    p.drawPath(outline);
    p.restore();
}

// Painted in this order, so later leaves cover earlier ones where they overlap.
const Leaf kLeaves[] = {
    {{640, 560}, 238, 560, 330, 0.06, 60},  // behind, upper left
    {{820, 610}, -24, 800, 420, -0.05, 0},  // right
    {{620, 700}, 196, 780, 430, 0.07, 10},  // left
    {{760, 760}, 62, 640, 380, 0.06, 20},   // down right
    {{660, 760}, 128, 600, 350, -0.05, 35}, // down left
};

// Gives the same outline in canvas coordinates, for joining leaves into one shadow shape without a
// painter.
QPainterPath leafInCanvas(const Leaf& leaf)
{
    return leafFrame(leaf).map(leafOutline(leaf));
}

// ---------------------------------------------------------------- petals

struct Petal {
    double axis;     // degrees, y down
    // About 44 degrees with axes 72 apart, so neighbouring petals overlap by roughly 16 degrees.
    double halfSpan; // degrees either side of the axis
    double radius;
    double ruffle;   // phase of the wavy rim
};

double petalRadius(const Petal& petal, double u)
{
    // u runs from -1 to 1 across the petal and must not leave that range, or the power of a
    // negative number gives NaN. The profile is 1 on the axis, about 0.90 at u = 0.5 and 0 at both
    // edges, which brings the outline back to the flower centre.
    const double profile = std::pow(1.0 - std::pow(std::abs(u), 2.2), 0.42);
    const double wave = 0.035 * std::sin(u * 9.0 + petal.ruffle) +
                        0.022 * std::sin(u * 21.0 + 2.0 * petal.ruffle);
    // The factor with 0.06 makes the side with positive u slightly longer. Scaling the wave by the
    // profile calms the ruffle towards the edges.
    return petal.radius * profile * (1.0 + 0.06 * u) * (1.0 + wave * profile);
}

// Polar outline around the flower centre in a frame where the petal points along +x.
QPainterPath petalOutline(const Petal& petal)
{
    constexpr int kSteps = 220;
    QPainterPath path(QPointF(0, 0));
    for (int i = 0; i <= kSteps; ++i) {
        const double u = -1.0 + 2.0 * i / kSteps;
        path.lineTo(polar(QPointF(0, 0), petalRadius(petal, u), u * petal.halfSpan));
    }
    path.closeSubpath();
    return path;
}

QTransform petalFrame(const Petal& petal)
{
    QTransform frame;
    frame.translate(kFlowerCentre.x(), kFlowerCentre.y());
    frame.rotate(petal.axis);
    return frame;
}

void paintPetalVeins(QPainter& p, const Petal& petal)
{
    Random random(uint64_t(petal.axis * 1000.0) + 5);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 46; ++i) {
        const double u = random.range(-0.9, 0.9);
        const double angle = u * petal.halfSpan;
        const double end = petalRadius(petal, u) * random.range(0.72, 0.95);
        // Veins start close to the throat, squeezed to 60% of their final angle, and fan out on
        // the way to the rim.
        const QPointF from = polar(QPointF(0, 0), petal.radius * 0.08, angle * 0.6);
        const QPointF to = polar(QPointF(0, 0), end, angle);
        const QPointF bend = polar(QPointF(0, 0), end * 0.55, angle * 0.9 + random.range(-3, 3));
        // Two of every three veins are dark; the rest are faint light ones.
        const bool dark = i % 3 != 0;
        const QColor color = dark ? QColor(0x86, 0x06, 0x1C, int(random.range(40, 90)))
                                  : QColor(0xFF, 0x9A, 0x88, int(random.range(20, 45)));
        p.setPen(QPen(color, random.range(1.0, 2.6), Qt::SolidLine, Qt::RoundCap));
        QPainterPath vein(from);
        vein.quadTo(bend, to);
        p.drawPath(vein);
    }
}

void paintPetal(QPainter& p, const Petal& petal)
{
    const QPainterPath outline = petalOutline(petal);
    p.save();
    p.setTransform(petalFrame(petal));

    // Deep crimson eye at the throat, scarlet body, a warmer rim.
    QRadialGradient body(QPointF(0, 0), petal.radius * 1.02);
    body.setColorAt(0.00, QColor(0x2C, 0x00, 0x0A));
    body.setColorAt(0.16, QColor(0x55, 0x01, 0x12));
    body.setColorAt(0.30, QColor(0x9A, 0x08, 0x20));
    body.setColorAt(0.48, QColor(0xD0, 0x17, 0x2A));
    body.setColorAt(0.80, QColor(0xEA, 0x30, 0x36));
    body.setColorAt(1.00, QColor(0xF8, 0x66, 0x52));
    p.fillPath(outline, body);

    p.setClipPath(outline);
    // Across the petal: the side that runs under the next petal lies in its shade,
    // the leading side catches the light. Conical positions run counter-clockwise.
    const double span = petal.halfSpan / 360.0;
    QConicalGradient across(QPointF(0, 0), 0.0);
    across.setColorAt(0.0, QColor(0, 0, 0, 0));
    across.setColorAt(span * 0.6, QColor(0xFF, 0xB0, 0x98, 0));
    across.setColorAt(span * 1.0, QColor(0xFF, 0xB0, 0x98, 40));
    across.setColorAt(1.0 - span * 1.0, QColor(0x30, 0x00, 0x08, 110));
    across.setColorAt(1.0 - span * 0.35, QColor(0x30, 0x00, 0x08, 0));
    across.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(-10, -petal.radius * 1.2, petal.radius * 1.3, petal.radius * 2.4), across);

    QRadialGradient sheen(QPointF(petal.radius * 0.62, -petal.radius * 0.08), petal.radius * 0.32);
    sheen.setColorAt(0.0, QColor(0xFF, 0xE0, 0xD8, 34));
    sheen.setColorAt(1.0, QColor(0xFF, 0xE0, 0xD8, 0));
    p.fillRect(QRectF(0, -petal.radius, petal.radius * 1.2, petal.radius * 2), sheen);
    paintPetalVeins(p, petal);
    p.setClipping(false);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x6A, 0x04, 0x14, 120), 1.6));
    p.drawPath(outline);
    p.restore();
}

std::vector<Petal> makePetals()
{
    std::vector<Petal> petals;
    Random random(31);
    for (int k = 0; k < 5; ++k) {
        // The braces evaluate from left to right, so the random draws go to axis, span, radius and
        // ruffle in that order. Reordering the fields or adding a draw changes the whole flower.
        petals.push_back({-72.0 + k * 72.0 + random.range(-5, 5), 44.0 + random.range(-2, 3),
                          kFlowerRadius * random.range(0.93, 1.04), random.range(0, 6.28)});
    }
    return petals;
}

QPainterPath petalInCanvas(const Petal& petal)
{
    return petalFrame(petal).map(petalOutline(petal));
}

// The wedge on the leading side of a petal, in canvas coordinates.
QPainterPath leadingHalf(const Petal& petal)
{
    QPainterPath wedge(kFlowerCentre);
    // Sweeps from 2 degrees outside the leading edge to the axis: for axis 0 and half span 44,
    // from -46 to 0. The radius of 1.5 times the flower's puts the outer arc well beyond the rim.
    for (int i = 0; i <= 24; ++i)
        wedge.lineTo(polar(kFlowerCentre, kFlowerRadius * 1.5,
                           petal.axis - petal.halfSpan - 2.0 + i * (petal.halfSpan + 2.0) / 24.0));
    wedge.closeSubpath();
    return wedge;
}

// Five petals overlapping like a pinwheel: each lies over the one before it, and
// the leading half of the first is painted again so it lies over the last.
void paintCorolla(QPainter& p, const std::vector<Petal>& petals)
{
    for (size_t k = 0; k < petals.size(); ++k) {
        // The first petal has nothing beneath it yet. Each later one shades its predecessor, and
        // only its leading half lies over that petal, so only that half casts a shadow.
        if (k > 0)
            paintShadow(p, petalInCanvas(petals[k]).intersected(leadingHalf(petals[k])),
                        QPointF(-6, 10), 6, 0.45);
        paintPetal(p, petals[k]);
    }
    // Needs at least one petal; makePetals supplies five.
    const Petal& first = petals.front();
    paintShadow(p, petalInCanvas(first).intersected(leadingHalf(first)), QPointF(-6, 10), 6, 0.45);
    p.save();
    p.setClipPath(leadingHalf(first));
    paintPetal(p, first);
    p.restore();
}

// ---------------------------------------------------------------- column

constexpr double kColumnAngle = -40.0;
constexpr double kColumnLength = kFlowerRadius * 0.8;

QPointF alongColumn(double t)
{
    // A slight upward curve, as the column lifts out of the flower.
    const QPointF straight = polar(kFlowerCentre, t * kColumnLength, kColumnAngle);
    // The lift grows with the square of t, so the column leaves the centre at its nominal angle
    // and is 18 pixels higher at the end.
    return straight + QPointF(0, -18.0 * t * t);
}

QPainterPath columnOutline()
{
    constexpr int kSteps = 60;
    QPainterPath path;
    for (int side : {1, -1}) {
        for (int i = 0; i <= kSteps; ++i) {
            const double t = side > 0 ? double(i) / kSteps : 1.0 - double(i) / kSteps;
            // Tapers from 13 pixels at the base to 7 at the tip.
            const double half = 13.0 - 6.0 * t;
            const QPointF offset = polar(QPointF(0, 0), side * half, kColumnAngle + 90.0);
            // An empty path would otherwise start its first line at the canvas origin.
            if (i == 0 && side > 0)
                path.moveTo(alongColumn(t) + offset);
            else
                path.lineTo(alongColumn(t) + offset);
        }
    }
    path.closeSubpath();
    return path;
}

void paintColumnTube(QPainter& p)
{
    QLinearGradient along(alongColumn(0.0), alongColumn(1.0));
    along.setColorAt(0.0, QColor(0xA8, 0x10, 0x28));
    along.setColorAt(0.35, QColor(0xE0, 0x50, 0x58));
    along.setColorAt(1.0, QColor(0xF6, 0xB8, 0xA8));
    p.fillPath(columnOutline(), along);

    // A light line along the upper side makes the tube round.
    QPainterPath highlight;
    for (int i = 0; i <= 30; ++i) {
        // Runs from t = 0.15 to 0.95, 4 pixels off the centre line. The tube's half-width is still
        // above 7 there, so the line stays inside.
        const QPointF at = alongColumn(0.15 + 0.8 * i / 30.0) +
                           polar(QPointF(0, 0), 4.0, kColumnAngle - 90.0);
        i == 0 ? highlight.moveTo(at) : highlight.lineTo(at);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xFF, 0xE8, 0xE0, 120), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(highlight);
}

void paintStamens(QPainter& p)
{
    Random random(909);
    for (int i = 0; i < 80; ++i) {
        const double t = random.range(0.48, 0.93);
        const QPointF root = alongColumn(t);
        // Up to 150 degrees either side of the column's direction, which keeps filaments from
        // pointing straight back at the base.
        const double angle = kColumnAngle + random.range(-150, 150);
        // Filaments get shorter towards the tip: the factor falls from about 0.96 to 0.82.
        const double length = random.range(14, 36) * (1.1 - 0.3 * t);
        const QPointF tip = polar(root, length, angle);
        p.setPen(QPen(QColor(0xF5, 0xD8, 0xB8, 230), 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(root, tip);

        const double size = random.range(3.6, 5.6);
        // The gradient's centre is shifted up and to the left so the anther looks round and lit
        // from there.
        QRadialGradient pollen(tip - QPointF(size * 0.35, size * 0.35), size * 1.3);
        pollen.setColorAt(0.0, QColor(0xFF, 0xF0, 0x90));
        pollen.setColorAt(0.55, QColor(0xFF, 0xC4, 0x2A));
        pollen.setColorAt(1.0, QColor(0xC8, 0x80, 0x08));
        p.setPen(Qt::NoPen);
        p.setBrush(pollen);
        p.drawEllipse(tip, size, size * 0.8);
    }
}

void paintStigma(QPainter& p)
{
    const QPointF end = alongColumn(1.0);
    for (int k = 0; k < 5; ++k) {
        // Five branches from -96 to 16 degrees, evenly spread about the column's own -40.
        // Neighbouring pads are closer than their diameter, so each overlaps the one before.
        const double angle = kColumnAngle - 56.0 + k * 28.0;
        const QPointF pad = polar(end, 20.0, angle);
        p.setPen(QPen(QColor(0xE8, 0x70, 0x70), 3.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(end, pad);
        QRadialGradient velvet(pad - QPointF(2, 2), 8.5);
        velvet.setColorAt(0.0, QColor(0xE8, 0x3A, 0x52));
        velvet.setColorAt(1.0, QColor(0x8A, 0x06, 0x20));
        p.setPen(Qt::NoPen);
        p.setBrush(velvet);
        p.drawEllipse(pad, 7.5, 7.5);
    }
}

// The column rises out of a dark, velvety throat that hides its cut base.
void paintThroat(QPainter& p)
{
    // The radius of 30 is ample to cover the base of the column, whose half-width is 13.
    QRadialGradient throat(kFlowerCentre, 30.0);
    throat.setColorAt(0.0, QColor(0x24, 0x00, 0x08, 255));
    throat.setColorAt(0.55, QColor(0x3A, 0x00, 0x0E, 230));
    throat.setColorAt(1.0, QColor(0x4A, 0x00, 0x12, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(throat);
    p.drawEllipse(kFlowerCentre, 30.0, 30.0);
}

void paintColumn(QPainter& p)
{
    // The order matters: the shadow goes under the tube, the throat over its base, and stamens and
    // stigma last so they stand in front.
    paintShadow(p, columnOutline(), QPointF(10, 22), 5, 0.5);
    paintColumnTube(p);
    paintThroat(p);
    paintStamens(p);
    paintStigma(p);
}

// ---------------------------------------------------------------- finish

void paintVignette(QPainter& p)
{
    // Fully clear out to 55% of the radius, about 634 pixels from the centre. The corners lie
    // inside the full radius, so even the farthest, the upper right, gets an alpha of only about
    // 89.
    QRadialGradient vignette(QPointF(kWidth * 0.47, kHeight * 0.52), kWidth * 0.72);
    vignette.setColorAt(0.55, QColor(0, 0, 0, 0));
    vignette.setColorAt(1.0, QColor(0, 0x08, 0, 110));
    p.fillRect(QRect(0, 0, kWidth, kHeight), vignette);
}

} // namespace

QImage paintHibiscus()
{
    QImage image = paintGarden();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintBokeh(p);

    // The leaves are united so they cast one even shadow; separate translucent shadows would
    // darken wherever they overlap. The flower below is handled the same way.
    QPainterPath foliage;
    for (const Leaf& leaf : kLeaves)
        foliage = foliage.united(leafInCanvas(leaf));
    paintShadow(p, foliage, QPointF(18, 26), 12, 0.45);
    for (const Leaf& leaf : kLeaves)
        paintLeaf(p, leaf);

    // The same petals serve both the shadow and the corolla, so the two match.
    const std::vector<Petal> petals = makePetals();
    QPainterPath flower;
    for (const Petal& petal : petals)
        flower = flower.united(petalInCanvas(petal));
    paintShadow(p, flower, QPointF(20, 30), 14, 0.55);
    paintCorolla(p, petals);
    paintColumn(p);
    paintVignette(p);
    // Painting must end before the image is converted. The result has no alpha channel.
    p.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace gen
