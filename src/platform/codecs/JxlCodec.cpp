// JPEG XL through libjxl, on the shared worker pool: the first frame, turned
// upright by the codestream's orientation, deep samples rounded to 8 bits by
// the decoder; the ICC profile describing the pixels we get, and the Exif and
// XMP boxes. The writer is lossless by default, lossy at a quality, and puts
// the profile in the codestream and the metadata in boxes.
#include <jxl/decode.h>
#include <jxl/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/WorkerPool.h"
#include "platform/codecs/CodecsInternal.h"

namespace vt::codecs {

namespace {

// A metadata box bigger than this is not kept (a compressed box could
// otherwise unpack to any size).
constexpr size_t kMaxBoxBytes = size_t(16) << 20;

// libjxl's parallel runner over our pool: as many pieces as the pool has
// threads, each taking the next value until none is left, so that every
// piece runs on one thread at a time and may stand for libjxl's thread id.
JxlParallelRetCode runOnPool(void*, void* jxlOpaque, JxlParallelRunInit init, JxlParallelRunFunction func,
                             uint32_t start, uint32_t end) {
  const uint32_t count = end - start;
  const int threads = static_cast<int>(std::min<uint32_t>(std::max(1, WorkerPool::shared().concurrency()), std::max(1u, count)));
  const JxlParallelRetCode ready = init(jxlOpaque, static_cast<size_t>(threads));
  if (ready != 0) return ready;
  std::atomic<uint32_t> next{start};
  WorkerPool::shared().forEach(threads, [&](int thread) {
    for (uint32_t v = next.fetch_add(1); v < end; v = next.fetch_add(1)) func(jxlOpaque, v, static_cast<size_t>(thread));
  }, threads);
  return 0;
}

bool isSrgb(const JxlColorEncoding& c) {
  return c.color_space == JXL_COLOR_SPACE_RGB && c.white_point == JXL_WHITE_POINT_D65 &&
         c.primaries == JXL_PRIMARIES_SRGB && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

struct JxlReading {
  JxlDecoder* dec = JxlDecoderCreate(nullptr);
  JxlBasicInfo info{};
  Bitmap* bitmap = nullptr;
  bool gray = false;
  // The box being read, and what it is for.
  std::vector<uint8_t> box;
  std::vector<uint8_t>* boxTarget = nullptr;
  std::vector<uint8_t> exif, xmp;
  ~JxlReading() {
    if (dec) JxlDecoderDestroy(dec);
  }
};

// The decoder hands over runs of one row, from several threads at once.
void receivePixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
  auto* r = static_cast<JxlReading*>(opaque);
  const auto* src = static_cast<const uint8_t*>(pixels);
  uint8_t* dst = r->bitmap->pixel(static_cast<int>(x), static_cast<int>(y));
  const bool premultiplied = r->info.alpha_premultiplied;
  for (size_t i = 0; i < count; ++i, dst += 4) {
    uint8_t red, green, blue, alpha;
    if (r->gray) {
      red = green = blue = src[0];
      alpha = src[1];
      src += 2;
    } else {
      red = src[0], green = src[1], blue = src[2], alpha = src[3];
      src += 4;
    }
    dst[0] = alpha;
    dst[1] = premultiplied ? std::min(red, alpha) : detail::premultiply(red, alpha);
    dst[2] = premultiplied ? std::min(green, alpha) : detail::premultiply(green, alpha);
    dst[3] = premultiplied ? std::min(blue, alpha) : detail::premultiply(blue, alpha);
  }
}

// Ends the box being read, keeping what it held.
void finishBox(JxlReading& r) {
  if (!r.boxTarget) return;
  const size_t unused = JxlDecoderReleaseBoxBuffer(r.dec);
  r.box.resize(r.box.size() - unused);
  *r.boxTarget = std::move(r.box);
  r.box.clear();
  r.boxTarget = nullptr;
}

void startBox(JxlReading& r) {
  JxlBoxType type;
  if (JxlDecoderGetBoxType(r.dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) return;
  if (std::memcmp(type, "Exif", 4) == 0 && r.exif.empty()) r.boxTarget = &r.exif;
  else if (std::memcmp(type, "xml ", 4) == 0 && r.xmp.empty()) r.boxTarget = &r.xmp;
  else return;
  r.box.resize(65536);
  JxlDecoderSetBoxBuffer(r.dec, r.box.data(), r.box.size());
}

// The box outgrew its buffer: a larger one takes the rest.
bool growBox(JxlReading& r) {
  if (!r.boxTarget) return true;
  const size_t unused = JxlDecoderReleaseBoxBuffer(r.dec);
  const size_t used = r.box.size() - unused;
  if (r.box.size() * 2 > kMaxBoxBytes) {
    r.box.clear();
    r.boxTarget = nullptr;
    return true;  // dropped; the picture still opens
  }
  r.box.resize(r.box.size() * 2);
  JxlDecoderSetBoxBuffer(r.dec, r.box.data() + used, r.box.size() - used);
  return true;
}

void readProfile(JxlReading& r, detail::RawDecode* raw) {
  JxlColorEncoding encoding;
  if (JxlDecoderGetColorAsEncodedProfile(r.dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) == JXL_DEC_SUCCESS &&
      isSrgb(encoding))
    return;  // plain sRGB: the document needs no profile
  size_t size = 0;
  if (JxlDecoderGetICCProfileSize(r.dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0)
    return;
  raw->iccProfile.resize(size);
  if (JxlDecoderGetColorAsICCProfile(r.dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, raw->iccProfile.data(), size) !=
      JXL_DEC_SUCCESS)
    raw->iccProfile.clear();
}

}  // namespace

namespace detail {

RawDecode decodeJxl(const uint8_t* bytes, size_t size) {
  RawDecode raw;
  JxlReading r;
  auto fail = [&](const std::string& why) {
    raw.bitmap.reset();
    raw.error = "JPEG XL: " + why;
    return std::move(raw);
  };
  if (!r.dec) return fail("not enough memory to read the picture.");
  const int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE | JXL_DEC_BOX;
  if (JxlDecoderSubscribeEvents(r.dec, events) != JXL_DEC_SUCCESS ||
      JxlDecoderSetParallelRunner(r.dec, runOnPool, nullptr) != JXL_DEC_SUCCESS)
    return fail("the decoder cannot be set up.");
  JxlDecoderSetDecompressBoxes(r.dec, JXL_TRUE);
  JxlDecoderSetInput(r.dec, bytes, size);
  JxlDecoderCloseInput(r.dec);
  bool haveFrame = false;
  for (;;) {
    if (decodeCancelled()) return fail("cancelled");  // decodeMemory says so
    const JxlDecoderStatus status = JxlDecoderProcessInput(r.dec);
    switch (status) {
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(r.dec, &r.info) != JXL_DEC_SUCCESS) return fail("the file is damaged: its header cannot be read.");
        // The size is as stored; orientations 5..8 turn it on its side.
        const bool turned = r.info.orientation > 4;
        const uint64_t w = turned ? r.info.ysize : r.info.xsize, h = turned ? r.info.xsize : r.info.ysize;
        std::string why;
        if (!pictureSizeAllowed(int64_t(w), int64_t(h), &why)) return fail(why);
        raw.bitmap = Bitmap::create(int(w), int(h), &why);
        if (!raw.bitmap) return fail(why);
        r.bitmap = raw.bitmap.get();
        r.gray = r.info.num_color_channels == 1;
        raw.bitsPerChannel = std::max<int>(8, int(r.info.bits_per_sample));
        break;
      }
      case JXL_DEC_COLOR_ENCODING: readProfile(r, &raw); break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        const JxlPixelFormat format{r.gray ? 2u : 4u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (JxlDecoderSetImageOutCallback(r.dec, &format, receivePixels, &r) != JXL_DEC_SUCCESS)
          return fail("the decoder refuses the pixel format.");
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        haveFrame = true;
        if (r.info.have_animation) {
          // Boxes written before the codestream, where encoders put them, are in.
          finishBox(r);
          raw.notice = "The JPEG XL file is an animation; only its first frame is shown.";
          goto done;
        }
        break;
      case JXL_DEC_BOX:
        finishBox(r);
        startBox(r);
        break;
      case JXL_DEC_BOX_NEED_MORE_OUTPUT: growBox(r); break;
      case JXL_DEC_SUCCESS: finishBox(r); goto done;
      case JXL_DEC_NEED_MORE_INPUT:
        if (haveFrame) {
          finishBox(r);
          goto done;  // only a trailing box is cut short
        }
        return fail("the file is damaged: its data ends early.");
      case JXL_DEC_ERROR:
        if (haveFrame) goto done;
        return fail("the file is damaged: its data cannot be decoded.");
      default: break;  // events we did not ask for
    }
  }
done:
  if (!haveFrame) return fail("the file is damaged: it holds no picture.");
  if (!r.exif.empty()) raw.metadata.exif = exifFromContainer(r.exif.data(), r.exif.size(), true);
  raw.metadata.xmp.assign(r.xmp.begin(), r.xmp.end());
  return raw;
}

// Reads from the start of the file only as far as the basic header.
bool jxlDimensions(const std::string& path, int* width, int* height) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return false;
  JxlDecoder* dec = JxlDecoderCreate(nullptr);
  bool ok = false;
  std::vector<uint8_t> buffer;
  size_t consumed = 0;
  if (dec && JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO) == JXL_DEC_SUCCESS) {
    for (size_t chunk = 4096; buffer.size() < kMaxBoxBytes; chunk *= 2) {
      const size_t old = buffer.size();
      buffer.resize(old + chunk);
      const size_t got = std::fread(buffer.data() + old, 1, chunk, file);
      buffer.resize(old + got);
      JxlDecoderSetInput(dec, buffer.data() + consumed, buffer.size() - consumed);
      if (got < chunk) JxlDecoderCloseInput(dec);
      const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
      if (status == JXL_DEC_BASIC_INFO) {
        JxlBasicInfo info;
        ok = JxlDecoderGetBasicInfo(dec, &info) == JXL_DEC_SUCCESS;
        const bool turned = info.orientation > 4;
        *width = int(turned ? info.ysize : info.xsize);
        *height = int(turned ? info.xsize : info.ysize);
        break;
      }
      if (status != JXL_DEC_NEED_MORE_INPUT || got < chunk) break;
      consumed = buffer.size() - JxlDecoderReleaseInput(dec);
    }
  }
  if (dec) JxlDecoderDestroy(dec);
  std::fclose(file);
  return ok && *width > 0 && *height > 0;
}

}  // namespace detail

