// One picture of the batch in a buffer of its own: the canvas's open, fit,
// watermark and save operations without a window, so that several pictures
// can be converted at once, each on its worker, and the editor's picture is
// never touched. The pixels come out as the canvas's own operations make them.
#pragma once
#include <QByteArray>
#include <QString>
#include <string>
#include <vector>
#include <memory>

#include "platform/Bitmap.h"
#include "platform/Geometry.h"
#include "platform/codecs/Codecs.h"

namespace vt {

class BatchCanvas {
 public:
  // Each returns false with the reason in *why, the user's words.
  // path: file-system bytes, names that are not UTF-8 included.
  bool open(const QByteArray& path, QString* why, const codecs::DecodeOptions& options = {});
  // Resamples the whole picture to the size (whole pixels, truncated).
  bool setImageSize(SizeF size, QString* why);
  void placeWatermark(const Bitmap& mark, PointF point, double alpha);
  // The saves keep the picture's profile and metadata; options as --srgb and --strip.
  void setExportOptions(bool toSrgb, bool strip) { mToSrgb = toSrgb, mStrip = strip; }
  // The picture's file in that kind (quality 1 ... 100 for the lossy ones).
  codecs::EncodeResult encode(codecs::FileKind kind, int quality) const;

  SizeF imageSize() const;
  const Bitmap* bitmap() const { return mBitmap.get(); }

 private:
  std::unique_ptr<Bitmap> mBitmap;
  std::vector<uint8_t> mIccProfile;
  codecs::PictureMetadata mMetadata;
  bool mToSrgb = false;
  bool mStrip = false;
};

}  // namespace vt
