// JPEG through libjpeg-turbo: grey, YCbCr and RGB decode straight into the
// canvas rows as A,R,G,B; CMYK and YCCK (Adobe-inverted or not) through one
// row of conversion. The writer composites over white and adds our EXIF block.
//
// libjpeg reports errors by calling error_exit, which must not return: ours
// records the message and longjmps back to the one function that set the jump.
// Those functions hold no object with a destructor of its own, so nothing is
// skipped by the jump; everything that needs cleaning lives in a struct whose
// destructor runs after the function has returned.
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/codecs/CodecsInternal.h"
#include "platform/codecs/JpegExif.h"

namespace vt::codecs::detail {

namespace {

// A progressive file may split its data into any number of scans; a few
// thousand tiny ones make decoding crawl. Real encoders use about ten.
constexpr int kMaxProgressiveScans = 1000;

struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void failWith(j_common_ptr cinfo, const char* message) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "%s", message);
  longjmp(err->jump, 1);
}

[[noreturn]] void onJpegError(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  failWith(cinfo, text);
}

// Warnings are dropped, except the two that say the data ran out, at the end
// of the file or of a scan: libjpeg would fill the rest of the picture with
// grey and call it a success. A frame header that promises gigapixels over a
// few hundred bytes would keep it busy filling for a minute.
void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
    onJpegError(cinfo);
}

void onJpegProgress(j_common_ptr cinfo) {
  const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->is_decompressor && dinfo->input_scan_number > kMaxProgressiveScans)
    failWith(cinfo, "the progressive data has more than 1000 scans");
}

void installErrorManager(j_common_ptr cinfo, JpegErrorManager* err) {
  cinfo->err = jpeg_std_error(&err->pub);
  err->pub.error_exit = onJpegError;
  err->pub.emit_message = onJpegMessage;
  err->message[0] = 0;
}

// Orientation from the first APP1 segment that holds EXIF data.
int orientationOf(j_decompress_ptr cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return exifOrientation(m->data, m->data_length);
  }
  return 1;
}

// Picks the output colour space: A,R,G,B straight from libjpeg where it can,
// plain CMYK (converted by us) for four-channel files.
bool chooseOutput(j_decompress_ptr cinfo, bool* cmyk) {
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo->out_color_space = JCS_EXT_ARGB;
      *cmyk = false;
      return true;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo->out_color_space = JCS_CMYK;
      *cmyk = true;
      return true;
    default:
      return false;
  }
}

// Adobe writes CMYK JPEGs with every sample inverted (255 = no ink) and marks
// them with its APP14 segment; without it the samples are plain ink amounts.
void cmykRowToArgb(const uint8_t* cmyk, uint8_t* argb, int width, bool adobeInverted) {
  const uint8_t flip = adobeInverted ? 0 : 255;
  for (int x = 0; x < width; ++x, cmyk += 4, argb += 4) {
    const uint32_t k = cmyk[3] ^ flip;
    argb[0] = 255;
    argb[1] = fromInvertedInk(cmyk[0] ^ flip, k);
    argb[2] = fromInvertedInk(cmyk[1] ^ flip, k);
    argb[3] = fromInvertedInk(cmyk[2] ^ flip, k);
  }
}

struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager err{};
  jpeg_progress_mgr progress{};
  bool created = false;
  bool cmyk = false;
  bool inRows = false;  // past the header and, for progressive files, the scans
  int orientation = 1;
  std::unique_ptr<Bitmap> bitmap;
  std::vector<uint8_t> cmykRow;
  std::string sizeError;
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Reads the markers up to the first scan, keeping the EXIF segments.
void readHeader(JpegDecoder& d) {
  jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&d.cinfo, TRUE);
  d.orientation = orientationOf(&d.cinfo);
}

// Returns false with the reason in d.err.message or d.sizeError.
bool runDecode(JpegDecoder& d, const uint8_t* bytes, size_t size) {
  if (setjmp(d.err.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(physicalMemoryBytes() / 2, LONG_MAX));
  d.progress.progress_monitor = onJpegProgress;
  d.cinfo.progress = &d.progress;
  jpeg_mem_src(&d.cinfo, bytes, static_cast<unsigned long>(size));
  readHeader(d);
  if (!chooseOutput(&d.cinfo, &d.cmyk))
    failWith(reinterpret_cast<j_common_ptr>(&d.cinfo), "the colour space is not grey, YCbCr, RGB or CMYK");
  // Refuse an oversized picture before libjpeg allocates anything for it.
  if (!bitmapSizeAllowed(d.cinfo.image_width, d.cinfo.image_height, &d.sizeError)) return false;
  jpeg_start_decompress(&d.cinfo);
  d.inRows = true;
  const int width = static_cast<int>(d.cinfo.output_width);
  d.bitmap = Bitmap::create(width, static_cast<int>(d.cinfo.output_height), &d.sizeError);
  if (!d.bitmap) return false;
  if (d.cmyk) d.cmykRow.resize(static_cast<size_t>(width) * 4);

  JSAMPROW rows[16];
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    const int y = static_cast<int>(d.cinfo.output_scanline);
    if (d.cmyk) {
      rows[0] = d.cmykRow.data();
      jpeg_read_scanlines(&d.cinfo, rows, 1);
      cmykRowToArgb(d.cmykRow.data(), d.bitmap->row(y), width, d.cinfo.saw_Adobe_marker);
    } else {
      const int count = std::min<int>(16, static_cast<int>(d.cinfo.output_height) - y);
      for (int i = 0; i < count; ++i) rows[i] = d.bitmap->row(y + i);
      jpeg_read_scanlines(&d.cinfo, rows, static_cast<JDIMENSION>(count));
    }
  }
  // No jpeg_finish_decompress: every pixel is in, and a file that lacks only
  // its end marker is still a whole picture.
  return true;
}