namespace {

struct JxlWriting {
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  ~JxlWriting() {
    if (enc) JxlEncoderDestroy(enc);
  }
};

// cjxl's scale: quality 100 is distance 0 (lossless), 90 about 1 (visually
// lossless), falling faster below 30.
float distanceForQuality(int quality) {
  const float q = float(std::clamp(quality, 1, 100));
  if (q >= 30) return 0.1f + (100.0f - q) * 0.09f;
  return 53.0f / 3000.0f * q * q - 23.0f / 20.0f * q + 25.0f;
}

// Straight R,G,B(,A) rows, tightly packed, as the encoder takes them.
std::vector<uint8_t> straightPixels(const Bitmap& bitmap, bool alpha) {
  const int channels = alpha ? 4 : 3;
  std::vector<uint8_t> pixels(size_t(bitmap.width()) * bitmap.height() * channels);
  const uint8_t* unpremultiply = detail::unpremultiplyTable();
  WorkerPool::shared().forEach(bitmap.height(), [&](int y) {
    const uint8_t* src = bitmap.row(y);
    uint8_t* dst = pixels.data() + size_t(y) * bitmap.width() * channels;
    for (int x = 0; x < bitmap.width(); ++x, src += 4, dst += channels) {
      const uint8_t* table = unpremultiply + src[0] * 256;
      dst[0] = table[src[1]];
      dst[1] = table[src[2]];
      dst[2] = table[src[3]];
      if (alpha) dst[3] = src[0];
    }
  });
  return pixels;
}

// The Exif box leads with the offset of the TIFF header within it.
std::vector<uint8_t> exifBox(const std::vector<uint8_t>& exif) {
  std::vector<uint8_t> box(4 + exif.size(), 0);
  std::memcpy(box.data() + 4, exif.data(), exif.size());
  return box;
}

}  // namespace

