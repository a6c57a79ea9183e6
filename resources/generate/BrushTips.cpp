// Paints the brush tips. Only alpha matters to the editor; the pixels are black so
// a tip also reads as a dark mark when shown in the brush pop-up.
#include "BrushTips.h"

#include "Raster.h"

#include <QPainter>
#include <QRadialGradient>
#include <cmath>

namespace gen {

namespace {

constexpr double kCentre = kTipSize / 2.0;

QImage blankTip()
{
    QImage image(kTipSize, kTipSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void setCoverage(QImage& image, int x, int y, double coverage)
{
    const int a = int(std::lround(std::clamp(coverage, 0.0, 1.0) * 255.0));
    reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(0, 0, 0, a);
}

// Airbrush-like falloff: full ink in a small core, reaching zero exactly at the rim
// so the stamp leaves no visible square or circle edge.
QImage softRound()
{
    QImage image = blankTip();
    for (int y = 0; y < kTipSize; ++y) {
        for (int x = 0; x < kTipSize; ++x) {
            const double r = std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre) / kCentre;
            const double t = std::clamp((1.0 - r) / 0.8, 0.0, 1.0);
            setCoverage(image, x, y, t * t * (3.0 - 2.0 * t));
        }
    }
    return image;
}

// An antialiased disc of the given diameter, centred in the tile.
QImage hardRound(double diameter)
{
    QImage image = blankTip();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(kCentre, kCentre), diameter / 2.0, diameter / 2.0);
    return image;
}

// Spatter: loose dots that thin out towards the rim.
QImage speckle()
{
    QImage image = blankTip();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    Random random(60601);
    for (int i = 0; i < 110; ++i) {
        const double angle = random.range(0.0, 2.0 * M_PI);
        const double distance = 26.0 * std::pow(random.unit(), 0.75);
        const double radius = random.range(0.7, 2.4) * (1.0 - distance / 40.0);
        painter.setBrush(QColor(0, 0, 0, int(random.range(150, 256))));
        painter.drawEllipse(QPointF(kCentre + distance * std::cos(angle),
                                    kCentre + distance * std::sin(angle)),
                            radius, radius);
    }
    return image;
}

// Chalk on rough paper: a ragged round whose ink breaks up into grain.
QImage chalk()
{
    QImage image = blankTip();
    for (int y = 0; y < kTipSize; ++y) {
        for (int x = 0; x < kTipSize; ++x) {
            const double dx = x + 0.5 - kCentre;
            const double dy = y + 0.5 - kCentre;
            const double angle = std::atan2(dy, dx);
            const double rim = 25.0 + 3.5 * valueNoise(3.0 + 2.5 * std::cos(angle),
                                                       3.0 + 2.5 * std::sin(angle), 7);
            const double inside = std::clamp(rim - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
            const double tooth = valueNoise(x / 2.2, y / 2.2, 11);
            const double grain = valueNoise(x * 0.9, y * 0.9, 23);
            const double ink = std::clamp(1.6 * tooth + 0.6 * grain - 0.55, 0.0, 1.0);
            setCoverage(image, x, y, inside * ink);
        }
    }
    return image;
}

// A flat nib held at 45 degrees: thick and thin strokes depending on direction.
QImage flatNib()
{
    QImage image = blankTip();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.translate(kCentre, kCentre);
    painter.rotate(-45.0);
    painter.drawEllipse(QPointF(0, 0), 28.5, 7.0);
    return image;
}

// Bristles: parallel soft streaks, like a dry flat brush.
QImage bristles()
{
    QImage image = blankTip();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    Random random(4242);
    for (int i = 0; i < 16; ++i) {
        const double x = 6.0 + i * 3.2 + random.range(-0.6, 0.6);
        const double halfLength = 22.0 * std::sqrt(1.0 - std::pow((x - kCentre) / 27.0, 2.0));
        const double y0 = kCentre - halfLength + random.range(0.0, 4.0);
        const double y1 = kCentre + halfLength - random.range(0.0, 4.0);
        QPen pen(QColor(0, 0, 0, int(random.range(140, 240))), random.range(1.4, 2.4),
                 Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(x, y0), QPointF(x, y1));
    }
    return image;
}

} // namespace

std::vector<BrushTip> paintBrushTips()
{
    // B1 matches "Brush60" so the first press paints with the tip shown at launch.
    return {
        {QStringLiteral("Brush60"), softRound()},
        {QStringLiteral("B1"), softRound()},
        {QStringLiteral("B2"), hardRound(58.0)},
        {QStringLiteral("B3"), hardRound(30.0)},
        {QStringLiteral("B4"), speckle()},
        {QStringLiteral("B5"), chalk()},
        {QStringLiteral("B6"), flatNib()},
        {QStringLiteral("B7"), bristles()},
    };
}

} // namespace gen
