// Metadata through Exiv2. Exiv2 reports problems by throwing and by its own
// log; both end in our log category, never in a failed open or save.
#include "platform/codecs/Metadata.h"

#include <exiv2/exiv2.hpp>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "platform/Log.h"
#include "platform/codecs/PngWriter.h"

namespace vt::codecs {

namespace {

// File scope keeps this alive for the whole run, which the toolkit needs: it holds only the
// pointer given in ensureExiv2.
std::mutex gXmpToolkitMutex;

// The toolkit passes back as data the pointer given at set-up, and calls once with lock true on
// entry and once with false on leaving. The mutex is not recursive, so one thread must not take it
// twice in a row.
void lockXmpToolkit(void* data, bool lock) {
  auto* mutex = static_cast<std::mutex*>(data);
  if (lock)
    mutex->lock();
  else
    mutex->unlock();
}

void logExiv2(int level, const char* message) {
  // A null message becomes an empty string, since %s must not be given null.
  VT_LOG("Exiv2 (%d): %s", level, message ? message : "");
}

// The XMP toolkit must be set up once, with a lock, before threads use it.
void ensureExiv2() {
  static std::once_flag once;
  // Threads that arrive while the first one is still setting up wait here until it has finished,
  // so none goes on with a half-ready toolkit.
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize(lockXmpToolkit, &gXmpToolkitMutex);
    Exiv2::LogMsg::setHandler(logExiv2);
  });
}

// Tags of IFD0 that describe how a TIFF file stores its pixels: they belong
// to the file they were read from, and the writer of each kind sets its own.
constexpr std::array<const char*, 24> kStructureTags = {
    "ImageWidth",      "ImageLength",    "BitsPerSample",   "Compression",     "PhotometricInterpretation",
    "StripOffsets",    "SamplesPerPixel", "RowsPerStrip",   "StripByteCounts", "PlanarConfiguration",
    "Predictor",       "ExtraSamples",   "SampleFormat",    "TileWidth",       "TileLength",
    "TileOffsets",     "TileByteCounts", "SubIFDs",         "InterColorProfile", "XMLPacket",
    "IPTCNAA",         "ImageResources", "ColorMap",        "FillOrder"};

// Decides by group first, then by tag name. Exif.Image.Compression is structure and
// Exif.Image.Make is not, but Exif.Image2.Make is, because every tag of a further page counts.
// Groups without one of the three prefixes, such as Photo or GPSInfo, are kept whole.
bool isStructureTag(const Exiv2::Exifdatum& datum) {
  const std::string group = datum.groupName();
  // rfind with position 0 can match only at the start, so this is a prefix test: it takes
  // SubImage1 and Image2 as well as Image.
  if (group.rfind("SubImage", 0) == 0 || group.rfind("SubThumb", 0) == 0 || group.rfind("Image", 0) == 0) {
    if (group != "Image") return true;  // Image2, Image3 ...: further pages of a TIFF
    const std::string tag = datum.tagName();
    return std::find(kStructureTags.begin(), kStructureTags.end(), tag) != kStructureTags.end();
  }
  return false;
}

void removeStructureTags(Exiv2::ExifData* exif) {
  // Erasing invalidates the iterator, so the loop goes on from the one erase returns and steps
  // forward itself only when the tag stays.
  for (auto it = exif->begin(); it != exif->end();) it = isStructureTag(*it) ? exif->erase(it) : std::next(it);
}

// Reads the order mark that opens a TIFF header: "MM" is big-endian, "II" little-endian. An empty
// block, as when only fresh tags are written, gives little-endian.
Exiv2::ByteOrder byteOrderOf(const std::vector<uint8_t>& block) {
  return block.size() >= 2 && block[0] == 'M' ? Exiv2::bigEndian : Exiv2::littleEndian;
}

// Turns Exiv2's exception into false, so that callers can try again with fewer tags. The blob's
// content counts only when this returns true.
bool tryEncode(const Exiv2::ExifData& exif, Exiv2::ByteOrder order, Exiv2::Blob* blob) {
  try {
    // encodeExif uses one blob for two attempts; nothing of a failed first one may remain in front
    // of the second.
    blob->clear();
    Exiv2::ExifParser::encode(*blob, order, exif);
    return true;
  } catch (const std::exception& e) {
    VT_LOG("EXIF block cannot be written: %s", e.what());
    return false;
  }
}

