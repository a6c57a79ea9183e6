// The EXIF side of JPEG files, through libexif: the Orientation of a photo
// we open, and the block with our UserComment in the JPEGs we write.
#include <libexif/exif-data.h>

#include <algorithm>
#include <cstdlib>

#include "platform/codecs/JpegExif.h"

namespace vt::codecs::detail {

namespace {

constexpr ExifByteOrder kOrder = EXIF_BYTE_ORDER_INTEL;

// Adds an entry with `size` bytes of value, which the caller then fills in.
unsigned char* addEntry(ExifData* exif, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components) {
  ExifMem* mem = exif_mem_new_default();
  ExifEntry* entry = exif_entry_new_mem(mem);
  const unsigned int size = exif_format_get_size(format) * static_cast<unsigned int>(components);
  unsigned char* value = static_cast<unsigned char*>(exif_mem_alloc(mem, size));
  entry->tag = tag;
  entry->format = format;
  entry->components = components;
  entry->data = value;
  entry->size = value ? size : 0;
  exif_content_add_entry(exif->ifd[ifd], entry);
  exif_entry_unref(entry);
  exif_mem_unref(mem);
  return value;
}

void addShort(ExifData* exif, ExifIfd ifd, ExifTag tag, ExifShort v) {
  if (unsigned char* p = addEntry(exif, ifd, tag, EXIF_FORMAT_SHORT, 1)) exif_set_short(p, kOrder, v);
}

void addLong(ExifData* exif, ExifIfd ifd, ExifTag tag, ExifLong v) {
  if (unsigned char* p = addEntry(exif, ifd, tag, EXIF_FORMAT_LONG, 1)) exif_set_long(p, kOrder, v);
}

void addRational(ExifData* exif, ExifIfd ifd, ExifTag tag, ExifLong numerator, ExifLong denominator) {
  if (unsigned char* p = addEntry(exif, ifd, tag, EXIF_FORMAT_RATIONAL, 1))
    exif_set_rational(p, kOrder, ExifRational{numerator, denominator});
}

void addUndefined(ExifData* exif, ExifIfd ifd, ExifTag tag, const std::string& bytes) {
  if (unsigned char* p = addEntry(exif, ifd, tag, EXIF_FORMAT_UNDEFINED, bytes.size()))
    std::copy(bytes.begin(), bytes.end(), p);
}

}  // namespace

int exifOrientation(const uint8_t* app1, size_t size) {
  ExifData* exif = exif_data_new();
  if (!exif) return 1;
  // Reading must leave the block as it is: libexif would otherwise "repair" it.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif, app1, static_cast<unsigned int>(std::min<size_t>(size, 0xffff)));
  int orientation = 1;
  const ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2 && entry->data)
    orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
  exif_data_unref(exif);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

std::vector<uint8_t> makeExifBlock(const std::string& userComment, int width, int height) {
  ExifData* exif = exif_data_new();
  if (!exif) return {};
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_byte_order(exif, kOrder);
  exif_data_set_data_type(exif, EXIF_DATA_TYPE_COMPRESSED);

  addRational(exif, EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, 72, 1);
  addRational(exif, EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, 72, 1);
  addShort(exif, EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT, 2);  // inches
  addUndefined(exif, EXIF_IFD_EXIF, EXIF_TAG_EXIF_VERSION, "0230");
  addShort(exif, EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE, 1);  // sRGB
  addLong(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, static_cast<ExifLong>(width));
  addLong(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, static_cast<ExifLong>(height));
  // UserComment is undefined bytes led by an 8-byte character code; "ASCII"
  // padded with NULs is the form every EXIF reader shows as plain text.
  addUndefined(exif, EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT, std::string("ASCII\0\0\0", 8) + userComment);

  unsigned char* data = nullptr;
  unsigned int size = 0;
  exif_data_save_data(exif, &data, &size);  // starts with "Exif\0\0"
  exif_data_unref(exif);
  std::vector<uint8_t> block(data, data + (data ? size : 0));
  std::free(data);
  return block;
}

}  // namespace vt::codecs::detail
