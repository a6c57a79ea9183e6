// Picture files in and out of the canvas buffer. The readers decode by content,
// not by name, into a premultiplied A,R,G,B Bitmap at natural size, top row
// first; the writers encode a Bitmap without changing it.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/OutputFile.h"

namespace vt::codecs {

// The comment every picture we write as JPEG carries in its EXIF block.
inline constexpr const char* kEditComment = "Edited by Vantelo -- simple, yet powerful image editing";

enum class FileKind { Unknown, Tiff, Jpeg, Png, Psd, Heif, Avif, Webp, Jxl };

// What a picture file carries besides its pixels, kept with the document and
// written back on save. Each block is stored as the file had it: `exif` is a
// TIFF-structured EXIF block (starting "II*\0" or "MM\0*", without JPEG's
// "Exif\0\0" prefix), `xmp` the XMP packet's text, `iptc` the IPTC-IIM
// records. Empty means absent.
struct PictureMetadata {
  std::vector<uint8_t> exif;
  std::string xmp;
  std::vector<uint8_t> iptc;
  bool empty() const { return exif.empty() && xmp.empty() && iptc.empty(); }
};

// The kind of picture the first bytes announce (Unknown when none we read).
FileKind sniffKind(const uint8_t* bytes, size_t size);

struct DecodeOptions {
  // A damaged picture (a JPEG cut short or with corrupt data) is refused
  // unless this is set; then what could be read comes back, marked damaged.
  // A file whose data covers too little of its picture is refused always.
  bool allowDamaged = false;
  // When set (from another thread) the decode stops early and fails with
  // kDecodeCancelled. The JPEG, PNG and TIFF readers look between rows or
  // strips; the others finish first.
  const std::atomic<bool>* cancel = nullptr;
  // When both are set, a reader that can decode at a reduced size (JPEG's
  // DCT scaling, M/8 of each side) may return the picture smaller, but never
  // below this upright size. For work that shrinks the picture anyway.
  int minWidth = 0, minHeight = 0;
};

// The size a JPEG of width x height decodes to at the smallest of libjpeg's
// scales M/8 that keeps both sides at least minWidth x minHeight.
void reducedJpegSize(int width, int height, int minWidth, int minHeight, int* outWidth, int* outHeight);

// The error of a decode stopped through DecodeOptions::cancel.
inline constexpr const char* kDecodeCancelled = "Opening was cancelled.";

struct DecodeResult {
  std::unique_ptr<Bitmap> bitmap;  // null on failure
  FileKind kind = FileKind::Unknown;
  std::string error;               // what failed and where, for the user
  bool damaged = false;            // only with allowDamaged: part of the picture is filled in
  std::string damage;              // what was wrong with a damaged picture, for the user
  std::vector<uint8_t> iccProfile; // the embedded ICC profile as stored; empty: none (sRGB)
  PictureMetadata metadata;        // EXIF, XMP, IPTC as the file had them
  int bitsPerChannel = 8;          // of the file (16 or 32 for deep pictures; the bitmap is 8)
  std::string notice;              // a remark for the status bar, e.g. only the first frame read
  bool ok() const { return bitmap != nullptr; }
};

// The one entry point for reading pictures: the canvas, the clipboard, the
// batch processor and the fuzz targets all come through here.
DecodeResult decodeMemory(const uint8_t* bytes, size_t size, const DecodeOptions& options = {});
DecodeResult decodeFile(const std::string& path, const DecodeOptions& options = {});
// Whether decodeFile holds a whole file of this kind in memory beside the
// picture while it decodes (TIFF and PNG are read as they decode).
bool decodeHoldsTheFile(FileKind kind);

// Pixel size from the header alone, without decoding (the library's
// dimension column). False when the header cannot be read.
bool readDimensions(const std::string& path, int* width, int* height);

// What a save asks of an encoder: the kind, the lossy quality, and what the
// file should carry besides the pixels. One request serves every kind; a kind
// that cannot hold a field ignores it.
struct EncodeRequest {
  FileKind kind = FileKind::Tiff;
  int quality = 70;                  // JPEG, WebP, AVIF, lossy JPEG XL: 1..100
  bool lossless = false;             // WebP, AVIF, JPEG XL: lossless when set
  std::vector<uint8_t> iccProfile;   // embedded when not empty; empty: untagged (sRGB)
  PictureMetadata metadata;          // written when not empty, already set right for the saved pixels
  std::string userComment = kEditComment;  // the JPEG's EXIF UserComment; empty: none
  bool toSrgb = false;               // convert the pixels from iccProfile to sRGB and embed sRGB
  bool strip = false;                // write no EXIF/XMP/IPTC (the JPEG's UserComment stays)
};

// An encoded file, or why there is none.
struct EncodeResult {
  std::vector<uint8_t> bytes;              // the whole file; empty on failure
  std::string error;                       // the reason, for the user
  std::vector<std::string> droppedTags;    // metadata that could not be written (also logged)
  bool ok() const { return !bytes.empty(); }
};

// The one encoder entry every save goes through: pixels and request in, the
// file's bytes out, with the profile and the metadata (set right for the
// saved picture: Orientation 1, its size, no thumbnail, Software) embedded.
// Kinds without a writer give an error.
EncodeResult encodePicture(const Bitmap& bitmap, const EncodeRequest& request);

// A picture written to a file, or why not.
struct SaveResult {
  bool ok = false;
  bool locked = false;                   // the file exists and is read-only
  std::string error;                     // the reason, for the user
  std::vector<std::string> droppedTags;  // metadata that could not be written
};

// The same file as encodePicture makes, written to `path` through the atomic
// writer as it is encoded (JPEG, PNG and TIFF never whole in memory), so a
// save holds little more than the picture. A failure leaves the file at
// `path` as it was.
SaveResult savePicture(const Bitmap& bitmap, const EncodeRequest& request, const std::string& path);

// The same into a file being written (a batch output), which the caller
// puts in place when ok; on failure the file is marked failed.
SaveResult encodePictureInto(const Bitmap& bitmap, const EncodeRequest& request, OutputFile& file);

// The file name extension we give a kind ("tiff", "jpg", "png" ...).
const char* extensionFor(FileKind kind);

// The kind a file name's extension names (case-insensitive); Unknown when none.
FileKind kindForPath(const std::string& path);

// The one extension rule: a path already ending in an extension of `kind` is
// kept; otherwise the kind's extension is added (a name that is only an
// extension, like ".png", stays as it is rather than become ".png.png").
std::string pathWithExtension(const std::string& path, FileKind kind);

struct WriteResult {
  bool ok = true;
  std::string error;  // the reason, e.g. "No space left on device"
};

// TIFF: LZW with the horizontal predictor; RGB when every pixel is opaque,
// RGBA with associated alpha otherwise.
WriteResult writeTiff(const Bitmap& bitmap, const std::string& path);
std::vector<uint8_t> encodeTiff(const Bitmap& bitmap);  // for the clipboard

// JPEG at quality 70, composited over white, with the EXIF UserComment.
WriteResult writeJpeg(const Bitmap& bitmap, const std::string& path,
                      const std::string& userComment = kEditComment);
// The same at `quality` (1..100).
WriteResult writeJpeg(const Bitmap& bitmap, const std::string& path, int quality,
                      const std::string& userComment = kEditComment);

// The save settings' quality 0.7 on libjpeg's 1..100 scale.
inline constexpr int kJpegQuality = 70;

// JPEG bytes at `quality` (1..100), composited over white, with an EXIF block
// holding the UserComment unless it is empty. Empty on failure, the reason in
// *error.
std::vector<uint8_t> encodeJpeg(const Bitmap& bitmap, int quality = kJpegQuality,
                                const std::string& userComment = kEditComment,
                                std::string* error = nullptr);

// PNG: 8-bit RGB when every pixel is opaque, RGBA otherwise, colour
// un-premultiplied, compressed on every core.
WriteResult writePng(const Bitmap& bitmap, const std::string& path);
std::vector<uint8_t> encodePng(const Bitmap& bitmap);  // for the clipboard

// True when some pixel is not fully opaque.
bool hasTransparency(const Bitmap& bitmap);

// Whether a save of this kind is lossless unless the user asks otherwise:
// JPEG XL always, WebP for pictures with transparency (its lossy alpha
// frays edges), AVIF and HEIC never.
bool usuallyLossless(FileKind kind, const Bitmap& bitmap);

// The encoders of the newer kinds, for a save: each writes the profile and
// the metadata of the request. Empty on failure, the reason in *error.
// HEIC (request.kind Heif, HEVC-coded) or AVIF (Avif) at the request's
// quality, or lossless.
std::vector<uint8_t> encodeHeif(const Bitmap& bitmap, const EncodeRequest& request, std::string* error = nullptr);
// WebP: lossy at the quality, or lossless; at most 16383 pixels a side.
std::vector<uint8_t> encodeWebp(const Bitmap& bitmap, const EncodeRequest& request, std::string* error = nullptr);
// JPEG XL: lossless, or lossy at the quality.
std::vector<uint8_t> encodeJxl(const Bitmap& bitmap, const EncodeRequest& request, std::string* error = nullptr);

// True when this computer's libheif can encode HEVC (HEIC files).
bool canEncodeHeic();

}  // namespace vt::codecs
