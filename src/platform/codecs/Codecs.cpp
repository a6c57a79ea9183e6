// The one way into the picture readers: sniff the content, hand it to the
// format's reader, turn the result upright. Also the shared pixel and file
// helpers of the codec files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "platform/ColorProfile.h"
#include "platform/SystemResources.h"
#include "platform/WorkerPool.h"
#include "platform/Log.h"
#include "platform/codecs/CodecsInternal.h"
#include "platform/codecs/Metadata.h"
#include "platform/codecs/PictureKinds.h"

namespace vt::codecs {

namespace {

constexpr uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads a whole regular file. Devices and pipes are refused up front: a read
// from one may never end. False with the reason in *error.
bool readRegularFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = "Cannot read " + path + ": " + why;
    return false;
  };
  const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("it is not a regular file.");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > system::usableMemoryBytes() / 2) return fail("the file is larger than half of the memory this program may use.");
  try {
    bytes->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return fail("not enough memory.");
  }
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::read(file.fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;  // the file shrank while we read it
    done += static_cast<size_t>(n);
  }
  bytes->resize(done);
  return true;
}

bool isHeifBrand(const uint8_t* brand) {
  for (const char* b : {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"})
    if (std::memcmp(brand, b, 4) == 0) return true;
  return false;
}

bool isAvifBrand(const uint8_t* brand) { return std::memcmp(brand, "avif", 4) == 0 || std::memcmp(brand, "avis", 4) == 0; }

// HEIF and AVIF files open with an ISO base media "ftyp" box whose brands
// say what the images are coded with: the major brand first, then the
// compatible ones (a plain "mif1" file names its codec among those).
FileKind sniffIsoBrands(const uint8_t* bytes, size_t size) {
  if (size < 16 || std::memcmp(bytes + 4, "ftyp", 4) != 0) return FileKind::Unknown;
  const uint8_t* major = bytes + 8;
  if (isAvifBrand(major)) return FileKind::Avif;
  if (isHeifBrand(major)) return FileKind::Heif;
  const size_t boxEnd = std::min<size_t>(size, detail::be32(bytes));
  bool general = std::memcmp(major, "mif1", 4) == 0 || std::memcmp(major, "msf1", 4) == 0;
  FileKind named = FileKind::Unknown;
  for (size_t at = 16; at + 4 <= boxEnd; at += 4) {
    const uint8_t* brand = bytes + at;
    if (named == FileKind::Unknown && isAvifBrand(brand)) named = FileKind::Avif;
    if (named == FileKind::Unknown && isHeifBrand(brand)) named = FileKind::Heif;
    general = general || std::memcmp(brand, "mif1", 4) == 0 || std::memcmp(brand, "msf1", 4) == 0;
  }
  if (named != FileKind::Unknown) return named;
  return general ? FileKind::Heif : FileKind::Unknown;
}

// JPEG: SOI, then the next marker. libjpeg skips whatever stands between
// them (junk, or runs of 0xFF fill), so we do too, over a bounded stretch;
// the marker must be one that may follow SOI, so that two stray bytes in
// another file do not pass for a picture.
bool startsJpeg(const uint8_t* bytes, size_t size) {
  if (size < 3 || bytes[0] != 0xff || bytes[1] != 0xd8) return false;
  if (bytes[2] == 0xff) return true;
  constexpr size_t kMaxJunk = 4096;
  for (size_t i = 2; i + 1 < std::min(size, kMaxJunk); ++i) {
    if (bytes[i] != 0xff) continue;
    size_t m = i + 1;
    while (m < size && bytes[m] == 0xff) ++m;  // fill bytes
    if (m >= size) return false;
    const uint8_t marker = bytes[m];
    const bool app = marker >= 0xe0 && marker <= 0xef;
    const bool tables = marker == 0xdb || marker == 0xc4 || marker == 0xdd || marker == 0xfe || marker == 0xcc;
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (app || tables || frame) return true;
    i = m;
  }
  return false;
}

constexpr uint8_t kJxlContainer[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0d, 0x0a, 0x87, 0x0a};

}  // namespace

FileKind sniffKind(const uint8_t* bytes, size_t size) {
  if (size >= 8 && std::memcmp(bytes, kPngMagic, 8) == 0) return FileKind::Png;
  if (startsJpeg(bytes, size)) return FileKind::Jpeg;
  if (size >= 4 && std::memcmp(bytes, "8BPS", 4) == 0) return FileKind::Psd;
  if (size >= 4) {
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    const bool little = bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0 && (bytes[2] == 42 || bytes[2] == 43);
    const bool big = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43);
    if (little || big) return FileKind::Tiff;
  }
  if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0) return FileKind::Webp;
  if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0x0a) return FileKind::Jxl;  // a bare codestream
  if (size >= 12 && std::memcmp(bytes, kJxlContainer, 12) == 0) return FileKind::Jxl;
  return sniffIsoBrands(bytes, size);
}

