/*
 * Turns a line of text into a single path of glyph outlines, and settles the font choices around
 * it: size, alignment, family order, starting family and face. The functions keep no state between
 * calls. textFont builds a QFont while glyphOutlines takes a QRawFont, so the conversion is left
 * to the caller.
 */
#include "panels/GlyphOutlines.h"

#include <QFontInfo>
#include <QPainterPath>
#include <algorithm>

#include "platform/QtImage.h"

namespace vt {

int steppedFontSize(int size, int tag, bool shift) {
  const int step = shift ? 10 : 1;
  if (tag == kSizePlusTag) size += step;
  if (tag == kSizeMinusTag) size -= step;
  // Size 5 with the minus tag and shift gives -5, which is raised to 1.
  return std::max(1, size);
}

Qt::Alignment previewAlignment(bool left, bool center, bool right, bool justify) {
  // A later flag overrides an earlier one, so left and right together give right.
  Qt::Alignment alignment = Qt::AlignLeft;
  if (left) alignment = Qt::AlignLeft;
  if (center) alignment = Qt::AlignHCenter;
  if (right) alignment = Qt::AlignRight;
  if (justify) alignment = Qt::AlignJustify;
  return alignment;
}

QStringList sortedFontFamilies(QStringList families) {
  std::stable_sort(families.begin(), families.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return families;
}

int initialFamilyIndex(const QStringList& families) {
  if (const int garamond = families.indexOf("Garamond"); garamond >= 0) return garamond;
  // Else the family the font configuration gives for "sans-serif".
  QFont sans("sans-serif");
  sans.setStyleHint(QFont::SansSerif);
  const QString family = QFontInfo(sans).family();
  for (int i = 0; i < families.size(); ++i)
    if (families[i].compare(family, Qt::CaseInsensitive) == 0) return i;
  // An empty list also ends here, so 0 does not prove that an entry exists.
  return 0;
}

QFont textFont(const QString& family, int size, bool bold, bool italic) {
  QFont font(family);
  font.setPixelSize(std::max(1, size));
  // Asked for as weight 1 of 15 (5 being regular): the family's face closest
  // to that is its lightest.
  font.setWeight(bold ? QFont::Bold : QFont::Thin);
  font.setItalic(italic);
  // Matches glyphOutlines, which adds up plain advances without pair adjustments.
  font.setKerning(false);
  return font;
}

Path glyphOutlines(const QString& text, const QRawFont& font, PointF at) {
  Path path;
  path.setLineWidth(1.0);
  if (text.isEmpty() || !font.isValid()) return path;
  const QList<quint32> glyphs = font.glyphIndexesForString(text);
  const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
  double x = at.x, y = at.y;
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    // Qt's glyph outlines have y pointing down from the baseline.
    Path glyph = fromQPainterPath(font.pathForGlyph(glyphs[i]));
    // Mirrors the glyph and moves it to the pen: with the pen at (10, 20), the point (3, -7) lands
    // at (13, 27).
    glyph.transform(agg::trans_affine(1, 0, 0, -1, x, y));
    path.appendPath(glyph);
    x += advances.value(i).x();
    y -= advances.value(i).y();  // y down in Qt, up here
  }
  return path;
}

}  // namespace vt