std::vector<uint8_t> encodeJxl(const Bitmap& bitmap, const EncodeRequest& request, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "JPEG XL: " + why;
    return std::vector<uint8_t>();
  };
  if (bitmap.empty()) return fail("the image is empty.");
  JxlWriting w;
  if (!w.enc) return fail("not enough memory to write the picture.");
  JxlEncoderSetParallelRunner(w.enc, runOnPool, nullptr);
  const bool alpha = hasTransparency(bitmap);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = uint32_t(bitmap.width());
  info.ysize = uint32_t(bitmap.height());
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.num_extra_channels = alpha ? 1 : 0;
  info.alpha_bits = alpha ? 8 : 0;
  info.uses_original_profile = request.lossless ? JXL_TRUE : JXL_FALSE;
  if (JxlEncoderSetBasicInfo(w.enc, &info) != JXL_ENC_SUCCESS) return fail("the picture's size cannot be coded.");
  if (!request.iccProfile.empty()) {
    if (JxlEncoderSetICCProfile(w.enc, request.iccProfile.data(), request.iccProfile.size()) != JXL_ENC_SUCCESS)
      return fail("the colour profile cannot be embedded.");
  } else {
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderSetColorEncoding(w.enc, &srgb);
  }
  const bool boxes = !request.metadata.exif.empty() || !request.metadata.xmp.empty();
  if (boxes) {
    JxlEncoderUseBoxes(w.enc);
    if (!request.metadata.exif.empty()) {
      const std::vector<uint8_t> box = exifBox(request.metadata.exif);
      if (JxlEncoderAddBox(w.enc, "Exif", box.data(), box.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
        return fail("the EXIF block cannot be added.");
    }
    if (!request.metadata.xmp.empty() &&
        JxlEncoderAddBox(w.enc, "xml ", reinterpret_cast<const uint8_t*>(request.metadata.xmp.data()),
                         request.metadata.xmp.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
      return fail("the XMP packet cannot be added.");
    JxlEncoderCloseBoxes(w.enc);
  }
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(w.enc, nullptr);
  if (request.lossless) {
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    // Effort 7 takes many seconds on a camera picture for a few per cent.
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
  } else {
    JxlEncoderSetFrameDistance(settings, distanceForQuality(request.quality));
  }
  const std::vector<uint8_t> pixels = straightPixels(bitmap, alpha);
  const JxlPixelFormat format{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS)
    return fail("the picture cannot be coded.");
  JxlEncoderCloseInput(w.enc);
  std::vector<uint8_t> out(65536);
  uint8_t* next = out.data();
  size_t left = out.size();
  for (;;) {
    const JxlEncoderStatus status = JxlEncoderProcessOutput(w.enc, &next, &left);
    if (status == JXL_ENC_SUCCESS) break;
    if (status != JXL_ENC_NEED_MORE_OUTPUT) return fail("the encoder failed.");
    const size_t used = size_t(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    left = out.size() - used;
  }
  out.resize(size_t(next - out.data()));
  return out;
}

}  // namespace vt::codecs