namespace detail {
namespace {
thread_local const std::atomic<bool>* tCancel = nullptr;
thread_local uint64_t tInputBytes = 0;

struct DecodeScope {
  DecodeScope(const std::atomic<bool>* flag, uint64_t inputBytes) : mOldCancel(tCancel), mOldBytes(tInputBytes) {
    tCancel = flag;
    tInputBytes = inputBytes;
  }
  ~DecodeScope() {
    tCancel = mOldCancel;
    tInputBytes = mOldBytes;
  }
  const std::atomic<bool>* mOldCancel;
  uint64_t mOldBytes;
};
}  // namespace

const std::atomic<bool>* decodeCancelFlag() { return tCancel; }

bool pictureSizeAllowed(int64_t width, int64_t height, std::string* why, int orientation) {
  const uint64_t turnedCopy =
      orientationTransposes(orientation) && width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide
          ? uint64_t(rowBytesForWidth(int(height))) * uint64_t(width)
          : 0;
  return bitmapSizeAllowed(width, height, why, tInputBytes + turnedCopy);
}
}  // namespace detail

namespace {

const char* kUnknownKind =
    "The file is not a TIFF, JPEG, PNG, PSD, HEIF, AVIF, WebP or JPEG XL picture (its first bytes match none of them).";

// What every reader's result goes through: the profile and metadata (the
// shared reader's, `sharedExtras`, unless the kind keeps its own), CMYK made
// sRGB, and the pixels turned upright.
void finishDecode(DecodeResult& result, detail::RawDecode raw, const std::function<PictureExtras()>& sharedExtras) {
  if (detail::decodeCancelled()) {
    result.error = kDecodeCancelled;
    return;
  }
  if (!raw.bitmap) {
    result.error = raw.error.empty() ? std::string(kindName(result.kind)) + ": the picture cannot be read."
                                     : raw.error;
    return;
  }
  // The newer kinds' readers take the profile and metadata from their own
  // chunks and boxes; the others leave them to the shared reader.
  const bool ownExtras = result.kind == FileKind::Heif || result.kind == FileKind::Avif ||
                         result.kind == FileKind::Webp || result.kind == FileKind::Jxl;
  PictureExtras extras = ownExtras ? PictureExtras{} : sharedExtras();
  // A reader that finds the profile itself knows its kind's rules best.
  if (!raw.iccProfile.empty()) extras.iccProfile = std::move(raw.iccProfile);
  if (ownExtras) extras.metadata = std::move(raw.metadata);
  if (!extras.iccProfile.empty() && !color::profileReadable(extras.iccProfile)) {
    result.notice = color::unreadableProfileNotice(extras.iccProfile);
    VT_LOG("%s", result.notice.c_str());
    extras.iccProfile.clear();
  }
  const bool cmykProfile = color::profileColourSpace(extras.iccProfile) == color::kCmykSpace;
  if (raw.cmykInk) {
    // Converted once to sRGB through the picture's profile or a standard one:
    // the document then carries sRGB.
    if (!color::convertCmykToSrgb(*raw.bitmap, cmykProfile ? extras.iccProfile : std::vector<uint8_t>{}))
      detail::inkToArgb(*raw.bitmap);
    extras.iccProfile.clear();
  } else if (!extras.iccProfile.empty() && color::profileColourSpace(extras.iccProfile) != color::kRgbSpace) {
    // A grey or CMYK profile does not describe the RGB buffer we keep.
    VT_LOG("the picture's colour profile is not an RGB one; it is not kept");
    extras.iccProfile.clear();
  }
  result.iccProfile = std::move(extras.iccProfile);
  result.metadata = std::move(extras.metadata);
  result.bitsPerChannel = raw.bitsPerChannel;
  result.bitmap = detail::applyOrientation(std::move(raw.bitmap), raw.orientation, &result.error);
  result.damaged = raw.damaged && result.bitmap;
  result.damage = raw.damage;
  if (!raw.notice.empty()) result.notice = result.notice.empty() ? raw.notice : raw.notice + " " + result.notice;
}

}  // namespace

