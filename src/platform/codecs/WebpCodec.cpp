// WebP through libwebp: lossy, lossless and alpha pictures decode straight
// into the canvas rows; an animation gives its first whole frame and says so.
// The ICC profile, EXIF and XMP chunks come with the picture, and the EXIF
// Orientation turns it upright. The writer is lossy at a quality or lossless,
// and carries the profile and metadata in their own chunks.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdio>

#include "platform/codecs/CodecsInternal.h"

namespace vt::codecs {

namespace {

// The largest side a WebP image can have.
constexpr int kWebpMaxSide = 16383;

std::string statusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "not enough memory to read the picture.";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file is damaged: its data ends early.";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "the file uses a feature this reader lacks.";
    default: return "the file is damaged: its data cannot be decoded.";
  }
}

struct Demuxer {
  WebPDemuxer* demux = nullptr;
  ~Demuxer() { WebPDemuxDelete(demux); }
};

std::vector<uint8_t> chunk(WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator it;
  std::vector<uint8_t> bytes;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return bytes;
}

void readChunks(WebPDemuxer* demux, detail::RawDecode* raw) {
  raw->iccProfile = chunk(demux, "ICCP");
  const std::vector<uint8_t> exif = chunk(demux, "EXIF");
  if (!exif.empty()) raw->metadata.exif = detail::exifFromContainer(exif.data(), exif.size(), false);
  const std::vector<uint8_t> xmp = chunk(demux, "XMP ");
  raw->metadata.xmp.assign(xmp.begin(), xmp.end());
  raw->orientation = detail::exifBlockOrientation(raw->metadata.exif);
}

// A still picture decoded in A,R,G,B order straight into the rows, then
// premultiplied by our own exact rounding.
bool decodeStill(const uint8_t* bytes, size_t size, const WebPBitstreamFeatures& features, detail::RawDecode* raw) {
  std::string why;
  raw->bitmap = Bitmap::create(features.width, features.height, &why);
  if (!raw->bitmap) {
    raw->error = "WebP: " + why;
    return false;
  }
  WebPDecoderConfig config;
  WebPInitDecoderConfig(&config);
  config.options.use_threads = 1;
  config.output.colorspace = MODE_ARGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = raw->bitmap->data();
  config.output.u.RGBA.stride = raw->bitmap->rowBytes();
  config.output.u.RGBA.size = raw->bitmap->byteCount();
  const VP8StatusCode status = WebPDecode(bytes, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) {
    raw->bitmap.reset();
    raw->error = "WebP: " + statusText(status);
    return false;
  }
  if (features.has_alpha)
    for (int y = 0; y < raw->bitmap->height(); ++y) detail::premultiplyRow(raw->bitmap->row(y), raw->bitmap->width());
  return true;
}

// The first frame of an animation, composed on its canvas.
bool decodeFirstFrame(const uint8_t* bytes, size_t size, detail::RawDecode* raw) {
  const WebPData data{bytes, size};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 1;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) {
    raw->error = "WebP: the file is damaged: its animation cannot be read.";
    return false;
  }
  WebPAnimInfo info;
  uint8_t* frame = nullptr;
  int timestamp = 0;
  std::string why;
  const bool ok = WebPAnimDecoderGetInfo(decoder, &info) && WebPAnimDecoderGetNext(decoder, &frame, &timestamp);
  if (!ok) raw->error = "WebP: the file is damaged: its first frame cannot be decoded.";
  if (ok) raw->bitmap = Bitmap::create(int(info.canvas_width), int(info.canvas_height), &why);
  if (ok && !raw->bitmap) raw->error = "WebP: " + why;
  if (raw->bitmap) {
    for (int y = 0; y < raw->bitmap->height(); ++y) {
      const uint8_t* src = frame + size_t(y) * info.canvas_width * 4;
      uint8_t* dst = raw->bitmap->row(y);
      for (uint32_t x = 0; x < info.canvas_width; ++x, src += 4, dst += 4) {
        dst[0] = src[3];
        dst[1] = detail::premultiply(src[0], src[3]);
        dst[2] = detail::premultiply(src[1], src[3]);
        dst[3] = detail::premultiply(src[2], src[3]);
      }
    }
    if (info.frame_count > 1)
      raw->notice = "The WebP file is an animation of " + std::to_string(info.frame_count) +
                    " frames; only its first frame is shown.";
  }
  WebPAnimDecoderDelete(decoder);
  return raw->bitmap != nullptr;
}

}  // namespace

namespace detail {

RawDecode decodeWebp(const uint8_t* bytes, size_t size) {
  RawDecode raw;
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes, size, &features);
  if (status != VP8_STATUS_OK) {
    raw.error = "WebP: " + statusText(status);
    return raw;
  }
  // The canvas of an extended file may claim up to 2^24 pixels a side.
  std::string why;
  if (!pictureSizeAllowed(features.width, features.height, &why)) {
    raw.error = "WebP: " + why;
    return raw;
  }
  const WebPData data{bytes, size};
  Demuxer d{WebPDemux(&data)};
  if (!d.demux) {
    raw.error = "WebP: the file is damaged: its chunks cannot be read.";
    return raw;
  }
  const bool ok = features.has_animation ? decodeFirstFrame(bytes, size, &raw) : decodeStill(bytes, size, features, &raw);
  if (ok) readChunks(d.demux, &raw);
  return raw;
}

