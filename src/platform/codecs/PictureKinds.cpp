/*
 * Answers lookups by kind, extension or MIME type by walking one constant table from the top, so
 * the first matching row wins and a miss gives null or Unknown.
 */
#include "platform/codecs/PictureKinds.h"

#include <algorithm>
#include <cctype>

namespace vt::codecs {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // A plain char may be negative, which std::tolower does not accept.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const std::vector<KindDescription>& pictureKinds() {
  // Built on the first call and kept until exit, so the pointers describeKind returns stay valid.
  static const std::vector<KindDescription> kinds = {
      {FileKind::Tiff, "TIFF", {"tiff", "tif"}, {"image/tiff"}, true},
      {FileKind::Jpeg, "JPEG", {"jpg", "jpeg", "jpe"}, {"image/jpeg"}, true},
      {FileKind::Png, "PNG", {"png"}, {"image/png"}, true},
      {FileKind::Psd, "PSD", {"psd", "psb"}, {"image/vnd.adobe.photoshop"}, false},
      {FileKind::Heif, "HEIF", {"heic", "heif", "hif"}, {"image/heic", "image/heif"}, true},
      {FileKind::Avif, "AVIF", {"avif"}, {"image/avif"}, true},
      {FileKind::Webp, "WebP", {"webp"}, {"image/webp"}, true},
      {FileKind::Jxl, "JPEG XL", {"jxl"}, {"image/jxl"}, true},
  };
  return kinds;
}

const KindDescription* describeKind(FileKind kind) {
  for (const KindDescription& d : pictureKinds())
    if (d.kind == kind) return &d;
  return nullptr;
}

const char* kindName(FileKind kind) {
  const KindDescription* d = describeKind(kind);
  return d ? d->name : "unknown";
}

// The whole text must match: "JPG" gives Jpeg, but ".jpg" gives Unknown.
FileKind kindOfExtension(std::string_view extension) {
  for (const KindDescription& d : pictureKinds())
    for (const std::string& e : d.extensions)
      if (equalsIgnoringCase(e, extension)) return d.kind;
  return FileKind::Unknown;
}

FileKind kindOfMimeType(std::string_view mimeType) {
  for (const KindDescription& d : pictureKinds())
    for (const std::string& m : d.mimeTypes)
      if (equalsIgnoringCase(m, mimeType)) return d.kind;
  return FileKind::Unknown;
}

std::vector<std::string> readableExtensions() {
  std::vector<std::string> all;
  // Table order is kept, "tiff", "tif", "jpg" and so on, and kinds that are not writable, such as
  // PSD, are included.
  for (const KindDescription& d : pictureKinds()) all.insert(all.end(), d.extensions.begin(), d.extensions.end());
  return all;
}

}  // namespace vt::codecs
