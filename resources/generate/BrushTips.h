// Brush tips: 60 x 60 black pixels whose alpha is the ink coverage. The editor
// tints a tip with the paint colour and keeps only its alpha, so colour is unused.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace gen {

constexpr int kTipSize = 60;

struct BrushTip {
    QString name; // resource name without extension: "Brush60", "B1", ...
    QImage image; // kTipSize x kTipSize, ARGB32 premultiplied
};

// The default tip "Brush60" followed by B1, B2, ... in pop-up order.
std::vector<BrushTip> paintBrushTips();

} // namespace gen
