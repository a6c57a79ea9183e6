// libjpeg-turbo reads the A,R,G,B rows straight from the buffer as XRGB (the
// first byte of each pixel ignored) and writes ARGB rows with alpha 0xFF, so
// neither direction needs a converted copy of the pixels.
#include "undo/SnapshotCodec.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace vt {

namespace {

// Errors longjmp back to the call that started the coder; nothing is printed
// and the process never exits. Warnings are kept, counted by libjpeg.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void keepMessage(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
}

[[noreturn]] void jumpOnError(j_common_ptr info) {
  keepMessage(info);
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

jpeg_error_mgr* installErrorHandlers(JpegErrors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jumpOnError;
  errors.manager.output_message = keepMessage;
  errors.message[0] = '\0';
  return &errors.manager;
}

void setError(std::string* error, const std::string& what) {
  if (error) *error = what;
}

constexpr int kRowBatch = 16;

}  // namespace

bool writeSnapshotJpeg(BitmapView pixels, std::FILE* out, std::string* error) {
  if (pixels.empty()) {
    setError(error, "an empty image has no JPEG form");
    return false;
  }
  jpeg_compress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegErrors errors;
  info.err = installErrorHandlers(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    setError(error, std::string("JPEG: ") + errors.message);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = static_cast<JDIMENSION>(pixels.width);
  info.image_height = static_cast<JDIMENSION>(pixels.height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_XRGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kSnapshotJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[kRowBatch];
    const int first = static_cast<int>(info.next_scanline);
    const int count = std::min(kRowBatch, pixels.height - first);
    for (int i = 0; i < count; ++i) rows[i] = pixels.row(first + i);
    jpeg_write_scanlines(&info, rows, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

namespace {

// Reads the header, then decodes into `*into` when it is given; without it
// only the size is wanted.
bool decode(const uint8_t* bytes, size_t size, Bitmap* into, int* width, int* height, std::string* error) {
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegErrors errors;
  info.err = installErrorHandlers(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    setError(error, std::string("JPEG: ") + errors.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  *width = static_cast<int>(info.image_width);
  *height = static_cast<int>(info.image_height);
  if (!into) {
    jpeg_destroy_decompress(&info);
    return true;
  }
  if (into->width() != *width || into->height() != *height) {
    jpeg_destroy_decompress(&info);
    setError(error, "JPEG: the buffer does not have the stored size");
    return false;
  }
  info.out_color_space = JCS_EXT_ARGB;  // alpha bytes written as 0xFF
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[kRowBatch];
    const int first = static_cast<int>(info.output_scanline);
    const int count = std::min(kRowBatch, *height - first);
    for (int i = 0; i < count; ++i) rows[i] = into->row(first + i);
    jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_decompress(&info);
  // A truncated or corrupt stream decodes with warnings (grey fill, skipped
  // markers); our own files never give any, so any warning means damage.
  const bool clean = errors.manager.num_warnings == 0;
  if (!clean) setError(error, std::string("JPEG: ") + errors.message);
  jpeg_destroy_decompress(&info);
  return clean;
}

}  // namespace

bool readSnapshotJpegSize(const uint8_t* bytes, size_t size, int* width, int* height, std::string* error) {
  return decode(bytes, size, nullptr, width, height, error);
}

bool decodeSnapshotJpeg(const uint8_t* bytes, size_t size, Bitmap& into, std::string* error) {
  int width = 0, height = 0;
  return decode(bytes, size, &into, &width, &height, error);
}

std::unique_ptr<Bitmap> readSnapshotJpeg(const uint8_t* bytes, size_t size, std::string* error) {
  int width = 0, height = 0;
  if (!readSnapshotJpegSize(bytes, size, &width, &height, error)) return nullptr;
  std::unique_ptr<Bitmap> bitmap = Bitmap::create(width, height, error);
  if (!bitmap || !decodeSnapshotJpeg(bytes, size, *bitmap, error)) return nullptr;
  return bitmap;
}

}  // namespace vt
