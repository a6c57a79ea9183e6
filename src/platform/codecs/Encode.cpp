// The one encoder entry: the kind's pixel encoder, then the profile and the
// metadata embedded into its bytes. And the one rule for file extensions.
#include <algorithm>
#include <cctype>
#include <functional>

#include "platform/ColorProfile.h"
#include "platform/Log.h"
#include "platform/AtomicFileWriter.h"
#include "platform/codecs/ByteSink.h"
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

namespace {

// The pixels a request encodes: the bitmap itself, or its copy converted to
// sRGB; and the profile the file gets.
struct SourcePixels {
  const Bitmap* pixels = nullptr;
  std::unique_ptr<Bitmap> converted;
  std::vector<uint8_t> profile;
};

bool sourcePixels(const Bitmap& bitmap, const EncodeRequest& request, SourcePixels* source, std::string* error) {
  if (bitmap.empty()) {
    *error = "The image is empty.";
    return false;
  }
  source->pixels = &bitmap;
  source->profile = request.iccProfile;
  if (!request.toSrgb) return true;
  if (!color::isSrgb(source->profile)) {
    source->converted = bitmap.clone();
    if (!source->converted) {
      *error = "There is not enough memory to convert the picture to sRGB.";
      return false;
    }
    if (!color::convertRgb(*source->converted, source->profile, {})) {
      *error = "The picture's colour profile cannot be used to convert it to sRGB.";
      return false;
    }
    source->pixels = source->converted.get();
  }
  source->profile = color::srgbProfile();
  return true;
}

// Makes the metadata fit where `embed` puts it: a kind's limits (a JPEG
// segment holds 64 KB) are no failed save. The largest tags go, then the XMP
// packet, until `embed` succeeds; `embed` must leave nothing behind when it
// fails, and sets *fatal for a failure no smaller metadata would mend.
using Embedder = std::function<bool(const PreparedMetadata&, std::string* why, bool* fatal)>;

bool embedFitting(PreparedMetadata* metadata, std::string* error, const Embedder& embed) {
  for (int attempt = 0;; ++attempt) {
    std::string why;
    bool fatal = false;
    if (embed(*metadata, &why, &fatal)) return true;
    if (fatal) {
      *error = why;
      return false;
    }
    VT_LOG("metadata not written as it was: %s", why.c_str());
    if (attempt < 64 && dropLargestExifTag(metadata)) continue;
    if (!metadata->xmp.empty()) {
      metadata->xmp.clear();
      metadata->dropped.push_back("Xmp (the whole packet)");
      continue;
    }
    *error = why;
    return false;
  }
}

// Encodes the picture with its profile and metadata into the sink. A TIFF's
// metadata is embedded after its pixels by `embedTiff`, which rewrites what
// the sink holds.
bool encodeInto(const Bitmap& bitmap, const EncodeRequest& request, detail::ByteSink& sink, EncodeResult* result,
                const std::function<bool(const std::vector<uint8_t>&, const PreparedMetadata&, std::string*)>& embedTiff) {
  SourcePixels source;
  if (!sourcePixels(bitmap, request, &source, &result->error)) return false;
  const Bitmap& pixels = *source.pixels;
  const PictureMetadata none;
  const std::string comment = request.kind == FileKind::Jpeg ? request.userComment : std::string();
  PreparedMetadata metadata = prepareMetadata(request.strip ? none : request.metadata, pixels.width(), pixels.height(),
                                              embedsOwnExtras(request.kind) ? std::string() : comment);
  auto finish = [&](bool ok) {
    result->droppedTags = metadata.dropped;
    return ok;
  };
  switch (request.kind) {
    case FileKind::Jpeg: {
      std::vector<detail::JpegSegment> segments;
      if (!embedFitting(&metadata, &result->error, [&](const PreparedMetadata& m, std::string* why, bool*) {
            return jpegExtraSegments(source.profile, m, &segments, why);
          }))
        return finish(false);
      return finish(detail::encodeJpegTo(pixels, request.quality, segments.empty() ? nullptr : &segments, sink,
                                         &result->error));
    }
    case FileKind::Png: {
      detail::PngExtraChunks chunks;
      if (!embedFitting(&metadata, &result->error, [&](const PreparedMetadata& m, std::string* why, bool*) {
            return pngExtraChunks(source.profile, m, &chunks, why);
          }))
        return finish(false);
      return finish(detail::encodePngTo(pixels, chunks, sink, &result->error));
    }
    case FileKind::Tiff:
      // Each attempt writes the pixels again: a failed embedding may have
      // left the file half rewritten.
      return finish(embedFitting(&metadata, &result->error, [&](const PreparedMetadata& m, std::string* why, bool* fatal) {
        if (!sink.clear() || !detail::encodeTiffTo(pixels, sink, why)) {
          *fatal = true;
          return false;
        }
        return embedTiff(source.profile, m, why);
      }));
    default: break;
  }
  // The kinds that carry the profile and metadata in their own chunks and boxes.
  EncodeRequest own = request;
  own.iccProfile = source.profile;
  own.metadata = {metadata.exif, metadata.xmp, {}};  // IPTC has no place in these files
  const std::vector<uint8_t> bytes = encodePixels(pixels, own, &result->error);
  if (bytes.empty()) return finish(false);
  if (!sink.write(bytes.data(), bytes.size())) {
    result->error = "There is not enough memory to write the file.";
    return finish(false);
  }
  return finish(true);
}

}  // namespace