// The size is in the first 30 bytes; the Orientation, if any, in an EXIF
// chunk after the image data, found by walking the chunk headers.
bool webpDimensions(const std::string& path, int* width, int* height, int* orientation) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return false;
  uint8_t head[64];
  const size_t got = std::fread(head, 1, sizeof head, file);
  bool ok = got >= 30 && WebPGetInfo(head, got, width, height);
  const bool hasExif = ok && std::memcmp(head + 12, "VP8X", 4) == 0 && (head[20] & 0x08);
  *orientation = 1;
  long at = 12;
  while (hasExif && std::fseek(file, at, SEEK_SET) == 0) {
    uint8_t header[8];
    if (std::fread(header, 1, 8, file) != 8) break;
    const uint32_t length = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 | uint32_t(header[7]) << 24;
    if (std::memcmp(header, "EXIF", 4) == 0) {
      if (length > (1u << 20)) break;
      std::vector<uint8_t> exif(length);
      if (std::fread(exif.data(), 1, length, file) == length)
        *orientation = exifBlockOrientation(exifFromContainer(exif.data(), exif.size(), false));
      break;
    }
    at += 8 + long(length) + (length & 1);
  }
  std::fclose(file);
  return ok && *width > 0 && *height > 0;
}

}  // namespace detail

namespace {

struct WebpPicture {
  WebPPicture picture;
  WebPMemoryWriter writer;
  WebpPicture() {
    WebPPictureInit(&picture);
    WebPMemoryWriterInit(&writer);
  }
  ~WebpPicture() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
  }
};

std::string encodeErrorText(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "not enough memory to write the picture.";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "the picture is too large for WebP (at most 16383 pixels a side).";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the picture is too large for a WebP file (4 GB).";
    default: return "the encoder failed.";
  }
}

// Straight A,R,G,B words, as the encoder's ARGB picture holds them.
void fillArgb(const Bitmap& bitmap, WebPPicture* picture) {
  const uint8_t* unpremultiply = detail::unpremultiplyTable();
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* src = bitmap.row(y);
    uint32_t* dst = picture->argb + static_cast<ptrdiff_t>(y) * picture->argb_stride;
    for (int x = 0; x < bitmap.width(); ++x, src += 4) {
      const uint8_t* table = unpremultiply + src[0] * 256;
      dst[x] = uint32_t(src[0]) << 24 | uint32_t(table[src[1]]) << 16 | uint32_t(table[src[2]]) << 8 | table[src[3]];
    }
  }
}

// Adds the profile and metadata chunks around the image; the mux also writes
// the extended header that announces them.
bool addChunks(const std::vector<uint8_t>& image, const EncodeRequest& request, std::vector<uint8_t>* out) {
  const WebPData bitstream{image.data(), image.size()};
  WebPMux* mux = WebPMuxNew();
  if (!mux) return false;
  bool ok = WebPMuxSetImage(mux, &bitstream, 0) == WEBP_MUX_OK;
  auto set = [&](const char* fourcc, const uint8_t* data, size_t size) {
    const WebPData chunkData{data, size};
    if (ok && size) ok = WebPMuxSetChunk(mux, fourcc, &chunkData, 0) == WEBP_MUX_OK;
  };
  set("ICCP", request.iccProfile.data(), request.iccProfile.size());
  set("EXIF", request.metadata.exif.data(), request.metadata.exif.size());
  set("XMP ", reinterpret_cast<const uint8_t*>(request.metadata.xmp.data()), request.metadata.xmp.size());
  WebPData assembled;
  WebPDataInit(&assembled);
  ok = ok && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  if (ok) out->assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return ok;
}

}  // namespace

std::vector<uint8_t> encodeWebp(const Bitmap& bitmap, const EncodeRequest& request, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "WebP: " + why;
    return std::vector<uint8_t>();
  };
  if (bitmap.empty()) return fail("the image is empty.");
  if (bitmap.width() > kWebpMaxSide || bitmap.height() > kWebpMaxSide)
    return fail(encodeErrorText(VP8_ENC_ERROR_BAD_DIMENSION));
  WebPConfig config;
  if (!WebPConfigInit(&config)) return fail("the encoder cannot be set up.");
  config.lossless = request.lossless ? 1 : 0;
  // Lossless: the quality is the effort spent on a smaller file.
  config.quality = request.lossless ? 75.0f : float(std::clamp(request.quality, 1, 100));
  config.thread_level = 1;
  WebpPicture p;
  p.picture.width = bitmap.width();
  p.picture.height = bitmap.height();
  if (!request.lossless && !hasTransparency(bitmap)) {
    // Opaque colour is the same premultiplied or not, and from its second
    // byte on each A,R,G,B pixel reads as R,G,B,X: the rows go straight to
    // the encoder's YUV planes (a row's last X is a padding byte).
    if (!WebPPictureImportRGBX(&p.picture, bitmap.data() + 1, bitmap.rowBytes()))
      return fail(encodeErrorText(VP8_ENC_ERROR_OUT_OF_MEMORY));
  } else {
    p.picture.use_argb = 1;
    if (!WebPPictureAlloc(&p.picture)) return fail(encodeErrorText(VP8_ENC_ERROR_OUT_OF_MEMORY));
    fillArgb(bitmap, &p.picture);
  }
  p.picture.writer = WebPMemoryWrite;
  p.picture.custom_ptr = &p.writer;
  if (!WebPEncode(&config, &p.picture)) return fail(encodeErrorText(p.picture.error_code));
  std::vector<uint8_t> image(p.writer.mem, p.writer.mem + p.writer.size);
  if (request.iccProfile.empty() && request.metadata.exif.empty() && request.metadata.xmp.empty()) return image;
  std::vector<uint8_t> out;
  if (!addChunks(image, request, &out)) return fail("the profile or metadata cannot be added.");
  return out;
}

}  // namespace vt::codecs