// Encodes the block; when that fails as a whole, keeps every tag that can be
// written on its own and names the others.
std::vector<uint8_t> encodeExif(const Exiv2::ExifData& exif, Exiv2::ByteOrder order,
                                std::vector<std::string>* dropped) {
  Exiv2::Blob blob;
  if (tryEncode(exif, order, &blob)) return blob;
  Exiv2::ExifData kept;
  for (const Exiv2::Exifdatum& datum : exif) {
    // Each tag is encoded alone in a block of its own, and only success matters; the bytes are
    // thrown away. With 40 tags of which one fails, kept ends with 39 and dropped gains one key.
    Exiv2::ExifData single;
    single.add(datum);
    Exiv2::Blob ignored;
    if (tryEncode(single, order, &ignored)) {
      kept.add(datum);
    } else {
      dropped->push_back(datum.key());
      VT_LOG("EXIF tag %s cannot be written; the saved picture goes without it", datum.key().c_str());
    }
  }
  // Tags that pass one by one can still fail together, so the reduced set needs its own attempt.
  // If that fails too, the result is empty and dropped names the whole block after the single
  // keys.
  if (tryEncode(kept, order, &blob)) return blob;
  dropped->push_back("Exif (the whole block)");
  return {};
}

// A block of our own, with what every JPEG we wrote carried before.
void addFreshTags(Exiv2::ExifData* exif) {
  (*exif)["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
  (*exif)["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
  (*exif)["Exif.Image.ResolutionUnit"] = uint16_t(2);  // inches
  // ExifVersion has the type "undefined": four characters without a closing zero. A plain string
  // assignment would not give that type, so the value is built by hand; "0230" stands for version
  // 2.30.
  Exiv2::DataValue version(Exiv2::undefined);
  version.read(reinterpret_cast<const Exiv2::byte*>("0230"), 4);
  exif->add(Exiv2::ExifKey("Exif.Photo.ExifVersion"), &version);
  (*exif)["Exif.Photo.ColorSpace"] = uint16_t(1);  // sRGB
}

// Rebuilds the block for the picture about to be saved: decode, strip the structure tags, then set
// the tags that depend on the new pixels. The result is empty when no tag is left and there is no
// comment to store; losses are named in dropped.
std::vector<uint8_t> prepareExif(const PictureMetadata& metadata, int width, int height,
                                 const std::string& userComment, std::vector<std::string>* dropped) {
  Exiv2::ExifData exif;
  if (!metadata.exif.empty()) {
    try {
      Exiv2::ExifParser::decode(exif, metadata.exif.data(), static_cast<uint32_t>(metadata.exif.size()));
    } catch (const std::exception& e) {
      VT_LOG("EXIF block cannot be read back: %s", e.what());
      dropped->push_back("Exif (the whole block)");
      // The decoder may have added some tags before it threw; a partly read block must not pass
      // for the whole one.
      exif.clear();
    }
    removeStructureTags(&exif);
  }
  // This test comes after the stripping, so a block that held nothing but structure tags counts as
  // none. With a comment to store, such a picture gets the fresh tags instead.
  if (exif.empty() && userComment.empty()) return {};
  if (exif.empty()) addFreshTags(&exif);
  // The value 1 tells viewers to show the rows as they are stored. Left at 6, say, the old tag
  // would make them turn the picture by a quarter.
  exif["Exif.Image.Orientation"] = uint16_t(1);
  exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(width);
  exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(height);
  // The embedded thumbnail shows the picture as it was when read, and would not follow any change
  // made since.
  Exiv2::ExifThumb(exif).erase();
  exif["Exif.Image.Software"] = "Vantelo";
  // Exiv2 takes the "charset=Ascii " prefix as an instruction and stores it as the character code
  // that EXIF wants ahead of the text. Without a new comment, one already in the block stays.
  if (!userComment.empty()) exif["Exif.Photo.UserComment"] = "charset=Ascii " + userComment;
  // The block keeps the byte order it was read in.
  return encodeExif(exif, byteOrderOf(metadata.exif), dropped);
}

void setIfPresent(Exiv2::XmpData* xmp, const char* key, const std::string& value) {
  // Looks the key up first because operator[] would add a missing property; a packet gains no
  // properties here, only new values for those it has.
  if (xmp->findKey(Exiv2::XmpKey(key)) != xmp->end()) (*xmp)[key] = value;
}

// Brings the size and orientation in the packet into line with the saved picture. A packet that
// cannot be parsed or written again is returned unchanged rather than dropped, so this path adds
// nothing to the list of losses.
std::string prepareXmp(const std::string& packet, int width, int height) {
  if (packet.empty()) return {};
  Exiv2::XmpData xmp;
  try {
    if (Exiv2::XmpParser::decode(xmp, packet) != 0) return packet;  // kept as the file had it
    setIfPresent(&xmp, "Xmp.tiff.Orientation", "1");
    setIfPresent(&xmp, "Xmp.exif.PixelXDimension", std::to_string(width));
    setIfPresent(&xmp, "Xmp.exif.PixelYDimension", std::to_string(height));
    setIfPresent(&xmp, "Xmp.tiff.ImageWidth", std::to_string(width));
    setIfPresent(&xmp, "Xmp.tiff.ImageLength", std::to_string(height));
    std::string out;
    if (Exiv2::XmpParser::encode(out, xmp, Exiv2::XmpParser::useCompactFormat) != 0) return packet;
    return out;
  } catch (const std::exception& e) {
    VT_LOG("XMP packet kept as read: %s", e.what());
    return packet;
  }
}

// PNG chunks: 4-byte length, type, data, CRC over type and data.
void appendChunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data) {
  // The length counts the data alone, without type or CRC, and goes out big-endian: 300 bytes give
  // 00 00 01 2C.
  const uint32_t length = static_cast<uint32_t>(data.size());
  const uint8_t head[8] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
                           uint8_t(type[0]),      uint8_t(type[1]),      uint8_t(type[2]),     uint8_t(type[3])};
  out->insert(out->end(), head, head + 8);
  out->insert(out->end(), data.begin(), data.end());
  // Starts at head + 4 to leave the length out of the checksum; the next call carries the running
  // value on over the data.
  uLong crc = crc32(0, head + 4, 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  out->insert(out->end(), tail, tail + 4);
}

// Puts an eXIf chunk with the EXIF block before the first IDAT, replacing
// any eXIf the file had.
bool insertPngExif(std::vector<uint8_t>* file, const std::vector<uint8_t>& exif) {
  // The first 8 bytes are the PNG signature, which is no chunk and is copied as it is. The min
  // keeps the range inside a shorter file.
  std::vector<uint8_t> out(file->begin(), file->begin() + std::min<size_t>(8, file->size()));
  size_t at = 8;
  bool placed = false;
  // A chunk without data takes 12 bytes: length, type and CRC at 4 each. Fewer bytes than that
  // cannot hold another one.
  while (at + 12 <= file->size()) {
    const uint8_t* p = file->data() + at;
    const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    // The loop condition guarantees at + 12 <= size, so the subtraction cannot wrap, and a huge
    // length cannot overflow a sum. On false the caller's file is still untouched, since the work
    // goes into out.
    if (length > file->size() - at - 12) return false;
    const bool isExif = std::memcmp(p + 4, "eXIf", 4) == 0;
    // Only the first IDAT triggers the insertion, as the image data may be split over several.
    // IHDR, old eXIf, IDAT, IDAT, IEND becomes IHDR, new eXIf, IDAT, IDAT, IEND.
    if (!placed && std::memcmp(p + 4, "IDAT", 4) == 0) {
      appendChunk(&out, "eXIf", exif);
      placed = true;
    }
    if (!isExif) out.insert(out.end(), p, p + length + 12);
    at += length + 12;
  }
  if (!placed) return false;
  *file = std::move(out);
  return true;
}

}  // namespace