EncodeResult encodePicture(const Bitmap& bitmap, const EncodeRequest& request) {
  EncodeResult result;
  std::vector<uint8_t> bytes;
  detail::MemorySink sink(&bytes);
  const bool ok = encodeInto(bitmap, request, sink, &result,
                             [&](const std::vector<uint8_t>& profile, const PreparedMetadata& m, std::string* why) {
                               return embedExtras(&bytes, FileKind::Tiff, profile, m, why);
                             });
  if (ok && !bytes.empty()) {
    result.bytes = std::move(bytes);
    result.error.clear();
  } else if (result.error.empty()) {
    result.error = "The picture cannot be encoded.";
  }
  return result;
}

SaveResult encodePictureInto(const Bitmap& bitmap, const EncodeRequest& request, OutputFile& file) {
  SaveResult result;
  detail::FileSink sink(&file);
  EncodeResult encoded;
  // Exiv2 reopens the file by its descriptor: the temporary file's name may
  // have been replaced meanwhile by anyone who may write in its folder.
  const bool ok = encodeInto(bitmap, request, sink, &encoded,
                             [&](const std::vector<uint8_t>& profile, const PreparedMetadata& m, std::string* why) {
                               return embedExtrasInFile(file.reopenPath(), FileKind::Tiff, profile, m, why) &&
                                      file.refreshSize();
                             });
  result.droppedTags = std::move(encoded.droppedTags);
  // A file that failed says why (a full disk) better than the encoder that stopped on it.
  if (!file.ok()) {
    result.error = file.error();
  } else if (!ok) {
    result.error = encoded.error.empty() ? "The picture cannot be encoded." : encoded.error;
    file.fail(result.error);
  } else {
    result.ok = true;
  }
  return result;
}

SaveResult savePicture(const Bitmap& bitmap, const EncodeRequest& request, const std::string& path) {
  AtomicFile file(path);
  if (!file.ok()) {
    SaveResult refused;
    refused.error = file.error();
    refused.locked = file.result().locked;
    return refused;
  }
  SaveResult result = encodePictureInto(bitmap, request, file);
  if (!result.ok) return result;
  const FileWriteResult committed = file.commit();
  result.ok = committed.ok;
  result.error = committed.error;
  return result;
}

}  // namespace vt::codecs
