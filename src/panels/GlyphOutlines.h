// The text tool's geometry: the panel's font, its size steps, and one line of
// text turned into glyph outlines.
#pragma once
#include <QFont>
#include <QRawFont>
#include <QString>
#include <QStringList>

#include "platform/Path.h"

namespace vt {

inline constexpr int kSizePlusTag = 100;
inline constexpr int kSizeMinusTag = 101;

// The size after a press of plus (kSizePlusTag) or minus (kSizeMinusTag):
// by 10 with Shift, by 1 without; any other tag leaves it. Never below 1.
int steppedFontSize(int size, int tag, bool shift);

// Of the alignment buttons that are on, the last of left, centre, right,
// justified wins; none on is left.
Qt::Alignment previewAlignment(bool left, bool center, bool right, bool justify);

// Family names sorted without regard to letter case.
QStringList sortedFontFamilies(QStringList families);
// The family the panel starts with: "Garamond" when there is one, else the first.
int initialFamilyIndex(const QStringList& families);

// The family at size pixels (one pixel per point), in the family's lightest
// face unless bold; italic when asked and the family has it.
QFont textFont(const QString& family, int size, bool bold, bool italic);

// The outlines of text's glyphs, one glyph per character, on one baseline
// that starts at `at`, each glyph advanced by the one before it without
// kerning. The y axis points up: glyphs rise towards larger y.
Path glyphOutlines(const QString& text, const QRawFont& font, PointF at);

}  // namespace vt