// Takes an EXIF block with or without the 6-byte "Exif" lead-in that JPEG uses, and returns it
// starting at the TIFF header. Less than the 8 bytes of that header, or another order mark, gives
// an empty result: 14 bytes with the lead-in leave 8 and can pass, 13 cannot.
std::vector<uint8_t> exifBlockFrom(const uint8_t* bytes, size_t size) {
  if (size >= 6 && std::memcmp(bytes, "Exif\0\0", 6) == 0) {
    bytes += 6;
    size -= 6;
  }
  const bool tiff = size >= 8 && ((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'));
  return tiff ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
}

namespace {

// The shared reader behind both public ones; they differ only in how they open the image. Since
// extras is declared outside the try, an exception midway still returns what was gathered up to
// then.
PictureExtras extrasOf(Exiv2::Image::AutoPtr (*open)(const void*), const void* source) {
  ensureExiv2();
  PictureExtras extras;
  try {
    Exiv2::Image::AutoPtr image = open(source);
    if (!image.get()) return extras;
    image->readMetadata();
    if (image->iccProfileDefined()) {
      const Exiv2::DataBuf* icc = image->iccProfile();
      extras.iccProfile.assign(icc->pData_, icc->pData_ + icc->size_);
    }
    // A copy, so that stripping tags below leaves the image's own data as read.
    Exiv2::ExifData exif = image->exifData();
    const auto profileTag = exif.findKey(Exiv2::ExifKey("Exif.Image.InterColorProfile"));
    // TIFF can carry the profile as a tag. It serves only when the image reports none itself, and
    // must be fetched before removeStructureTags, which deletes that very tag.
    if (extras.iccProfile.empty() && profileTag != exif.end() && profileTag->size() > 0) {
      extras.iccProfile.resize(profileTag->size());
      profileTag->copy(extras.iccProfile.data(), image->byteOrder());
    }
    removeStructureTags(&exif);
    if (!exif.empty()) {
      // An image can report no valid byte order, for instance when it has no EXIF; whatever is not
      // big-endian is written as little-endian.
      const Exiv2::ByteOrder order = image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
      Exiv2::Blob blob;
      // When encoding fails the EXIF stays empty, but the profile, XMP and IPTC are still
      // returned.
      if (tryEncode(exif, order, &blob)) extras.metadata.exif = std::move(blob);
    }
    extras.metadata.xmp = image->xmpPacket();
    if (!image->iptcData().empty()) {
      const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image->iptcData());
      extras.metadata.iptc.assign(iptc.pData_, iptc.pData_ + iptc.size_);
    }
  } catch (const std::exception& e) {
    VT_LOG("metadata cannot be read: %s", e.what());
  }
  return extras;
}

// Packs pointer and length into the single void* that extrasOf hands to its opener. It does not
// own the bytes, which must outlive the call.
struct MemorySource {
  const uint8_t* bytes;
  size_t size;
};

}  // namespace

PictureExtras readPictureExtras(const uint8_t* bytes, size_t size) {
  const MemorySource source{bytes, size};
  return extrasOf(
      [](const void* s) {
        const auto* m = static_cast<const MemorySource*>(s);
        return Exiv2::ImageFactory::open(m->bytes, static_cast<long>(m->size));
      },
      &source);
}

PictureExtras readPictureExtrasOfFile(const std::string& path) {
  return extrasOf([](const void* p) { return Exiv2::ImageFactory::open(*static_cast<const std::string*>(p)); },
                  &path);
}

// Makes the metadata ready for a picture of the given size, before any file is touched. What
// cannot be carried over ends up in out.dropped instead of stopping the save.
PreparedMetadata prepareMetadata(const PictureMetadata& metadata, int width, int height,
                                 const std::string& userComment) {
  ensureExiv2();
  PreparedMetadata out;
  out.exif = prepareExif(metadata, width, height, userComment, &out.dropped);
  out.xmp = prepareXmp(metadata.xmp, width, height);
  if (!metadata.iptc.empty()) {
    Exiv2::IptcData iptc;
    // Decoding is only a test here: when it succeeds, the original bytes go on unchanged, not a
    // new encoding of them.
    if (Exiv2::IptcParser::decode(iptc, metadata.iptc.data(), static_cast<uint32_t>(metadata.iptc.size())) == 0) {
      out.iptc = metadata.iptc;
    } else {
      out.dropped.push_back("Iptc (the whole block)");
      VT_LOG("IPTC block cannot be read back; the saved picture goes without it");
    }
  }
  return out;
}

// Shrinks the EXIF block by one tag a call, so it can be repeated until the block fits. False
// means there was no block left to shrink; true can also mean that the block is now empty.
bool dropLargestExifTag(PreparedMetadata* metadata) {
  if (metadata->exif.empty()) return false;
  Exiv2::ExifData exif;
  try {
    Exiv2::ExifParser::decode(exif, metadata->exif.data(), static_cast<uint32_t>(metadata->exif.size()));
  } catch (const std::exception&) {
    exif.clear();
  }
  // Compares value sizes; the strict comparison lets the first of equals win. For 20, 60000 and
  // 400 bytes the second tag goes.
  auto largest = exif.end();
  for (auto it = exif.begin(); it != exif.end(); ++it)
    if (largest == exif.end() || it->size() > largest->size()) largest = it;
  // No tag was found, either because the block could not be read or because it held none, so the
  // block goes as a whole.
  if (largest == exif.end()) {
    metadata->exif.clear();
    return true;
  }
  VT_LOG("EXIF tag %s (%ld bytes) does not fit the saved file; it goes", largest->key().c_str(), largest->size());
  // The key must be taken before the erase, which invalidates the iterator.
  metadata->dropped.push_back(largest->key());
  exif.erase(largest);
  // The byte order is read from the old block before the assignment replaces it. Encoding may drop
  // further tags and name them too.
  metadata->exif = encodeExif(exif, byteOrderOf(metadata->exif), &metadata->dropped);
  return true;
}

namespace {

bool hasExtras(const std::vector<uint8_t>& iccProfile, const PreparedMetadata& metadata) {
  return !iccProfile.empty() || !metadata.exif.empty() || !metadata.xmp.empty() || !metadata.iptc.empty();
}

// Sets the profile and metadata on an opened image and writes them into
// its file. PNG's EXIF is left to its own eXIf chunk.
void writeExtrasInto(Exiv2::Image& image, FileKind kind, const std::vector<uint8_t>& iccProfile,
                     const PreparedMetadata& metadata) {
  // Loads what the file already holds, so that writeMetadata below writes it back along with the
  // additions.
  image.readMetadata();
  if (!metadata.exif.empty() && kind != FileKind::Png) {
    Exiv2::ExifData saved;
    Exiv2::ExifParser::decode(saved, metadata.exif.data(), static_cast<uint32_t>(metadata.exif.size()));
    Exiv2::ExifData& target = image.exifData();
    // Tags are merged one by one instead of replacing the whole set: a TIFF's own ImageWidth or
    // StripOffsets are in target and must survive, or its pixels could not be found.
    for (const Exiv2::Exifdatum& datum : saved) target[datum.key()].setValue(&datum.value());
  }
  if (!metadata.xmp.empty()) {
    image.setXmpPacket(metadata.xmp);
    // Makes Exiv2 write the packet just set, instead of generating one from its parsed XMP
    // properties.
    image.writeXmpFromPacket(true);
  }
  if (!metadata.iptc.empty()) {
    Exiv2::IptcData iptc;
    Exiv2::IptcParser::decode(iptc, metadata.iptc.data(), static_cast<uint32_t>(metadata.iptc.size()));
    image.setIptcData(iptc);
  }
  if (!iccProfile.empty()) {
    Exiv2::DataBuf icc(iccProfile.data(), static_cast<long>(iccProfile.size()));
    // With false, Exiv2 takes the profile without its own validity test.
    image.setIccProfile(icc, false);
  }
  image.writeMetadata();
}

// The smallest picture of a kind, for finding what its extras look like.
std::vector<uint8_t> onePixelFile(FileKind kind) {
  // Only JPEG and PNG are made; another kind, like a failed allocation, gives an empty vector,
  // which callers treat as failure.
  const auto pixel = Bitmap::create(1, 1);
  if (!pixel) return {};
  std::memset(pixel->row(0), 0xff, 4);
  std::vector<uint8_t> bytes;
  std::string ignored;
  if (kind == FileKind::Jpeg) return encodeJpeg(*pixel, kJpegQuality, std::string(), &ignored);
  if (kind == FileKind::Png) detail::encodePngTo(*pixel, {}, &bytes, &ignored);
  return bytes;
}

// Each byte is widened before the shift, because a first byte of 0x80 or more shifted by 24 would
// not fit a signed int.
uint32_t be32At(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

bool embedExtras(std::vector<uint8_t>* file, FileKind kind, const std::vector<uint8_t>& iccProfile,
                 const PreparedMetadata& metadata, std::string* error) {
  if (!hasExtras(iccProfile, metadata)) return true;
  // Kinds without support here count as success and leave the file as it is.
  if (kind != FileKind::Jpeg && kind != FileKind::Png && kind != FileKind::Tiff) return true;
  ensureExiv2();
  std::vector<uint8_t> withExtras;
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file->data(), static_cast<long>(file->size()));
    if (!image.get()) {
      *error = "The picture's metadata cannot be written.";
      return false;
    }
    writeExtrasInto(*image, kind, iccProfile, metadata);
    Exiv2::BasicIo& io = image->io();
    // The read starts at the current position, so it has to be set back to the start to return the
    // whole rewritten file.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf written = io.read(static_cast<long>(io.size()));
    withExtras.assign(written.pData_, written.pData_ + written.size_);
  } catch (const std::exception& e) {
    *error = std::string("The picture's metadata cannot be written: ") + e.what();
    return false;
  }
  // writeExtrasInto leaves EXIF out for PNG, so the chunk is added to its finished output.
  if (kind == FileKind::Png && !metadata.exif.empty() && !insertPngExif(&withExtras, metadata.exif)) {
    *error = "The picture's EXIF block cannot be written.";
    return false;
  }
  *file = std::move(withExtras);  // only now: a failure leaves the file as it came
  return true;
}

bool embedExtrasInFile(const std::string& path, FileKind kind, const std::vector<uint8_t>& iccProfile,
                       const PreparedMetadata& metadata, std::string* error) {
  // TIFF alone is handled here, with Exiv2 working on the file at path directly; other kinds
  // return true untouched.
  if (!hasExtras(iccProfile, metadata) || kind != FileKind::Tiff) return true;
  ensureExiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    if (!image.get()) {
      *error = "The picture's metadata cannot be written.";
      return false;
    }
    writeExtrasInto(*image, kind, iccProfile, metadata);
  } catch (const std::exception& e) {
    *error = std::string("The picture's metadata cannot be written: ") + e.what();
    return false;
  }
  return true;
}

