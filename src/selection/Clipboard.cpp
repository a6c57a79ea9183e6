// Pictures on the system clipboard: our lazily encoded offer, and reading
// whatever picture another program put there.
#include "selection/Clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "platform/QtImage.h"
#include "platform/codecs/Codecs.h"

namespace vt::clipboard {
namespace {

QByteArray toByteArray(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Holds its own copy of the pixels and encodes a type the first time someone
// asks for it (another program, or our own paste).
class PictureData : public QMimeData {
 public:
  explicit PictureData(std::unique_ptr<Bitmap> picture) : mPicture(std::move(picture)) {}

  QStringList formats() const override { return {kTiffType, kPngType}; }

 protected:
  QVariant retrieveData(const QString& type, QMetaType) const override {
    if (type == kTiffType) {
      if (mTiff.isEmpty()) mTiff = toByteArray(codecs::encodeTiff(*mPicture));
      return mTiff.isEmpty() ? QVariant() : QVariant(mTiff);
    }
    if (type == kPngType) {
      if (mPng.isEmpty()) mPng = toByteArray(codecs::encodePng(*mPicture));
      return mPng.isEmpty() ? QVariant() : QVariant(mPng);
    }
    return {};
  }

 private:
  std::unique_ptr<Bitmap> mPicture;
  mutable QByteArray mTiff, mPng;
};

std::unique_ptr<Bitmap> decodeType(const QMimeData& data, const QString& type) {
  const QByteArray bytes = data.data(type);
  if (bytes.isEmpty()) return nullptr;
  return codecs::decodeMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())).bitmap;
}

// TIFF, then PNG, then the other image types in the order offered.
QStringList typesToTry(const QMimeData& data) {
  QStringList types;
  for (const char* preferred : {kTiffType, kPngType})
    if (data.hasFormat(preferred)) types << preferred;
  for (const QString& type : data.formats())
    if (type.startsWith("image/") && !types.contains(type)) types << type;
  return types;
}

}  // namespace

std::unique_ptr<QMimeData> makePictureData(std::unique_ptr<Bitmap> picture) {
  if (!picture || picture->empty()) return nullptr;
  return std::make_unique<PictureData>(std::move(picture));
}

bool holdsPicture(const QMimeData* data) {
  if (!data) return false;
  if (data->hasImage()) return true;
  const QStringList types = data->formats();
  return std::any_of(types.begin(), types.end(), [](const QString& t) { return t.startsWith("image/"); });
}

std::unique_ptr<Bitmap> readPicture(const QMimeData* data) {
  if (!data) return nullptr;
  for (const QString& type : typesToTry(*data))
    if (auto picture = decodeType(*data, type)) return picture;
  if (!data->hasImage()) return nullptr;
  return fromQImage(qvariant_cast<QImage>(data->imageData()));
}

bool putPicture(std::unique_ptr<Bitmap> picture) {
  auto data = makePictureData(std::move(picture));
  if (!data) return false;
  QApplication::clipboard()->setMimeData(data.release());  // the clipboard owns it
  return true;
}

bool clipboardHoldsPicture() { return holdsPicture(QApplication::clipboard()->mimeData()); }

std::unique_ptr<Bitmap> clipboardPicture() { return readPicture(QApplication::clipboard()->mimeData()); }

}  // namespace vt::clipboard
