// The image reduced for display below 100 %: every screen pixel shows the
// average of the image area it covers, so fine detail turns to its mean
// instead of moiré. The copy is kept between repaints and brought up to date
// only where the image changed.
#pragma once
#include <QImage>
#include <QRegion>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Geometry.h"

namespace vt {

class ReducedView {
 public:
  // A copy for an image of w x h shown at scale (0 < scale < 1): pixel (X, Y)
  // covers the image area [X / scale, (X + 1) / scale) in both directions,
  // clipped to the image. Everything starts out of date.
  ReducedView(int width, int height, double scale);

  bool fits(int width, int height, double scale) const {
    return width == mSourceWidth && height == mSourceHeight && scale == mScale;
  }
  double scale() const { return mScale; }
  // False when the memory for the copy could not be had.
  bool valid() const { return !mImage.isNull(); }
  QSize size() const { return mImage.size(); }

  // The image pixels in imageRect changed: the reduced pixels over them are out of date.
  void markDirty(const RectF& imageRect);
  void markAllDirty() { mDirty = QRegion(mImage.rect()); }

  // Brings the reduced pixels in rect (reduced coordinates) up to date from
  // the image; the caller holds the image still meanwhile.
  void refresh(const BitmapView& image, const QRect& rect);

  // Premultiplied 0xAARRGGBB words, one per reduced pixel.
  const QImage& image() const { return mImage; }

  // The reduction of a rectangle of the image into out (rect.size()), with
  // no copy kept: the same arithmetic, for tests and one-off use.
  static void reduce(const BitmapView& image, double scale, const QRect& rect, QImage& out, QPoint at = {});

 private:
  // For each reduced column (or row): the first image column it reads and
  // its weights, in 1/256, summing to 256.
  struct Taps {
    std::vector<int> first, count, offset;
    std::vector<uint16_t> weight;
  };
  static Taps tapsFor(int sourceLength, int reducedLength, double scale);
  static void reduceRows(const BitmapView& image, const Taps& cols, const Taps& rows, const QRect& rect, QImage& out,
                         QPoint at);

  int mSourceWidth, mSourceHeight;
  double mScale;
  QImage mImage;
  Taps mColumns, mRows;
  QRegion mDirty;
};

}  // namespace vt