struct JpegEncoder {
  jpeg_compress_struct cinfo{};
  JpegErrorManager err{};
  bool created = false;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  std::vector<uint8_t> row;
  std::vector<uint8_t> exif;
  ~JpegEncoder() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
};

// Over white, a premultiplied sample c of alpha a becomes c + (255 - a).
void compositeRowOverWhite(const uint8_t* argb, uint8_t* xrgb, int width) {
  for (int x = 0; x < width; ++x, argb += 4, xrgb += 4) {
    const uint32_t white = 255u - argb[0];
    xrgb[0] = 255;
    xrgb[1] = static_cast<uint8_t>(std::min<uint32_t>(255, argb[1] + white));
    xrgb[2] = static_cast<uint8_t>(std::min<uint32_t>(255, argb[2] + white));
    xrgb[3] = static_cast<uint8_t>(std::min<uint32_t>(255, argb[3] + white));
  }
}

bool runEncode(JpegEncoder& e, const Bitmap& bitmap, int quality) {
  if (setjmp(e.err.jump)) return false;
  jpeg_create_compress(&e.cinfo);
  e.created = true;
  jpeg_mem_dest(&e.cinfo, &e.out, &e.outSize);
  e.cinfo.image_width = static_cast<JDIMENSION>(bitmap.width());
  e.cinfo.image_height = static_cast<JDIMENSION>(bitmap.height());
  e.cinfo.input_components = 4;
  e.cinfo.in_color_space = JCS_EXT_XRGB;
  jpeg_set_defaults(&e.cinfo);
  jpeg_set_quality(&e.cinfo, std::clamp(quality, 1, 100), TRUE);
  // EXIF must be the first segment after SOI; it carries the resolution a
  // JFIF segment would.
  if (!e.exif.empty()) e.cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&e.cinfo, TRUE);
  if (!e.exif.empty()) jpeg_write_marker(&e.cinfo, JPEG_APP0 + 1, e.exif.data(), static_cast<unsigned int>(e.exif.size()));
  JSAMPROW rows[1] = {e.row.data()};
  for (int y = 0; y < bitmap.height(); ++y) {
    compositeRowOverWhite(bitmap.row(y), e.row.data(), bitmap.width());
    jpeg_write_scanlines(&e.cinfo, rows, 1);
  }
  jpeg_finish_compress(&e.cinfo);
  return true;
}

}  // namespace

RawDecode decodeJpeg(const uint8_t* bytes, size_t size) {
  RawDecode result;
  JpegDecoder d;
  installErrorManager(reinterpret_cast<j_common_ptr>(&d.cinfo), &d.err);
  if (!runDecode(d, bytes, size)) {
    if (!d.sizeError.empty()) {
      result.error = "JPEG: " + d.sizeError;
    } else {
      const std::string where = d.inRows ? "at row " + std::to_string(d.cinfo.output_scanline)
                                         : std::string("before the first row");
      result.error = std::string("JPEG: ") + d.err.message + " (" + where + ")";
    }
    return result;
  }
  result.bitmap = std::move(d.bitmap);
  result.orientation = d.orientation;
  return result;
}

bool jpegDimensions(const std::string& path, int* width, int* height, int* orientation) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return false;
  JpegDecoder d;
  installErrorManager(reinterpret_cast<j_common_ptr>(&d.cinfo), &d.err);
  volatile bool ok = false;
  if (!setjmp(d.err.jump)) {
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_stdio_src(&d.cinfo, file);
    readHeader(d);
    *width = static_cast<int>(d.cinfo.image_width);
    *height = static_cast<int>(d.cinfo.image_height);
    *orientation = d.orientation;
    ok = true;
  }
  std::fclose(file);
  return ok;
}

}  // namespace vt::codecs::detail

namespace vt::codecs {

using namespace detail;

std::vector<uint8_t> encodeJpeg(const Bitmap& bitmap, int quality, const std::string& userComment,
                                std::string* error) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  if (bitmap.empty()) {
    why = "The image is empty.";
    return {};
  }
  JpegEncoder e;
  installErrorManager(reinterpret_cast<j_common_ptr>(&e.cinfo), &e.err);
  e.row.resize(static_cast<size_t>(bitmap.width()) * 4);
  if (!userComment.empty()) {
    e.exif = makeExifBlock(userComment, bitmap.width(), bitmap.height());
    if (e.exif.empty() || e.exif.size() > 65533) {
      why = "The EXIF block cannot be made.";
      return {};
    }
  }
  if (!runEncode(e, bitmap, quality)) {
    why = std::string("JPEG: ") + e.err.message;
    return {};
  }
  return std::vector<uint8_t>(e.out, e.out + e.outSize);
}

WriteResult writeJpeg(const Bitmap& bitmap, const std::string& path, const std::string& userComment) {
  return writeJpeg(bitmap, path, kJpegQuality, userComment);
}

WriteResult writeJpeg(const Bitmap& bitmap, const std::string& path, int quality, const std::string& userComment) {
  WriteResult result;
  const std::vector<uint8_t> bytes = encodeJpeg(bitmap, quality, userComment, &result.error);
  result.ok = !bytes.empty() && detail::writeWholeFile(path, bytes, &result.error);
  return result;
}

}  // namespace vt::codecs
