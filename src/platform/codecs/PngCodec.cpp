// PNG reading through libpng: every colour type and depth expanded by
// libpng's own transforms to 8-bit A,R,G,B straight into the canvas rows, then
// premultiplied. Gamma and colour chunks are left as stored. The writer is
// our own (PngWriter.cpp), to compress on every core.
//
// libpng reports errors through a callback that must not return; ours keeps
// the message and longjmps to png_jmpbuf, set in functions that hold no object
// with a destructor (see JpegCodec.cpp for the same arrangement).
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/codecs/CodecsInternal.h"
#include "platform/codecs/PngWriter.h"

namespace vt::codecs::detail {

namespace {

struct PngMessage {
  char text[256] = {};
};

void onPngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(sink->text, sizeof sink->text, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// The file's bytes in memory, or read from its descriptor through a small
// buffer as libpng asks for them.
struct MemoryReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  int fd = -1;
  std::vector<uint8_t> buffer;  // file bytes [bufferStart, bufferStart + buffer.size())
  size_t bufferStart = 0;
};

bool readFromFile(MemoryReader* in, png_bytep out, size_t length) {
  constexpr size_t kBufferBytes = size_t(256) << 10;
  while (length > 0) {
    if (in->pos < in->bufferStart || in->pos >= in->bufferStart + in->buffer.size()) {
      in->buffer.resize(kBufferBytes);
      in->bufferStart = in->pos;
      ssize_t got;
      do got = ::pread(in->fd, in->buffer.data(), kBufferBytes, off_t(in->pos));
      while (got < 0 && errno == EINTR);
      if (got <= 0) return false;  // the file shrank under us
      in->buffer.resize(size_t(got));
    }
    const size_t offset = in->pos - in->bufferStart;
    const size_t n = std::min(length, in->buffer.size() - offset);
    std::memcpy(out, in->buffer.data() + offset, n);
    out += n, length -= n, in->pos += n;
  }
  return true;
}

void readFromMemory(png_structp png, png_bytep out, size_t length) {
  auto* in = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > in->size - in->pos) png_error(png, "the data ends early");
  if (in->fd >= 0) {
    if (!readFromFile(in, out, length)) png_error(png, "the data ends early");
    return;
  }
  std::memcpy(out, in->data + in->pos, length);
  in->pos += length;
}

struct PngDecoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngMessage message;
  MemoryReader reader{};
  std::unique_ptr<Bitmap> bitmap;
  std::string sizeError;
  volatile int row = -1;  // the row being read, for the error message (kept across the jump)
  int bitDepth = 8;       // as stored
  ~PngDecoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Asks libpng for 8-bit A,R,G,B whatever the file holds; true when the
// result carries alpha that still needs premultiplying.
bool requestArgb8(png_structp png, png_infop info) {
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool tRNS = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (tRNS) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);  // rounds, v / 257; strip_16 would truncate
  if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || tRNS;
  if (alpha)
    png_set_swap_alpha(png);  // RGBA -> ARGB
  else
    png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
  return alpha;
}

bool runDecode(PngDecoder& d) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_read_fn(d.png, &d.reader, readFromMemory);
  // Our own size rule speaks for oversized pictures, not libpng's.
  png_set_user_limits(d.png, 0x7fffffff, 0x7fffffff);
  // Only IHDR, PLTE, tRNS and IDAT matter here; every other chunk is skipped
  // unread. libpng would otherwise allocate and zero a text or profile
  // chunk's whole declared length first: 2 GB and seconds for a 70-byte file.
  png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
#ifdef PNG_IGNORE_ADLER32
  // Every compressed byte is already covered by the chunks' CRCs, which stay
  // checked; zlib's second checksum over the inflated data only costs time.
  png_set_option(d.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(d.png, d.info);
  const png_uint_32 width = png_get_image_width(d.png, d.info);
  const png_uint_32 height = png_get_image_height(d.png, d.info);
  if (!pictureSizeAllowed(width, height, &d.sizeError)) return false;
  d.bitDepth = png_get_bit_depth(d.png, d.info);
  const bool alpha = requestArgb8(d.png, d.info);
  const int passes = png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  if (png_get_rowbytes(d.png, d.info) != static_cast<size_t>(width) * 4) png_error(d.png, "unexpected row layout");
  d.bitmap = Bitmap::create(static_cast<int>(width), static_cast<int>(height), &d.sizeError);
  if (!d.bitmap) return false;
  // Interlaced pictures come in seven passes over the same rows; libpng
  // merges each pass into what the row already holds.
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < static_cast<int>(height); ++y) {
      if (decodeCancelled()) return false;
      d.row = y;
      png_read_row(d.png, d.bitmap->row(y), nullptr);
    }
  d.row = -1;
  if (alpha)
    for (int y = 0; y < d.bitmap->height(); ++y) premultiplyRow(d.bitmap->row(y), d.bitmap->width());
  // The chunks after the pixels are not read: a file cut off after its last
  // pixel row is still a whole picture.
  return true;
}

}  // namespace

namespace {

RawDecode decodePngFrom(PngDecoder& d) {
  RawDecode result;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.message, onPngError, onPngWarning);
  if (d.png) d.info = png_create_info_struct(d.png);
  if (!d.info) {
    result.error = "PNG: not enough memory to start reading.";
    return result;
  }
  if (!runDecode(d)) {
    if (!d.sizeError.empty()) {
      result.error = "PNG: " + d.sizeError;
    } else {
      const std::string where = d.row >= 0 ? "at row " + std::to_string(d.row) : "before the first row";
      result.error = std::string("PNG: ") + d.message.text + " (" + where + ", byte " + std::to_string(d.reader.pos) + ")";
    }
    return result;
  }
  result.bitmap = std::move(d.bitmap);
  result.bitsPerChannel = std::max(8, d.bitDepth);
  return result;
}

}  // namespace

RawDecode decodePng(const uint8_t* bytes, size_t size) {
  PngDecoder d;
  d.reader.data = bytes;
  d.reader.size = size;
  return decodePngFrom(d);
}

RawDecode decodePngFile(int fd, uint64_t size) {
  PngDecoder d;
  d.reader.fd = fd;
  d.reader.size = size_t(size);
  return decodePngFrom(d);
}

bool pngDimensions(const uint8_t* bytes, size_t size, int* width, int* height) {
  // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
  if (size < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
  const uint32_t w = be32(bytes + 16), h = be32(bytes + 20);
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace vt::codecs::detail

namespace vt::codecs {

std::vector<uint8_t> encodePng(const Bitmap& bitmap) {
  std::vector<uint8_t> bytes;
  std::string error;
  detail::encodePngTo(bitmap, {}, &bytes, &error);
  return bytes;
}

WriteResult writePng(const Bitmap& bitmap, const std::string& path) {
  WriteResult result;
  std::vector<uint8_t> bytes;
  result.ok = detail::encodePngTo(bitmap, {}, &bytes, &result.error) && detail::writeWholeFile(path, bytes, &result.error);
  return result;
}

}  // namespace vt::codecs
