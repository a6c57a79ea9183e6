/*
 * Keeps a converted copy by working off a list of stale areas: setProfiles makes the converter and
 * marks everything stale, and refresh converts only the stale part of the rectangle asked for.
 */
#include "canvas/DisplayColor.h"

#include "platform/ColorProfile.h"
#include "platform/filters/ParallelRows.h"

namespace vt {

void DisplayColorCopy::setProfiles(const Profile& document, const Profile& screen) {
  mDocument = document;
  mScreen = screen;
  mCopy.reset();
  mConverter.reset();
  mActive = converts(document, screen);
  if (mActive) {
    mConverter = std::make_shared<color::RowConverter>(document, screen);
    // A profile lcms2 cannot use shows the numbers as they are.
    if (!mConverter->ok()) mActive = false;
  }
  markAllDirty();
}

const Bitmap* DisplayColorCopy::refresh(const BitmapView& source, const QRect& imageRect) {
  if (!mActive || source.empty()) return nullptr;
  if (!mCopy || mCopy->width() != source.width || mCopy->height() != source.height) {
    mCopy = Bitmap::create(source.width, source.height);
    if (!mCopy) return nullptr;
    markAllDirty();
  }
  // The clip keeps rows and columns inside both buffers, as markAllDirty's region reaches far past
  // any picture.
  const QRegion todo = mDirty.intersected(imageRect.intersected(QRect(0, 0, source.width, source.height)));
  for (const QRect& r : todo) {
    const color::RowConverter& convert = *mConverter;
    Bitmap& copy = *mCopy;
    parallelRows(r.height(), int64_t{r.width()} * 16, [&](int first, int last) {
      // Bands count from the rectangle's top, last excluded: with top 100, first 0 and last 8 give
      // rows 100 to 107.
      for (int y = r.top() + first; y < r.top() + last; ++y)
        convert.convert(source.row(y) + 4 * r.left(), copy.row(y) + 4 * r.left(), r.width());
    });
  }
  // Stale areas outside imageRect stay listed for a later call.
  mDirty -= todo;
  return mCopy.get();
}

}  // namespace vt
