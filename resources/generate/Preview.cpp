// Draws the contact sheet: icons at 24 and 48 pixels on light and dark, the
// application icon large, and each brush tip both alone and stamped as a stroke.
#include "Preview.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <cstdio>

namespace gen {

namespace {

const QColor kLight(0xF5, 0xF5, 0xF5);
const QColor kDark(0x2B, 0x2B, 0x2B);
// Edge of one icon cell. The small icon covers x 8 to 32, the large one x 40 to 88 and the name
// the strip from y 62 to 92, so all three fit inside 96 pixels.
constexpr int kCell = 96;

// A file that does not load paints nothing: its place stays blank, the sheet goes on, and the
// caller counts the failure.
bool drawSvg(QPainter& p, const QString& file, const QRectF& where)
{
    QSvgRenderer renderer(file);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(file));
        return false;
    }
    renderer.render(&p, where);
    return true;
}

// The tip tinted the way the brush does it: paint colour, the tip's own alpha.
QImage tinted(const QImage& tip, int size, QColor color)
{
    QImage scaled = tip.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter p(&scaled);
    // SourceIn replaces the colour but multiplies by the alpha already in the image, so a tip
    // pixel at alpha 128 becomes the paint colour at about half strength.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(scaled.rect(), color);
    return scaled;
}

// Stamps along a gentle wave at 0.7 opacity, one stamp every 0.15 of the size.
void drawStrokeSample(QPainter& p, const QImage& tip, QPointF origin, double length)
{
    const int size = 30;
    const QImage stamp = tinted(tip, size, QColor(0xC0, 0x20, 0x40));
    // For size 30 this is 4.5 rounded to 5, so a stroke of length 380 gets 77 stamps, at 0, 5 and
    // so on up to 380.
    const double step = std::round(size * 0.15);
    // The reduced opacity must not leak into the label and tip drawn next with the same painter.
    p.save();
    p.setOpacity(0.7);
    for (double x = 0; x <= length; x += step) {
        const double y = 14.0 * std::sin(x / length * 2.0 * M_PI);
        p.drawImage(QPointF(origin.x() + x, origin.y() + y), stamp);
    }
    p.restore();
}

int drawIconRows(QPainter& p, const QStringList& files, int top)
{
    int failures = 0;
    for (int row = 0; row < 2; ++row) {
        const QColor background = row == 0 ? kLight : kDark;
        p.fillRect(QRect(0, top + row * kCell, kCell * files.size(), kCell), background);
        for (int i = 0; i < files.size(); ++i) {
            const int left = i * kCell;
            // The large drawing reads the same file, so it is not counted. Both rows do count, so
            // one broken icon adds 2; the caller only asks whether the sum is zero.
            failures += !drawSvg(p, files[i], QRectF(left + 8, top + row * kCell + 8, 24, 24));
            drawSvg(p, files[i], QRectF(left + 40, top + row * kCell + 8, 48, 48));
            p.setPen(row == 0 ? kDark : kLight);
            p.drawText(QRect(left, top + row * kCell + 62, kCell, 30), Qt::AlignCenter | Qt::TextWordWrap,
                       QFileInfo(files[i]).completeBaseName());
        }
    }
    return failures;
}

} // namespace

bool writePreview(const QString& resourcesDir, const QString& outputPng)
{
    const QDir root(resourcesDir);
    QStringList icons;
    for (const QString& name : root.entryList({"*.svg"}, QDir::Files, QDir::Name))
        icons << root.filePath(name);
    const QDir toolDir(root.filePath("tools"));
    for (const QString& name : toolDir.entryList({"*.svg"}, QDir::Files, QDir::Name))
        icons << toolDir.filePath(name);
    const QString appIcon = root.filePath("icons/vantelo.svg");
    // Added without looking for it on disk, so a missing application icon shows up as a load
    // failure.
    icons << appIcon;

    const QDir tipDir(root.filePath("brushes"));
    const QStringList tips = tipDir.entryList({"*.png"}, QDir::Files, QDir::Name);

    // Five icons would need only 480 pixels, but the two large panels below need 600.
    const int width = std::max<int>(kCell * icons.size(), 2 * 300);
    const int tipsTop = 2 * kCell + 300;
    // With ten tips the height is 492 + 800 + 20 = 1312.
    QImage sheet(width, tipsTop + int(tips.size()) * 80 + 20, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    int failures = drawIconRows(p, icons, 0);
    p.fillRect(QRect(0, 2 * kCell, 300, 300), kLight);
    p.fillRect(QRect(300, 2 * kCell, 300, 300), kDark);
    // The margin of 22 centres 256 pixels in a panel of 300.
    failures += !drawSvg(p, appIcon, QRectF(22, 2 * kCell + 22, 256, 256));
    drawSvg(p, appIcon, QRectF(322, 2 * kCell + 22, 256, 256));

    for (int i = 0; i < tips.size(); ++i) {
        const QImage tip(tipDir.filePath(tips[i]));
        const int top = tipsTop + i * 80;
        p.setPen(Qt::black);
        p.drawText(QRect(4, top, 70, 60), Qt::AlignVCenter, QFileInfo(tips[i]).completeBaseName());
        p.drawImage(QPointF(80, top + 10), tinted(tip, 60, QColor(0x20, 0x50, 0xC0)));
        drawStrokeSample(p, tip, QPointF(170, top + 20), 380);
    }
    // Painting has to be finished before the image is written.
    p.end();

    // The sheet is saved even when an icon failed, so that the rest can still be looked at.
    if (!sheet.save(outputPng)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(outputPng));
        return false;
    }
    return failures == 0;
}

} // namespace gen
