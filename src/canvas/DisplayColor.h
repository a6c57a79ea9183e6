// The picture in the screen's colours: the buffer keeps the file's numbers,
// and what is shown is converted from the document's profile to the
// screen's. The converted copy is kept between repaints and converted again
// only where the picture changed, so a repaint costs what it costs untagged.
#pragma once
#include <QRect>
#include <QRegion>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/ColorProfile.h"

namespace vt {

class DisplayColorCopy {
 public:
  using Profile = std::vector<uint8_t>;

  // The document's profile and the screen's (empty: sRGB). A change starts
  // the copy afresh. No copy is kept when the two describe the same colours.
  void setProfiles(const Profile& document, const Profile& screen);
  // Whether a picture of that profile is shown from a converted copy (a
  // profile lcms2 cannot use aside, which shows the numbers as they are).
  static bool converts(const Profile& document, const Profile& screen) {
    return !(document == screen || (color::isSrgb(document) && color::isSrgb(screen)));
  }
  bool sameProfiles(const Profile& document, const Profile& screen) const {
    return document == mDocument && screen == mScreen;
  }
  bool active() const { return mActive; }

  void markDirty(const QRect& imageRect) { mDirty += imageRect; }
  void markAllDirty() { mDirty = QRegion(0, 0, 1 << 30, 1 << 30); }

  // The converted picture, up to date at least over imageRect, converted on
  // the shared pool; the caller holds the buffer still meanwhile. Null when
  // inactive, or without memory for the copy (the buffer is shown as it is).
  const Bitmap* refresh(const BitmapView& source, const QRect& imageRect);

 private:
  Profile mDocument, mScreen;
  bool mActive = false;
  std::unique_ptr<Bitmap> mCopy;
  std::shared_ptr<color::RowConverter> mConverter;
  QRegion mDirty;
};

}  // namespace vt
