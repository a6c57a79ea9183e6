// The one encoder entry: the kind's pixel encoder, then the profile and the
// metadata embedded into its bytes. And the one rule for file extensions.
#include <algorithm>
#include <cctype>

#include "platform/ColorProfile.h"
#include "platform/Log.h"
#include "platform/codecs/CodecsInternal.h"
#include "platform/codecs/Metadata.h"
#include "platform/codecs/PictureKinds.h"

namespace vt::codecs {

namespace {

std::string lowerExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::vector<uint8_t> encodePixels(const Bitmap& bitmap, const EncodeRequest& request, std::string* error) {
  std::vector<uint8_t> bytes;
  switch (request.kind) {
    case FileKind::Jpeg:
      // The EXIF block, with its UserComment, comes with the metadata below.
      return encodeJpeg(bitmap, request.quality, std::string(), error);
    case FileKind::Png:
      bytes = encodePng(bitmap);
      if (bytes.empty()) *error = "PNG: the picture cannot be encoded.";
      return bytes;
    case FileKind::Tiff:
      bytes = encodeTiff(bitmap);
      if (bytes.empty()) *error = "TIFF: the picture cannot be encoded.";
      return bytes;
    // These carry the profile and metadata of the request in their own
    // chunks and boxes.
    case FileKind::Heif:
    case FileKind::Avif: return encodeHeif(bitmap, request, error);
    case FileKind::Webp: return encodeWebp(bitmap, request, error);
    case FileKind::Jxl: return encodeJxl(bitmap, request, error);
    default:
      *error = std::string("Pictures cannot be saved as ") + extensionFor(request.kind) + " files.";
      return {};
  }
}

}  // namespace

const char* extensionFor(FileKind kind) {
  const KindDescription* d = describeKind(kind);
  return d ? d->extensions.front().c_str() : "";
}

FileKind kindForPath(const std::string& path) {
  const std::string ext = lowerExtensionOf(path);
  return ext.empty() ? FileKind::Unknown : kindOfExtension(ext);
}

namespace {

// The kinds whose encoders embed the profile and metadata themselves.
bool embedsOwnExtras(FileKind kind) {
  return kind == FileKind::Heif || kind == FileKind::Avif || kind == FileKind::Webp || kind == FileKind::Jxl;
}

}  // namespace

std::string pathWithExtension(const std::string& path, FileKind kind) {
  if (kindForPath(path) == kind) return path;  // photo.JPEG and ".png" stay as they are
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  // The old extension goes; a name's leading dot (".hidden") is not one.
  const std::string stem = dot != std::string::npos && dot > nameStart ? path.substr(0, dot) : path;
  return stem + "." + extensionFor(kind);
}

EncodeResult encodePicture(const Bitmap& bitmap, const EncodeRequest& request) {
  EncodeResult result;
  if (bitmap.empty()) {
    result.error = "The image is empty.";
    return result;
  }
  const Bitmap* pixels = &bitmap;
  std::vector<uint8_t> profile = request.iccProfile;
  std::unique_ptr<Bitmap> converted;
  if (request.toSrgb) {
    if (!color::isSrgb(profile)) {
      converted = bitmap.clone();
      if (!converted) {
        result.error = "There is not enough memory to convert the picture to sRGB.";
        return result;
      }
      if (!color::convertRgb(*converted, profile, {})) {
        result.error = "The picture's colour profile cannot be used to convert it to sRGB.";
        return result;
      }
      pixels = converted.get();
    }
    profile = color::srgbProfile();
  }
  if (embedsOwnExtras(request.kind)) {
    const PictureMetadata none;
    const PreparedMetadata metadata =
        prepareMetadata(request.strip ? none : request.metadata, pixels->width(), pixels->height(), std::string());
    result.droppedTags = metadata.dropped;
    EncodeRequest own = request;
    own.iccProfile = profile;
    own.metadata = {metadata.exif, metadata.xmp, {}};  // IPTC has no place in these files
    result.bytes = encodePixels(*pixels, own, &result.error);
    return result;
  }
  result.bytes = encodePixels(*pixels, request, &result.error);
  if (result.bytes.empty()) return result;
  const std::string comment = request.kind == FileKind::Jpeg ? request.userComment : std::string();
  const PictureMetadata none;
  PreparedMetadata metadata =
      prepareMetadata(request.strip ? none : request.metadata, pixels->width(), pixels->height(), comment);
  // Metadata too large for the kind (a JPEG segment holds 64 KB) is no
  // failed save: the largest tags go, then the XMP packet, until it fits. A
  // failed attempt leaves the encoded pixels as they were, so no copy is kept.
  for (int attempt = 0;; ++attempt) {
    std::string why;
    if (embedExtras(&result.bytes, request.kind, profile, metadata, &why)) break;
    VT_LOG("metadata not written as it was: %s", why.c_str());
    if (attempt < 64 && dropLargestExifTag(&metadata)) continue;
    if (!metadata.xmp.empty()) {
      metadata.xmp.clear();
      metadata.dropped.push_back("Xmp (the whole packet)");
      continue;
    }
    result.error = why;
    result.bytes.clear();
    break;
  }
  result.droppedTags = metadata.dropped;
  return result;
}

}  // namespace vt::codecs