DecodeResult decodeMemory(const uint8_t* bytes, size_t size, const DecodeOptions& options) {
  DecodeResult result;
  const detail::DecodeScope scope(options.cancel, size);
  if (size == 0 || bytes == nullptr) {
    result.error = "The file is empty.";
    return result;
  }
  result.kind = sniffKind(bytes, size);
  if (result.kind == FileKind::Unknown) {
    result.error = kUnknownKind;
    return result;
  }
  detail::RawDecode raw;
  try {
    switch (result.kind) {
      case FileKind::Jpeg: raw = detail::decodeJpeg(bytes, size, options.allowDamaged, options.minWidth, options.minHeight); break;
      case FileKind::Png: raw = detail::decodePng(bytes, size); break;
      case FileKind::Tiff: raw = detail::decodeTiff(bytes, size); break;
      case FileKind::Psd: raw = detail::decodePsd(bytes, size); break;
      case FileKind::Heif:
      case FileKind::Avif: raw = detail::decodeHeif(bytes, size); break;
      case FileKind::Webp: raw = detail::decodeWebp(bytes, size); break;
      case FileKind::Jxl: raw = detail::decodeJxl(bytes, size); break;
      case FileKind::Unknown: break;
    }
  } catch (const std::bad_alloc&) {  // a row buffer or table that memory could not hold
    result.error = std::string(kindName(result.kind)) + ": not enough memory to read the picture.";
    return result;
  }
  finishDecode(result, std::move(raw), [&] { return readPictureExtras(bytes, size); });
  return result;
}

namespace {

// A TIFF or PNG is read from its file as its reader needs it, never whole:
// the picture is all it holds in memory. Its metadata is read through the
// same descriptor. False for the other kinds, which are read from memory.
bool decodeFromFile(const FileDescriptor& file, uint64_t size, const DecodeOptions& options, DecodeResult* result) {
  uint8_t head[8] = {};
  if (::pread(file.fd, head, sizeof head, 0) != ssize_t(sizeof head)) return false;
  const FileKind kind = sniffKind(head, sizeof head);
  if (kind != FileKind::Tiff && kind != FileKind::Png) return false;
  const detail::DecodeScope scope(options.cancel, 0);
  result->kind = kind;
  detail::RawDecode raw;
  try {
    raw = kind == FileKind::Tiff ? detail::decodeTiffFile(file.fd, size) : detail::decodePngFile(file.fd, size);
  } catch (const std::bad_alloc&) {
    result->error = std::string(kindName(kind)) + ": not enough memory to read the picture.";
    return true;
  }
  finishDecode(*result, std::move(raw),
               [&] { return readPictureExtrasOfFile("/proc/self/fd/" + std::to_string(file.fd)); });
  return true;
}

}  // namespace

bool decodeHoldsTheFile(FileKind kind) {
  static const bool procMounted = ::access("/proc/self/fd", R_OK) == 0;
  return !procMounted || (kind != FileKind::Tiff && kind != FileKind::Png);
}