// Lets Exiv2 put the extras into a one-pixel JPEG and then cuts the finished segments out of it.
// The sizes in the metadata remain those given to prepareMetadata, not 1 by 1. Application
// segments that the JPEG encoder writes itself are collected too.
bool jpegExtraSegments(const std::vector<uint8_t>& iccProfile, const PreparedMetadata& metadata,
                       std::vector<detail::JpegSegment>* segments, std::string* error) {
  segments->clear();
  if (!hasExtras(iccProfile, metadata)) return true;
  std::vector<uint8_t> file = onePixelFile(FileKind::Jpeg);
  if (file.empty() || !embedExtras(&file, FileKind::Jpeg, iccProfile, metadata, error)) {
    // onePixelFile discards its own message, so a failure there needs this one; text from
    // embedExtras is kept.
    if (error->empty()) *error = "The picture's metadata cannot be written.";
    return false;
  }
  // SOI, then every APPn and COM segment up to the first of the frame's own.
  for (size_t at = 2; at + 4 <= file.size();) {
    const uint8_t marker = file[at + 1];
    const bool extra = (marker >= 0xe0 && marker <= 0xef) || marker == 0xfe;
    if (file[at] != 0xff || !extra) break;
    // The length includes its own two bytes but not the marker. FF E1 00 10 means 16: 14 data
    // bytes from at + 4, and the next segment at at + 18.
    const size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
    // A length below 2 would put the end of the data before its start.
    if (length < 2 || at + 2 + length > file.size()) break;
    segments->push_back({marker, std::vector<uint8_t>(file.begin() + long(at + 4), file.begin() + long(at + 2 + length))});
    at += 2 + length;
  }
  return true;
}

