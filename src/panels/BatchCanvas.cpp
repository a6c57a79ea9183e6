/*
 * Keeps one decoded picture in memory and runs the load, resize, stamp and save steps on it. open
 * fills the buffer, setImageSize swaps it for a resampled one, placeWatermark draws into it, and
 * both saves encode it and pass the bytes to one shared writer. Until an open succeeds there is no
 * buffer: the size reads 0 by 0, a watermark is ignored, and resizing and saving return false.
 * Each step works on the result of the steps before it, so a watermark placed before a resize is
 * scaled with the picture.
 */
#include "panels/BatchCanvas.h"

#include <QFileInfo>
#include <QSaveFile>

#include "panels/Watermark.h"
#include "platform/Paths.h"
#include "platform/codecs/Codecs.h"
#include "selection/ImageGeometry.h"

namespace vt {
namespace {

QString quotedName(const QString& path) { return QString("\u201C%1\u201D").arg(QFileInfo(path).fileName()); }

// Replaces the file only with a complete new one, as the canvas's saves do.
bool writeWhole(const QString& path, const std::vector<uint8_t>& bytes, const std::string& encodeError,
                QString* why) {
  auto fail = [&](const QString& reason) {
    *why = QString("The image could not be saved as %1. %2").arg(quotedName(path), reason);
    return false;
  };
  // No bytes counts as a failed encoding and is caught before the file is opened, so an existing
  // picture at path stays as it was.
  if (bytes.empty())
    return fail(encodeError.empty() ? QString("It could not be encoded.") : QString::fromStdString(encodeError));
  // QSaveFile collects the bytes in a temporary file and renames it over path in commit; a return
  // before that drops the temporary file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  if (file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
      static_cast<qint64>(bytes.size()))
    return fail(file.errorString());
  if (!file.commit()) return fail(file.errorString());
  return true;
}

}  // namespace

bool BatchCanvas::open(const QString& path, QString* why) {
  const QString expanded = paths::expandTilde(path);
  codecs::DecodeResult decoded = codecs::decodeFile(expanded.toStdString());
  if (!decoded.ok()) {
    *why = QString("The picture %1 could not be opened. %2").arg(quotedName(expanded), QString::fromStdString(decoded.error));
    return false;
  }
  mBitmap = std::move(decoded.bitmap);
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
  // The old buffer lives until here, so a failed resize leaves the picture unchanged, but both
  // copies need memory at once.
  mBitmap = std::move(resized);
  return true;
}

void BatchCanvas::placeWatermark(const Bitmap& mark, PointF point, double alpha) {
  if (mBitmap) drawWatermark(*mBitmap, mark, point, alpha);
}

bool BatchCanvas::saveTiff(const QString& path, QString* why) const {
  if (!mBitmap) return false;
  return writeWhole(path, codecs::encodeTiff(*mBitmap), {}, why);
}

bool BatchCanvas::saveJpeg(const QString& path, int quality, QString* why) const {
  if (!mBitmap) return false;
  std::string error;
  const std::vector<uint8_t> bytes = codecs::encodeJpeg(*mBitmap, quality, codecs::kEditComment, &error);
  return writeWhole(path, bytes, error, why);
}

}  // namespace vt
