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

namespace vt {

class BatchCanvas {
 public:
  // Each returns false with the reason in *why, the user's words.
  // path: file-system bytes, names that are not UTF-8 included.
  bool open(const QByteArray& path, QString* why);
  // Resamples the whole picture to the size (whole pixels, truncated).
  bool setImageSize(SizeF size, QString* why);
  void placeWatermark(const Bitmap& mark, PointF point, double alpha);
  // The picture's file as TIFF or JPEG (1 ... 100); empty when it cannot be
  // encoded, the reason in *error.
  std::vector<uint8_t> encodeTiff() const;
  std::vector<uint8_t> encodeJpeg(int quality, std::string* error) const;

  SizeF imageSize() const;
  const Bitmap* bitmap() const { return mBitmap.get(); }

 private:
  std::unique_ptr<Bitmap> mBitmap;
};

}  // namespace vt
