#include "panels/BatchCanvas.h"

#include <QFileInfo>
#include <QFile>

#include "panels/Watermark.h"
#include "platform/AtomicFileWriter.h"
#include "platform/Paths.h"
#include "platform/codecs/Codecs.h"
#include "selection/ImageGeometry.h"

namespace vt {
namespace {

QString quotedName(const QString& path) { return QString("\u201C%1\u201D").arg(QFileInfo(path).fileName()); }

}  // namespace

bool BatchCanvas::open(const QString& path, QString* why) {
  const QString expanded = paths::expandTilde(path);
  codecs::DecodeResult decoded = codecs::decodeFile(expanded.toStdString());
  if (!decoded.ok()) {
    *why = QString("The picture %1 could not be opened. %2").arg(quotedName(expanded), QString::fromStdString(decoded.error));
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
  mBitmap = std::move(resized);
  return true;
}

void BatchCanvas::placeWatermark(const Bitmap& mark, PointF point, double alpha) {
  if (mBitmap) drawWatermark(*mBitmap, mark, point, alpha);
}

bool BatchCanvas::save(codecs::FileKind kind, int quality, const QString& path, QString* why) const {
  if (!mBitmap) return false;
  codecs::EncodeRequest request;
  request.kind = kind;
  request.quality = quality;
  request.lossless = codecs::usuallyLossless(kind, *mBitmap);
  request.iccProfile = mIccProfile;
  request.metadata = mMetadata;
  request.toSrgb = mToSrgb;
  request.strip = mStrip;
  const codecs::EncodeResult encoded = codecs::encodePicture(*mBitmap, request);
  const FileWriteResult written =
      encoded.ok() ? writeFileAtomically(QFile::encodeName(path).toStdString(), encoded.bytes) : FileWriteResult{};
  if (encoded.ok() && written.ok) return true;
  const std::string reason = encoded.ok() ? written.error : encoded.error;
  *why = QString("The image could not be saved as %1. %2").arg(quotedName(path), QString::fromStdString(reason));
  return false;
}

bool BatchCanvas::saveTiff(const QString& path, QString* why) const {
  return save(codecs::FileKind::Tiff, codecs::kJpegQuality, path, why);
}

bool BatchCanvas::saveJpeg(const QString& path, int quality, QString* why) const {
  return save(codecs::FileKind::Jpeg, quality, path, why);
}

}  // namespace vt
