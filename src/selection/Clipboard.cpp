// Pictures on the system clipboard: our lazily encoded offer, and reading
// whatever picture another program put there.
#include "selection/Clipboard.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QImage>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "platform/ColorProfile.h"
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
  PictureData(std::unique_ptr<Bitmap> picture, std::vector<uint8_t> profile)
      : mPicture(std::move(picture)), mProfile(std::move(profile)) {}

  QStringList formats() const override { return {kTiffType, kPngType}; }

 protected:
  QVariant retrieveData(const QString& type, QMetaType) const override {
    if (type == kTiffType) {
      if (mTiff.isEmpty()) mTiff = encode(codecs::FileKind::Tiff);
      return mTiff.isEmpty() ? QVariant() : QVariant(mTiff);
    }
    if (type == kPngType) {
      if (mPng.isEmpty()) mPng = encode(codecs::FileKind::Png);
      return mPng.isEmpty() ? QVariant() : QVariant(mPng);
    }
    return {};
  }

 private:
  QByteArray encode(codecs::FileKind kind) const {
    codecs::EncodeRequest request;
    request.kind = kind;
    request.iccProfile = mProfile;
    return toByteArray(codecs::encodePicture(*mPicture, request).bytes);
  }

  std::unique_ptr<Bitmap> mPicture;
  std::vector<uint8_t> mProfile;
  mutable QByteArray mTiff, mPng;
};

std::unique_ptr<Bitmap> decodeType(const QMimeData& data, const QString& type, const std::vector<uint8_t>& into) {
  const QByteArray bytes = data.data(type);
  if (bytes.isEmpty()) return nullptr;
  codecs::DecodeResult decoded =
      codecs::decodeMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
  // Only a picture that says what its colours are is converted; an untagged
  // one is taken as the numbers it holds.
  if (decoded.bitmap && !decoded.iccProfile.empty() && decoded.iccProfile != into)
    color::convertRgb(*decoded.bitmap, decoded.iccProfile, into);
  return std::move(decoded.bitmap);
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

std::unique_ptr<QMimeData> makePictureData(std::unique_ptr<Bitmap> picture, std::vector<uint8_t> profile) {
  if (!picture || picture->empty()) return nullptr;
  return std::make_unique<PictureData>(std::move(picture), std::move(profile));
}

bool holdsPicture(const QMimeData* data) {
  if (!data) return false;
  if (data->hasImage()) return true;
  const QStringList types = data->formats();
  return std::any_of(types.begin(), types.end(), [](const QString& t) { return t.startsWith("image/"); });
}

std::unique_ptr<Bitmap> readPicture(const QMimeData* data, const std::vector<uint8_t>& into) {
  if (!data) return nullptr;
  for (const QString& type : typesToTry(*data))
    if (auto picture = decodeType(*data, type, into)) return picture;
  if (!data->hasImage()) return nullptr;
  return fromQImage(qvariant_cast<QImage>(data->imageData()));
}

bool putPicture(std::unique_ptr<Bitmap> picture, std::vector<uint8_t> profile) {
  auto data = makePictureData(std::move(picture), std::move(profile));
  if (!data) return false;
  QGuiApplication::clipboard()->setMimeData(data.release());  // the clipboard owns it
  return true;
}

bool clipboardHoldsPicture() { return holdsPicture(QGuiApplication::clipboard()->mimeData()); }

std::unique_ptr<Bitmap> clipboardPicture(const std::vector<uint8_t>& into) {
  return readPicture(QGuiApplication::clipboard()->mimeData(), into);
}

}  // namespace vt::clipboard
