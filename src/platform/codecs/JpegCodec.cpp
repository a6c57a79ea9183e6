// JPEG through libjpeg-turbo: grey, YCbCr and RGB decode straight into the
// canvas rows as A,R,G,B; CMYK and YCCK (Adobe-inverted or not) through one
// row of conversion. The writer composites over white, puts the segments it
// is given (our EXIF block, a photo's metadata) after SOI, and writes the
// bands of a big picture into its sink in order as they are encoded.
//
// A damaged file (cut short, or with corrupt data) is refused, unless the
// caller asks for what can be read of it: then the rows the data covers are
// decoded, the rest is grey (libjpeg's own filling), or for a progressive
// file what its earlier scans give, and the result says it is damaged. A file
// whose data cannot cover a meaningful part of the picture it claims is
// refused either way, before the picture is allocated where that can be told.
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
#include <memory>

#include "platform/WorkerPool.h"

#include "platform/codecs/ByteSink.h"
#include "platform/codecs/CodecsInternal.h"
#include "platform/codecs/JpegExif.h"
#include "platform/codecs/PiecesInOrder.h"

namespace vt::codecs::detail {

namespace {

// A progressive file may split its data into any number of scans; a few
// thousand tiny ones make decoding crawl. Real encoders use about ten.
constexpr int kMaxProgressiveScans = 1000;

// Below this share of its rows a damaged picture is not worth showing.
constexpr double kMinimumShare = 0.01;

struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool allowDamaged = false;
  bool damaged = false;
  bool dataEnded = false;           // no more bytes: the rest is filler
  bool refusedDamage = false;       // a strict read stopped at lost pixels
  char damage[JMSG_LENGTH_MAX];     // the first sign of damage
  int damageRow = 0;                // rows holding data from the file, of the image
  int damageScan = 1;               // the scan it was in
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

// The warnings that mean pixels were lost: the data ran out (at the end of
// the file or of a scan), or it is corrupt. libjpeg carries on past them,
// filling with grey, and would call the result a success.
bool losesData(int code) {
  return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
         code == JWRN_MUST_RESYNC;
}

// The share of the picture the data has covered so far: all of it once a
// first scan is complete (a progressive file shows it blurred), else the
// rows of the first scan decoded.
double shareCovered(j_decompress_ptr cinfo) {
  constexpr int kFirstScanFound = 202;  // libjpeg's DSTATE_READY: the header is behind
  if (cinfo->global_state < kFirstScanFound || cinfo->total_iMCU_rows == 0) return 0.0;
  if (cinfo->input_scan_number > 1) return 1.0;
  return std::min(1.0, double(cinfo->input_iMCU_row) / double(cinfo->total_iMCU_rows));
}

int rowsCovered(j_decompress_ptr cinfo) {
  return static_cast<int>(shareCovered(cinfo) * cinfo->image_height);
}

void refuseTooLittle(j_common_ptr cinfo, const char* damage) {
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  char text[JMSG_LENGTH_MAX + 128];
  std::snprintf(text, sizeof text, "%s: the data covers only %d of the %u rows the picture claims", damage,
                rowsCovered(dinfo), dinfo->image_height);
  failWith(cinfo, text);
}

// The rows libjpeg produces from the data of a single-scan file whose data
// is damaged in the MCU row it is decoding: that row's scanlines still hold
// what came before the damage.
int rowsThroughCurrentMcuRow(j_decompress_ptr cinfo) {
  const int mcuRows = cinfo->max_v_samp_factor * DCTSIZE;
  return std::min<int>(static_cast<int>(cinfo->image_height), (static_cast<int>(cinfo->input_iMCU_row) + 1) * mcuRows);
}

// Strict readers stop at the first lost pixel. Lenient ones note the first
// damage and carry on. A single-scan file is judged once its rows are
// decoded, by the rows its data reached (the rows after the data ended are
// only filled for two MCU rows, then by us at once). A progressive one is
// refused here when the damage comes before a meaningful part of the
// picture, where a frame header may promise gigapixels over a few hundred
// bytes: libjpeg would keep itself busy filling them for a minute.
void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0 || !losesData(cinfo->err->msg_code)) return;
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (!err->allowDamaged) {
    err->refusedDamage = true;
    onJpegError(cinfo);
  }
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  constexpr int kFirstScanFound = 202;  // libjpeg's DSTATE_READY: the header is behind
  const bool oneScan = dinfo->global_state >= kFirstScanFound && !jpeg_has_multiple_scans(dinfo);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF && !err->dataEnded) {
    err->dataEnded = true;
    if (oneScan) err->damageRow = rowsThroughCurrentMcuRow(dinfo);
  }
  if (err->damaged) return;
  err->damaged = true;
  (*cinfo->err->format_message)(cinfo, err->damage);
  err->damageScan = dinfo->input_scan_number;
  if (oneScan) {
    if (!err->dataEnded) err->damageRow = static_cast<int>(dinfo->image_height);  // the data goes on
    return;
  }
  if (shareCovered(dinfo) < kMinimumShare) refuseTooLittle(cinfo, err->damage);
  err->damageRow = rowsCovered(dinfo);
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
  err->damage[0] = 0;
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
// The row is kept as ink amounts; the colour conversion comes after decoding.
void cmykRowToInk(const uint8_t* cmyk, uint8_t* ink, int width, bool adobeInverted) {
  const uint8_t flip = adobeInverted ? 255 : 0;
  for (int x = 0; x < 4 * width; ++x) ink[x] = cmyk[x] ^ flip;
}

struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager err{};
  jpeg_progress_mgr progress{};
  bool created = false;
  bool cmyk = false;
  bool pastHeader = false;  // at the first scan
  bool inRows = false;      // past the header and, for progressive files, the scans
  int orientation = 1;
  int minWidth = 0, minHeight = 0;  // upright; 0: the natural size
  std::unique_ptr<Bitmap> bitmap;
  std::vector<uint8_t> cmykRow;
  std::vector<uint8_t> iccProfile;  // the APP2 chunks joined in order
  std::string sizeError;
  size_t headerEnd = 0;  // bytes before the first scan's data
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Reads the markers up to the first scan, keeping the EXIF segments.
void readHeader(JpegDecoder& d) {
  jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_save_markers(&d.cinfo, JPEG_APP0 + 2, 0xffff);  // the ICC profile's chunks
  jpeg_read_header(&d.cinfo, TRUE);
  d.orientation = orientationOf(&d.cinfo);
  JOCTET* icc = nullptr;
  unsigned int iccSize = 0;
  if (jpeg_read_icc_profile(&d.cinfo, &icc, &iccSize) && icc) d.iccProfile.assign(icc, icc + iccSize);
  std::free(icc);
}

// Huffman-coded data spends at least one bit on every block of a component
// in the first scan (its DC difference), so data of fewer bits than a share
// of the smallest component's blocks cannot show that share of the picture.
// Arithmetic coding can pack tighter and is left to the decode.
bool dataCanCoverTheFrame(JpegDecoder& d, size_t size) {
  if (d.cinfo.arith_code) return true;
  uint64_t fewestBlocks = UINT64_MAX;
  for (int c = 0; c < d.cinfo.num_components; ++c) {
    const jpeg_component_info& comp = d.cinfo.comp_info[c];
    fewestBlocks = std::min(fewestBlocks, uint64_t(comp.width_in_blocks) * comp.height_in_blocks);
  }
  const uint64_t bits = uint64_t(size - d.headerEnd) * 8;
  if (bits >= kMinimumShare * double(fewestBlocks)) return true;
  d.sizeError = "the picture claims " + std::to_string(d.cinfo.image_width) + " x " +
                std::to_string(d.cinfo.image_height) + " pixels, but its " + std::to_string(size) +
                " bytes cannot hold even a hundredth of them: the file is damaged";
  return false;
}

// Mid grey, what libjpeg shows where a block's data is missing (as ink
// amounts for CMYK pictures).
void fillGrey(Bitmap& bitmap, int fromRow, bool ink) {
  static constexpr uint8_t kGreyArgb[4] = {255, 128, 128, 128}, kGreyInk[4] = {0, 0, 0, 127};
  const uint8_t* kGrey = ink ? kGreyInk : kGreyArgb;
  for (int y = fromRow; y < bitmap.height(); ++y) {
    uint8_t* p = bitmap.row(y);
    for (int x = 0; x < bitmap.width(); ++x) std::memcpy(p + 4 * x, kGrey, 4);
  }
}