// The PNG counterpart of jpegExtraSegments: the chunks come from a one-pixel file, as type and
// data without length or CRC. From IHDR, iCCP, eXIf, IDAT, IEND it takes iCCP and eXIf, both for
// beforeImage.
bool pngExtraChunks(const std::vector<uint8_t>& iccProfile, const PreparedMetadata& metadata,
                    detail::PngExtraChunks* chunks, std::string* error) {
  *chunks = {};
  if (!hasExtras(iccProfile, metadata)) return true;
  std::vector<uint8_t> file = onePixelFile(FileKind::Png);
  if (file.empty() || !embedExtras(&file, FileKind::Png, iccProfile, metadata, error)) {
    if (error->empty()) *error = "The picture's metadata cannot be written.";
    return false;
  }
  // Every chunk but the header, the image data and the end, on its side of the image data.
  bool afterImage = false;
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length = be32At(file.data() + at);
    // The same bound as in insertPngExif, but here the walk just ends and keeps the chunks found
    // so far.
    if (length > file.size() - at - 12) break;
    const std::string type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    const auto data = file.begin() + long(at + 8);
    if (type == "IDAT") {
      afterImage = true;
    } else if (type != "IHDR" && type != "IEND") {
      (afterImage ? chunks->afterImage : chunks->beforeImage).push_back({type, std::vector<uint8_t>(data, data + long(length))});
    }
    at += length + 12;
  }
  return true;
}

}  // namespace vt::codecs
