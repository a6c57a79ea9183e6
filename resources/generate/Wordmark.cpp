// Geometric monoline letters V, a, n, t, e, l, o built from lines and circle arcs.
#include "Wordmark.h"

#include <QPainter>
#include <QPainterPathStroker>

namespace gen {

namespace {

// Shared proportions of the letters, all derived from the cap height.
struct Metrics {
    double cap;    // height of V and l
    double xh;     // x-height
    double w;      // stroke width
    double bowl;   // radius of the round letters' centre line
    double gap;    // ink gap between letters
};

Metrics metricsFor(double capHeight)
{
    Metrics m;
    m.cap = capHeight;
    m.xh = 0.68 * capHeight;
    m.w = 0.12 * capHeight;
    m.bowl = (m.xh - m.w) / 2.0;
    m.gap = 0.12 * capHeight;
    return m;
}

// Each letter adds its centre lines at pen position x and returns its ink width.
double letterV(QPainterPath& p, const Metrics& m, double x)
{
    const double width = 0.78 * m.cap;
    p.moveTo(x + m.w / 2, -m.cap + m.w / 2);
    p.lineTo(x + width / 2, -m.w / 2);
    p.lineTo(x + width - m.w / 2, -m.cap + m.w / 2);
    return width;
}

QRectF bowlRect(const Metrics& m, double x)
{
    return QRectF(x + m.w / 2, -m.xh + m.w / 2, 2 * m.bowl, 2 * m.bowl);
}

double letterA(QPainterPath& p, const Metrics& m, double x)
{
    p.addEllipse(bowlRect(m, x));
    const double stem = x + m.w / 2 + 2 * m.bowl;
    p.moveTo(stem, -m.xh + m.w / 2);
    p.lineTo(stem, -m.w / 2);
    return 2 * m.bowl + m.w;
}

double letterN(QPainterPath& p, const Metrics& m, double x)
{
    const double radius = 0.27 * m.cap;
    const double left = x + m.w / 2;
    const double right = left + 2 * radius;
    const double top = -m.xh + m.w / 2;
    p.moveTo(left, top);
    p.lineTo(left, -m.w / 2);
    p.moveTo(left, top + radius);
    p.arcTo(QRectF(left, top, 2 * radius, 2 * radius), 180.0, -180.0);
    p.lineTo(right, -m.w / 2);
    return 2 * radius + m.w;
}

double letterT(QPainterPath& p, const Metrics& m, double x)
{
    const double radius = 0.14 * m.cap;
    const double stem = x + m.w / 2 + 0.1 * m.cap;
    p.moveTo(stem, -0.9 * m.cap + m.w / 2);
    p.lineTo(stem, -m.w / 2 - radius);
    p.arcTo(QRectF(stem, -m.w / 2 - 2 * radius, 2 * radius, 2 * radius), 180.0, 90.0);
    p.lineTo(stem + radius + 0.06 * m.cap, -m.w / 2);
    const double bar = -m.xh + m.w / 2;
    p.moveTo(x + m.w / 2, bar);
    p.lineTo(stem + 0.2 * m.cap, bar);
    return 0.1 * m.cap + 0.2 * m.cap + m.w;
}

double letterE(QPainterPath& p, const Metrics& m, double x)
{
    const QRectF rect = bowlRect(m, x);
    p.moveTo(rect.left(), rect.center().y());
    p.lineTo(rect.right(), rect.center().y());
    p.arcTo(rect, 0.0, 312.0);
    return 2 * m.bowl + m.w;
}

double letterL(QPainterPath& p, const Metrics& m, double x)
{
    p.moveTo(x + m.w / 2, -m.cap + m.w / 2);
    p.lineTo(x + m.w / 2, -m.w / 2);
    return m.w;
}

double letterO(QPainterPath& p, const Metrics& m, double x)
{
    p.addEllipse(bowlRect(m, x));
    return 2 * m.bowl + m.w;
}

} // namespace

QPainterPath wordmarkCentreLines(double capHeight, double* strokeWidth)
{
    const Metrics m = metricsFor(capHeight);
    QPainterPath path;
    double x = 0.0;
    x += letterV(path, m, x) + m.gap * 0.35; // the open V tucks over the bowl of the a
    x += letterA(path, m, x) + m.gap;
    x += letterN(path, m, x) + m.gap;
    x += letterT(path, m, x) + m.gap * 0.7;
    x += letterE(path, m, x) + m.gap;
    x += letterL(path, m, x) + m.gap;
    letterO(path, m, x);
    if (strokeWidth)
        *strokeWidth = m.w;
    return path;
}

QImage paintWatermark()
{
    QImage image(600, 200, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF1, 0xEA));

    double strokeWidth = 0.0;
    const QPainterPath lines = wordmarkCentreLines(96.0, &strokeWidth);
    QPainterPathStroker stroker;
    stroker.setWidth(strokeWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    const QPainterPath ink = stroker.createStroke(lines).simplified();

    // Centre the word's ink, not its pen advance, in the picture.
    const QRectF bounds = ink.boundingRect();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QPointF(image.width() / 2.0, image.height() / 2.0) - bounds.center());
    painter.fillPath(ink, QColor(0x23, 0x26, 0x2B));
    return image;
}

} // namespace gen
