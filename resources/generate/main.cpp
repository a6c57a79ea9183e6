// make-resources: paints Vantelo's raster resources into a resources folder.
//   make-resources RESOURCES_DIR                  brush tips, Hibiskus.jpg, Title.jpg
//   make-resources --preview SHEET.png RESOURCES_DIR   contact sheet for checking by eye
// Every picture comes from fixed seeds, so running it again gives the same files.
#include "BrushTips.h"
#include "Hibiscus.h"
#include "Preview.h"
#include "Wordmark.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

namespace {

bool save(const QImage& image, const QString& path, int quality = -1)
{
    if (!image.save(path, nullptr, quality)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

bool paintAll(const QDir& root)
{
    bool ok = root.mkpath("brushes") && root.mkpath("images");
    for (const gen::BrushTip& tip : gen::paintBrushTips()) {
        // Saved non-premultiplied: PNG stores straight alpha.
        ok &= save(tip.image.convertToFormat(QImage::Format_ARGB32),
                   root.filePath("brushes/" + tip.name + ".png"));
    }
    ok &= save(gen::paintWatermark(), root.filePath("images/Title.jpg"), 92);
    ok &= save(gen::paintHibiscus(), root.filePath("images/Hibiskus.jpg"), 90);
    return ok;
}

int usage()
{
    std::fprintf(stderr, "usage: make-resources RESOURCES_DIR\n"
                         "       make-resources --preview SHEET.png RESOURCES_DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // No window is shown; the offscreen platform is enough for fonts and SVG.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    if (args.size() == 3 && args[0] == "--preview")
        return gen::writePreview(args[2], args[1]) ? 0 : 1;
    if (args.size() == 1 && !args[0].startsWith('-')) {
        const QDir root(args[0]);
        if (!root.exists()) {
            std::fprintf(stderr, "no such folder: %s\n", qPrintable(args[0]));
            return 1;
        }
        return paintAll(root) ? 0 : 1;
    }
    return usage();
}
