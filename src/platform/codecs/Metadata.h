// EXIF, XMP and IPTC through Exiv2: what a picture file carries besides its
// pixels, read on open, set right for the saved picture and written back.
// The writers of every kind use these helpers, so a save keeps a photo's
// story the same way whatever it is saved as.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codecs/Codecs.h"
#include "platform/codecs/CodecsInternal.h"
#include "platform/codecs/PngWriter.h"

namespace vt::codecs {

// What a file holds besides its pixels, as found by Exiv2.
struct PictureExtras {
  std::vector<uint8_t> iccProfile;  // as stored; empty when none
  PictureMetadata metadata;
};

// Reads the EXIF, XMP, IPTC and ICC profile of a JPEG, PNG, TIFF or PSD in
// memory. Image-structure tags of TIFF files (strip offsets, sample layout,
// the profile and packets kept in their own tags) are left out of the EXIF
// block: they describe that file, not the photo. Damaged or absent metadata
// gives empty fields, never an error.
PictureExtras readPictureExtras(const uint8_t* bytes, size_t size);
// The same for a file, read only as far as its metadata needs.
PictureExtras readPictureExtrasOfFile(const std::string& path);

// The metadata to write with a saved picture, already set right for it.
struct PreparedMetadata {
  std::vector<uint8_t> exif;         // TIFF-structured EXIF block; empty: none
  std::string xmp;                   // XMP packet; empty: none
  std::vector<uint8_t> iptc;         // IPTC-IIM records; empty: none
  std::vector<std::string> dropped;  // keys of tags that could not be written (logged)
};

// Sets the metadata right for a saved picture of width x height: Orientation 1
// (the pixels were turned upright on open), the pixel dimensions, no
// thumbnail, Software "Vantelo", and `userComment` as the EXIF UserComment
// when it is not empty (a fresh EXIF block is made for it when there is none).
// A tag that cannot be written is dropped and named in `dropped`.
PreparedMetadata prepareMetadata(const PictureMetadata& metadata, int width, int height,
                                 const std::string& userComment);

// Takes the largest tag out of the prepared EXIF block (named in `dropped`),
// for a block too large for its kind (a JPEG segment holds 64 KB); false
// when the block has no tag left to take.
bool dropLargestExifTag(PreparedMetadata* metadata);

// Embeds a profile and prepared metadata into an encoded JPEG, PNG or TIFF
// file in place (JPEG APP1/APP2/APP13, PNG iCCP/eXIf/iTXt/zTXt, TIFF tags).
// False with the reason in *error when the file cannot be rewritten; the
// file is then left exactly as it came.
bool embedExtras(std::vector<uint8_t>* file, FileKind kind, const std::vector<uint8_t>& iccProfile,
                 const PreparedMetadata& metadata, std::string* error);

// The same for a TIFF file on disk, rewritten in its place by Exiv2 (other
// kinds are left as they are). On failure the file may be left half
// rewritten: the caller writes it again.
bool embedExtrasInFile(const std::string& path, FileKind kind, const std::vector<uint8_t>& iccProfile,
                       const PreparedMetadata& metadata, std::string* error);

// For writers that write the file as they encode it: the extras as the
// segments a JPEG carries after SOI (the JFIF segment among them), or as the
// chunks a PNG carries before and after its image data. They are the very
// segments and chunks embedExtras puts into a whole file, found by embedding
// into a picture of one pixel. Empty when there is nothing to embed.
bool jpegExtraSegments(const std::vector<uint8_t>& iccProfile, const PreparedMetadata& metadata,
                       std::vector<detail::JpegSegment>* segments, std::string* error);
bool pngExtraChunks(const std::vector<uint8_t>& iccProfile, const PreparedMetadata& metadata,
                    detail::PngExtraChunks* chunks, std::string* error);

// The EXIF block of a JPEG APP1 segment's data ("Exif\0\0" then TIFF
// structure) or of a container's EXIF box: the TIFF-structured part, empty
// when there is none.
std::vector<uint8_t> exifBlockFrom(const uint8_t* bytes, size_t size);

}  // namespace vt::codecs