// A single-scan file whose data has run out decodes only grey from here:
// once libjpeg is an MCU row past the end, the rest is filled by us at once.
bool onlyFillerLeft(JpegDecoder& d) {
  if (!d.err.dataEnded || jpeg_has_multiple_scans(&d.cinfo)) return false;
  const int mcuRows = d.cinfo.max_v_samp_factor * DCTSIZE;
  return static_cast<int>(d.cinfo.output_scanline) >= d.err.damageRow + 2 * mcuRows;
}

// The smallest M/8 that keeps both sides at least the minimum (stored
// orientation: a picture turned a quarter has its minimum turned too).
int scaleEighths(int width, int height, int minWidth, int minHeight) {
  if (minWidth <= 0 || minHeight <= 0) return 8;
  for (int m = 1; m < 8; ++m)
    if ((int64_t(width) * m + 7) / 8 >= minWidth && (int64_t(height) * m + 7) / 8 >= minHeight) return m;
  return 8;
}

void chooseScale(JpegDecoder& d) {
  int minWidth = d.minWidth, minHeight = d.minHeight;
  if (orientationTransposes(d.orientation)) std::swap(minWidth, minHeight);
  const int m = scaleEighths(int(d.cinfo.image_width), int(d.cinfo.image_height), minWidth, minHeight);
  if (m == 8) return;
  d.cinfo.scale_num = static_cast<unsigned int>(m);
  d.cinfo.scale_denom = 8;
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
  d.pastHeader = true;
  d.headerEnd = static_cast<size_t>(d.cinfo.src->next_input_byte - bytes);
  if (!chooseOutput(&d.cinfo, &d.cmyk))
    failWith(reinterpret_cast<j_common_ptr>(&d.cinfo), "the colour space is not grey, YCbCr, RGB or CMYK");
  // Refuse an oversized picture before libjpeg allocates anything for it,
  // at the size it will be decoded to.
  chooseScale(d);
  jpeg_calc_output_dimensions(&d.cinfo);
  if (!pictureSizeAllowed(d.cinfo.output_width, d.cinfo.output_height, &d.sizeError, d.orientation)) return false;
  if (!dataCanCoverTheFrame(d, size)) return false;
  jpeg_start_decompress(&d.cinfo);
  d.inRows = true;
  const int width = static_cast<int>(d.cinfo.output_width);
  d.bitmap = Bitmap::create(width, static_cast<int>(d.cinfo.output_height), &d.sizeError);
  if (!d.bitmap) return false;
  if (d.cmyk) d.cmykRow.resize(static_cast<size_t>(width) * 4);

  JSAMPROW rows[16];
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    if (decodeCancelled()) return false;
    const int y = static_cast<int>(d.cinfo.output_scanline);
    if (onlyFillerLeft(d)) {
      // Data for under a hundredth of the rows is refused after this loop:
      // a header promising gigapixels is not worth filling.
      if (d.err.damageRow >= kMinimumShare * d.cinfo.output_height) fillGrey(*d.bitmap, y, d.cmyk);
      break;
    }
    if (d.cmyk) {
      rows[0] = d.cmykRow.data();
      jpeg_read_scanlines(&d.cinfo, rows, 1);
      cmykRowToInk(d.cmykRow.data(), d.bitmap->row(y), width, d.cinfo.saw_Adobe_marker);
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
  const std::vector<JpegSegment>* segments = nullptr;  // after SOI, in place of JFIF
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

// Encodes rows [first, first + rows) of bitmap as a JPEG of their own.
bool runEncode(JpegEncoder& e, const Bitmap& bitmap, int quality, int first, int rows) {
  if (setjmp(e.err.jump)) return false;
  jpeg_create_compress(&e.cinfo);
  e.created = true;
  jpeg_mem_dest(&e.cinfo, &e.out, &e.outSize);
  e.cinfo.image_width = static_cast<JDIMENSION>(bitmap.width());
  e.cinfo.image_height = static_cast<JDIMENSION>(rows);
  e.cinfo.input_components = 4;
  e.cinfo.in_color_space = JCS_EXT_XRGB;
  jpeg_set_defaults(&e.cinfo);
  jpeg_set_quality(&e.cinfo, std::clamp(quality, 1, 100), TRUE);
  e.cinfo.optimize_coding = FALSE;  // the standard tables, the same in every band
  // EXIF must be the first segment after SOI; it carries the resolution a
  // JFIF segment would. Callers with segments bring JFIF themselves if any.
  if (e.segments) e.cinfo.write_JFIF_header = FALSE;
  jpeg_start_compress(&e.cinfo, TRUE);
  if (e.segments)
    for (const JpegSegment& segment : *e.segments)
      jpeg_write_marker(&e.cinfo, segment.marker, segment.data.data(), static_cast<unsigned int>(segment.data.size()));
  JSAMPROW row[1] = {e.row.data()};
  for (int y = first; y < first + rows; ++y) {
    compositeRowOverWhite(bitmap.row(y), e.row.data(), bitmap.width());
    jpeg_write_scanlines(&e.cinfo, row, 1);
  }
  jpeg_finish_compress(&e.cinfo);
  return true;
}

// --- bands on every core ----------------------------------------------------
// A big picture is encoded in bands of whole MCU rows, one band per pool
// piece, each band a JPEG of its own with the same tables. Their entropy-coded
// data, joined with restart markers between them and a restart interval of
// one band, is the scan of the whole picture: a restart begins from nothing,
// as each band's encoder did, and the bands' pixels are the whole picture's,
// since no MCU spans two bands. The band height depends on the width alone,
// so every thread count writes the same bytes.

constexpr int kMcuRows = 16;  // the default 2x2 sampling of the chroma

// Rows per band: whole MCU rows, about 2 MB of pixels, and at most 65535
// MCUs (the restart interval's field).
int bandRowsFor(int width) {
  const int mcusPerRow = (width + 15) / 16;
  const int byMemory = std::max(1, (2 << 20) / (width * 4 * kMcuRows));
  return kMcuRows * std::max(1, std::min(byMemory, 65535 / mcusPerRow));
}

// Where the marker `code` starts in the header part of a JPEG (before the
// scan data), or npos.
size_t findMarker(const std::vector<uint8_t>& jpeg, uint8_t code) {
  for (size_t i = 2; i + 4 <= jpeg.size();) {
    if (jpeg[i] != 0xff) return std::string::npos;
    if (jpeg[i + 1] == code) return i;
    if (jpeg[i + 1] == 0xda) return std::string::npos;  // the scan starts: no header past it
    i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  return std::string::npos;
}

}  // namespace

namespace {

// Band b of the picture as the bytes it adds to the file: band 0 the header
// (its frame's height made the picture's, and a restart interval of one band
// before the scan) and its entropy-coded data, the others their data; a
// restart marker after every band but the last, and the end marker after it.
bool encodeBandPiece(const Bitmap& bitmap, int quality, const std::vector<JpegSegment>* segments, int bandRows,
                     int b, std::vector<uint8_t>& piece, std::string* error) {
  const int bands = (bitmap.height() + bandRows - 1) / bandRows;
  auto e = std::make_unique<JpegEncoder>();
  installErrorManager(reinterpret_cast<j_common_ptr>(&e->cinfo), &e->err);
  e->row.resize(static_cast<size_t>(bitmap.width()) * 4);
  if (b == 0) e->segments = segments;
  const int first = b * bandRows;
  if (!runEncode(*e, bitmap, quality, first, std::min(bandRows, bitmap.height() - first))) {
    *error = "JPEG: " + std::string(e->err.message);
    return false;
  }
  const std::vector<uint8_t> band(e->out, e->out + e->outSize);
  const size_t scan = findMarker(band, 0xda);
  if (scan == std::string::npos || band.size() < 2 || band[band.size() - 2] != 0xff || band.back() != 0xd9) {
    *error = "JPEG: the encoder wrote an unexpected band";
    return false;
  }
  const size_t data = scan + 2 + (size_t(band[scan + 2]) << 8 | band[scan + 3]);
  piece.clear();
  if (b == 0) {
    const size_t frame = findMarker(band, 0xc0);
    if (frame == std::string::npos) {
      *error = "JPEG: the encoder wrote an unexpected header";
      return false;
    }
    piece.assign(band.begin(), band.begin() + long(scan));
    piece[frame + 5] = uint8_t(bitmap.height() >> 8);
    piece[frame + 6] = uint8_t(bitmap.height());
    const uint32_t interval = uint32_t(bandRows / kMcuRows) * uint32_t((bitmap.width() + 15) / 16);
    piece.insert(piece.end(), {0xff, 0xdd, 0x00, 0x04, uint8_t(interval >> 8), uint8_t(interval)});
    piece.insert(piece.end(), band.begin() + long(scan), band.begin() + long(data));
  }
  piece.insert(piece.end(), band.begin() + long(data), band.end() - 2);  // without its end marker
  if (b + 1 < bands)
    piece.insert(piece.end(), {0xff, uint8_t(0xd0 + b % 8)});
  else
    piece.insert(piece.end(), {0xff, 0xd9});
  return true;
}

bool encodeJpegInBandsTo(const Bitmap& bitmap, int quality, const std::vector<JpegSegment>* segments, int bandRows,
                         ByteSink& sink, std::string* error) {
  const int bands = (bitmap.height() + bandRows - 1) / bandRows;
  std::vector<std::string> errors(static_cast<size_t>(bands));
  const bool written = makePiecesInOrder(
      bands,
      [&](int b, std::vector<uint8_t>& piece) {
        return encodeBandPiece(bitmap, quality, segments, bandRows, b, piece, &errors[size_t(b)]);
      },
      [&](int, std::vector<uint8_t>& piece) { return sink.write(piece.data(), piece.size()); });
  if (written) return true;
  for (const std::string& why : errors)
    if (!why.empty()) {
      *error = why;
      return false;
    }
  *error = sink.ok() ? "JPEG: there is not enough memory to encode the image" : "JPEG: the file cannot be written";
  return false;
}

}  // namespace

bool encodeJpegInBands(const Bitmap& bitmap, int quality, const std::vector<uint8_t>& exif, int bandRows,
                       std::vector<uint8_t>* out, std::string* error) {
  const std::vector<JpegSegment> segments{{JPEG_APP0 + 1, exif}};
  MemorySink sink(out);
  out->clear();
  return encodeJpegInBandsTo(bitmap, quality, exif.empty() ? nullptr : &segments, bandRows, sink, error);
}

bool encodeJpegTo(const Bitmap& bitmap, int quality, const std::vector<JpegSegment>* segments, ByteSink& sink,
                  std::string* error) {
  if (bitmap.empty()) {
    *error = "The image is empty.";
    return false;
  }
  // A picture of several bands is encoded on every core.
  const int bandRows = bandRowsFor(bitmap.width());
  if (bitmap.height() > bandRows && bitmap.height() <= 65535)
    return encodeJpegInBandsTo(bitmap, quality, segments, bandRows, sink, error);
  JpegEncoder e;
  installErrorManager(reinterpret_cast<j_common_ptr>(&e.cinfo), &e.err);
  e.row.resize(static_cast<size_t>(bitmap.width()) * 4);
  e.segments = segments;
  if (!runEncode(e, bitmap, quality, 0, bitmap.height())) {
    *error = std::string("JPEG: ") + e.err.message;
    return false;
  }
  if (!sink.write(e.out, e.outSize)) {
    *error = "JPEG: the file cannot be written";
    return false;
  }
  return true;
}

// Where a marker starts at or before `pos`: the place to cut a file whose
// marker there could not be read, so that libjpeg sees the data end instead.
size_t markerAtOrBefore(const uint8_t* bytes, size_t size, size_t pos) {
  for (size_t i = std::min(pos, size - 1); i-- > 0;) {
    const uint8_t next = bytes[i + 1];
    if (bytes[i] == 0xff && next != 0 && next != 0xff && (next < 0xd0 || next > 0xd7)) return i;
  }
  return 0;
}

std::string failureOf(const JpegDecoder& d) {
  if (!d.sizeError.empty()) return "JPEG: " + d.sizeError;
  const std::string where = d.inRows ? "at row " + std::to_string(d.cinfo.output_scanline)
                                     : std::string("before the first row");
  return std::string("JPEG: ") + (d.err.refusedDamage ? "the file is damaged: " : "") + d.err.message + " (" +
         where + ")";
}

// What went wrong with a picture that is shown all the same.
std::string damageOf(const char* what, int rowsRead, int height, int scan = 1) {
  if (scan > 1)
    return std::string("JPEG: ") + what + " (in scan " + std::to_string(scan) +
           "; the scans before it show the whole picture, less sharply)";
  return std::string("JPEG: ") + what + " (" + std::to_string(rowsRead) + " of " + std::to_string(height) +
         " rows decoded from the data)";
}

RawDecode decodeJpeg(const uint8_t* bytes, size_t size, bool allowDamaged, int minWidth, int minHeight) {
  RawDecode result;
  std::string firstError;
  size_t length = size;
  // A progressive file whose later scan header is broken is read again, cut
  // before it, to show the scans that came first.
  for (int attempt = 0;; ++attempt) {
    JpegDecoder d;
    installErrorManager(reinterpret_cast<j_common_ptr>(&d.cinfo), &d.err);
    d.err.allowDamaged = allowDamaged;
    d.minWidth = minWidth;
    d.minHeight = minHeight;
    const bool ok = runDecode(d, bytes, length);
    const int height = static_cast<int>(d.cinfo.output_height);
    if (ok && d.err.damaged && d.err.damageRow < kMinimumShare * height) {
      result.error = "JPEG: " + std::string(d.err.damage) + ": the data covers only " + std::to_string(d.err.damageRow) +
                     " of the " + std::to_string(height) + " rows the picture claims";
      return result;
    }
    if (ok) {
      if (d.err.damaged || attempt > 0) {
        result.damaged = true;
        result.damage = attempt > 0 ? firstError : damageOf(d.err.damage, d.err.damageRow, height, d.err.damageScan);
      }
      result.bitmap = std::move(d.bitmap);
      result.orientation = d.orientation;
      result.cmykInk = d.cmyk;
      result.iccProfile = std::move(d.iccProfile);
      return result;
    }
    const bool canRetry = allowDamaged && d.pastHeader && !d.inRows && d.sizeError.empty() && attempt < 3;
    const size_t cut = canRetry ? markerAtOrBefore(bytes, length, static_cast<size_t>(d.cinfo.src->next_input_byte - bytes)) : 0;
    if (cut > d.headerEnd) {
      if (attempt == 0) firstError = std::string("JPEG: ") + d.err.message;
      length = cut;
      continue;
    }
    // Rows already decoded from a single-scan file stay; the rest is grey.
    const int rows = d.bitmap ? static_cast<int>(d.cinfo.output_scanline) : 0;
    if (allowDamaged && d.inRows && d.sizeError.empty() && height > 0 && rows >= kMinimumShare * height) {
      fillGrey(*d.bitmap, rows, d.cmyk);
      result.damaged = true;
      result.damage = damageOf(d.err.message, rows, height);
      result.bitmap = std::move(d.bitmap);
      result.orientation = d.orientation;
      result.cmykInk = d.cmyk;
      result.iccProfile = std::move(d.iccProfile);
      return result;
    }
    result.error = attempt > 0 ? firstError : failureOf(d);
    return result;
  }
}

}  // namespace vt::codecs::detail

namespace vt::codecs {
void reducedJpegSize(int width, int height, int minWidth, int minHeight, int* outWidth, int* outHeight) {
  const int m = detail::scaleEighths(width, height, minWidth, minHeight);
  *outWidth = static_cast<int>((int64_t(width) * m + 7) / 8);
  *outHeight = static_cast<int>((int64_t(height) * m + 7) / 8);
}
}  // namespace vt::codecs

namespace vt::codecs::detail {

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
  std::vector<JpegSegment> segments;
  if (!userComment.empty()) {
    std::vector<uint8_t> exif = makeExifBlock(userComment, bitmap.width(), bitmap.height());
    if (exif.empty() || exif.size() > 65533) {
      why = "The EXIF block cannot be made.";
      return {};
    }
    segments.push_back({JPEG_APP0 + 1, std::move(exif)});
  }
  std::vector<uint8_t> bytes;
  MemorySink sink(&bytes);
  if (!encodeJpegTo(bitmap, quality, segments.empty() ? nullptr : &segments, sink, &why)) return {};
  return bytes;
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
