/*
 * Holds one picture through decode, resize, watermark and encode, carrying its colour profile and
 * metadata from the first step to the last. open has to succeed before the others have anything to
 * work on: until then the size is 0 x 0, a resize fails and a watermark is ignored. A failed open
 * or resize leaves the held picture as it was.
 */
#include "panels/BatchCanvas.h"

#include <QFileInfo>
#include <QFile>

#include "panels/Watermark.h"
#include "platform/Paths.h"
#include "platform/codecs/Codecs.h"
#include "selection/ImageGeometry.h"

namespace vt {
namespace {

QString quotedName(const QByteArray& path) {
  // The name is cut out as bytes before decoding: /a/b.png gives b.png, and without a slash the
  // index is -1 + 1 = 0, which takes the whole path.
  return QString("\u201C%1\u201D").arg(paths::displayName(paths::decodeName(path.mid(path.lastIndexOf('/') + 1))));
}

}  // namespace

bool BatchCanvas::open(const QByteArray& path, QString* why, const codecs::DecodeOptions& options) {
  codecs::DecodeResult decoded = codecs::decodeFile(path.toStdString(), options);
  if (!decoded.ok()) {
    *why = QString("The picture %1 could not be opened. %2").arg(quotedName(path), QString::fromStdString(decoded.error));
    return false;
  }
  mBitmap = std::move(decoded.bitmap);
  mIccProfile = std::move(decoded.iccProfile);
  mMetadata = std::move(decoded.metadata);
  return true;
}

SizeF BatchCanvas::imageSize() const {
  if (!mBitmap) return {0, 0};
  return {double(mBitmap->width()), double(mBitmap->height())};
}

bool BatchCanvas::setImageSize(SizeF size, QString* why) {
  std::string reason;
  if (!mBitmap || !bitmapSizeAllowed(static_cast<int64_t>(size.width), static_cast<int64_t>(size.height), &reason)) {
    *why = "The image cannot be resized. " + QString::fromStdString(reason);
    return false;
  }
  auto resized = resizeImage(mBitmap->view(), size, true);
  if (!resized) {
    *why = QString("The image cannot be resized. There is not enough memory for a %1 x %2 image.")
               .arg(static_cast<int64_t>(size.width))
               .arg(static_cast<int64_t>(size.height));
    return false;
  }
  // The old pixels are the source of the resize, so both bitmaps are in memory until this line.
  mBitmap = std::move(resized);
  return true;
}

void BatchCanvas::placeWatermark(const Bitmap& mark, PointF point, double alpha) {
  if (mBitmap) drawWatermark(*mBitmap, mark, point, alpha);
}

codecs::EncodeResult BatchCanvas::encode(codecs::FileKind kind, int quality) const {
  if (!mBitmap) return {};
  codecs::EncodeRequest request;
  request.kind = kind;
  request.quality = quality;
  // Chosen from the pixels as they are now, after any resize and watermark.
  request.lossless = codecs::usuallyLossless(kind, *mBitmap);
  request.iccProfile = mIccProfile;
  request.metadata = mMetadata;
  request.toSrgb = mToSrgb;
  request.strip = mStrip;
  return codecs::encodePicture(*mBitmap, request);
}

}  // namespace vt