DecodeResult decodeFile(const std::string& path, const DecodeOptions& options) {
  {
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st {};
    DecodeResult result;
    if (file.fd >= 0 && ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        ::access(("/proc/self/fd/" + std::to_string(file.fd)).c_str(), R_OK) == 0 &&
        decodeFromFile(file, uint64_t(st.st_size), options, &result))
      return result;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readRegularFile(path, &bytes, &error)) {
    DecodeResult result;
    result.error = error;
    return result;
  }
  return decodeMemory(bytes.data(), bytes.size(), options);
}

bool readDimensions(const std::string& path, int* width, int* height) {
  // PNG, PSD and WebP keep their size in the first few bytes; the others go
  // through their libraries, which read only as far as the header needs.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;  // a pipe would block
  uint8_t head[4096] = {};
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return false;
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  int w = 0, h = 0, orientation = 1;
  bool ok = false;
  switch (sniffKind(head, got)) {
    case FileKind::Png: ok = detail::pngDimensions(head, got, &w, &h); break;
    case FileKind::Psd: ok = detail::psdDimensions(head, got, &w, &h); break;
    case FileKind::Jpeg: ok = detail::jpegDimensions(path, &w, &h, &orientation); break;
    case FileKind::Tiff: ok = detail::tiffDimensions(path, &w, &h, &orientation); break;
    case FileKind::Heif:
    case FileKind::Avif: ok = detail::heifDimensions(path, &w, &h); break;
    case FileKind::Webp: ok = detail::webpDimensions(path, &w, &h, &orientation); break;
    case FileKind::Jxl: ok = detail::jxlDimensions(path, &w, &h); break;
    case FileKind::Unknown: break;
  }
  if (!ok) return false;
  if (detail::orientationTransposes(orientation)) std::swap(w, h);
  *width = w;
  *height = h;
  return true;
}

bool hasTransparency(const Bitmap& bitmap) {
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* p = bitmap.row(y);
    for (int x = 0; x < bitmap.width(); ++x)
      if (p[4 * x] != 255) return true;
  }
  return false;
}

bool usuallyLossless(FileKind kind, const Bitmap& bitmap) {
  if (kind == FileKind::Jxl) return true;
  return kind == FileKind::Webp && hasTransparency(bitmap);
}

namespace detail {

void inkToArgb(Bitmap& bitmap) {
  for (int y = 0; y < bitmap.height(); ++y) {
    uint8_t* p = bitmap.row(y);
    for (int x = 0; x < bitmap.width(); ++x, p += 4) {
      const uint32_t k = 255u - p[3];
      const uint8_t r = fromInvertedInk(255u - p[0], k), g = fromInvertedInk(255u - p[1], k),
                    b = fromInvertedInk(255u - p[2], k);
      p[0] = 255, p[1] = r, p[2] = g, p[3] = b;
    }
  }
}

void premultiplyRow(uint8_t* argb, int width) {
  for (int x = 0; x < width; ++x, argb += 4) {
    const uint32_t a = argb[0];
    if (a == 255) continue;
    argb[1] = premultiply(argb[1], a);
    argb[2] = premultiply(argb[2], a);
    argb[3] = premultiply(argb[3], a);
  }
}

bool everyPixelOpaque(const Bitmap& bitmap) {
  std::vector<char> opaque(size_t(bitmap.height()), 1);
  WorkerPool::shared().forEach(bitmap.height(), [&](int y) {
    const uint8_t* p = bitmap.row(y);
    for (int x = 0; x < bitmap.width(); ++x, p += 4)
      if (p[0] != 0xff) {
        opaque[size_t(y)] = 0;
        return;
      }
  });
  return std::all_of(opaque.begin(), opaque.end(), [](char c) { return c != 0; });
}

const uint8_t* unpremultiplyTable() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(256 * 256, 0);
    for (uint32_t a = 1; a < 256; ++a)
      for (uint32_t c = 0; c < 256; ++c) t[a * 256 + c] = static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    return t;
  }();
  return table.data();
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? std::strerror(errno) : "The disk accepted no more data.";
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a full disk or a lost connection only here.
  if (::close(fd) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace detail
}  // namespace vt::codecs
