// HEIF (HEVC-coded, as phones save them) and AVIF through libheif: the
// primary image with its alpha, turned upright by the file's own rotation
// and mirror properties, deep samples rounded to 8 bits; its ICC profile,
// EXIF and XMP kept. The writer makes HEIC or AVIF at a quality, with the
// profile and metadata the save asks for.
#include <libheif/heif.h>

#include <algorithm>
#include <mutex>

#include "platform/WorkerPool.h"
#include "platform/codecs/CodecsInternal.h"
#include "platform/codecs/PictureKinds.h"

namespace vt::codecs {

namespace {

// libheif wants heif_init before its codecs are used; once per process.
void initHeif() {
  // call_once makes threads that arrive together wait until the first one has finished heif_init,
  // so none of them gets past here with the codecs half registered.
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
}

// Owns the libheif objects of one read. Each pointer stays null until its step succeeds, so a
// return at any stage frees just what was acquired, in reverse order and the context last.
struct HeifContext {
  heif_context* ctx = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  const heif_image* image = nullptr;
  ~HeifContext() {
    if (image) heif_image_release(image);
    if (handle) heif_image_handle_release(handle);
    if (ctx) heif_context_free(ctx);
  }
};

// libheif may leave the message null, and a std::string must not be built from a null pointer,
// hence the fallback text.
std::string damaged(const char* kind, const heif_error& error) {
  return std::string(kind) + ": the file is damaged: " + (error.message ? error.message : "unreadable data");
}

// Reads the container and finds the primary image; false with *error set.
bool openPrimary(HeifContext& h, const char* kind, std::string* error) {
  if (!h.ctx) {
    *error = std::string(kind) + ": not enough memory to read the picture.";
    return false;
  }
  // The handle goes straight into h, whose destructor releases it; callers must not release it
  // themselves.
  heif_error e = heif_context_get_primary_image_handle(h.ctx, &h.handle);
  if (e.code != heif_error_Ok) {
    *error = damaged(kind, e);
    return false;
  }
  return true;
}

// The one metadata block of a type ("Exif", or "mime" of a content type).
std::vector<uint8_t> metadataBlock(const heif_image_handle* handle, const char* type, const char* contentType) {
  // At most 16 blocks are considered; count is the number of IDs stored here, so the loop stays
  // inside the array.
  heif_item_id ids[16];
  const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids, 16);
  for (int i = 0; i < count; ++i) {
    // EXIF blocks are found by type alone and pass a null contentType. XMP shares the type "mime"
    // with other data, so only the content type tells it apart.
    if (contentType && std::string(heif_image_handle_get_metadata_content_type(handle, ids[i])) != contentType)
      continue;
    const size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
    std::vector<uint8_t> data(size);
    // An empty or unreadable block is passed over and the next one tried; an empty result means
    // that none could be read.
    if (size && heif_image_handle_get_metadata(handle, ids[i], data.data()).code == heif_error_Ok) return data;
  }
  return {};
}

void readProfileAndMetadata(const heif_image_handle* handle, detail::RawDecode* raw) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  // Only these two types hold raw ICC bytes. A file that describes its colours another way, or not
  // at all, leaves iccProfile empty.
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    raw->iccProfile.resize(heif_image_handle_get_raw_color_profile_size(handle));
    // A failed read must not leave a buffer of zeros that looks like a profile. The picture is
    // still shown without one.
    if (raw->iccProfile.empty() ||
        heif_image_handle_get_raw_color_profile(handle, raw->iccProfile.data()).code != heif_error_Ok)
      raw->iccProfile.clear();
  }
  const std::vector<uint8_t> exif = metadataBlock(handle, "Exif", nullptr);
  // HEIF puts a four-byte big-endian offset before the EXIF data, which `true` announces. With
  // offset 6 and "Exif\0\0" following it, the TIFF header starts at 4 + 6 = 10, and the bytes
  // before that are dropped.
  if (!exif.empty()) raw->metadata.exif = detail::exifFromContainer(exif.data(), exif.size(), true);
  const std::vector<uint8_t> xmp = metadataBlock(handle, "mime", "application/rdf+xml");
  raw->metadata.xmp.assign(xmp.begin(), xmp.end());
}

// Copies the decoded interleaved RGB(A) rows into the canvas layout,
// rounding deep samples to 8 bits and premultiplying straight alpha.
void copyRows(const heif_image* image, bool alpha, bool premultiplied, int bits, Bitmap* bitmap) {
  // libheif may pad its rows, so the step from row to row is the stride it reports, not width
  // times channels.
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  const int channels = alpha ? 4 : 3;
  const int width = bitmap->width();
  // Each call reads one source row and writes the bitmap row of the same number, so rows can be
  // handled in any order or at the same time.
  WorkerPool::shared().forEach(bitmap->height(), [&](int y) {
    const uint8_t* src = plane + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* dst = bitmap->row(y);
    for (int x = 0; x < width; ++x, dst += 4) {
      // Alpha starts at 255 and is overwritten only when there is a fourth channel, so a picture
      // without alpha comes out opaque.
      uint8_t s[4] = {0, 0, 0, 255};
      for (int c = 0; c < channels; ++c) {
        if (bits <= 8) {
          s[c] = src[x * channels + c];
        } else {
          // Deep samples take two bytes, low byte first, as the _LE layouts chosen in decodeHeif
          // promise. In RGB, x = 2 and c = 1 is sample 7, at bytes 14 and 15; there FF 03 reads as
          // 1023, the 10-bit maximum.
          const uint8_t* p = src + 2 * (x * channels + c);
          s[c] = detail::depthTo8(uint32_t(p[0]) | uint32_t(p[1]) << 8, bits);
        }
      }
      dst[0] = s[3];
      // A premultiplied colour may not exceed its alpha, but lossy coding can push it over: 130 at
      // alpha 128 is cut to 128. Straight samples are multiplied instead.
      dst[1] = premultiplied ? std::min(s[0], s[3]) : detail::premultiply(s[0], s[3]);
      dst[2] = premultiplied ? std::min(s[1], s[3]) : detail::premultiply(s[1], s[3]);
      dst[3] = premultiplied ? std::min(s[2], s[3]) : detail::premultiply(s[2], s[3]);
    }
  });
}

}  // namespace

namespace detail {

// Checks go from cheap to costly: container, primary image, claimed size, and only then the decode
// and the bitmap. A failure returns with raw.error set and no bitmap; a cancelled decode returns
// with neither.
RawDecode decodeHeif(const uint8_t* bytes, size_t size) {
  initHeif();
  RawDecode raw;
  const FileKind kind = sniffKind(bytes, size);
  const char* name = kindName(kind);
  HeifContext h;
  if (!h.ctx) {
    raw.error = std::string(name) + ": not enough memory to read the picture.";
    return raw;
  }
  // The container is checked against our size limit as it is read.
  heif_context_set_maximum_image_size_limit(h.ctx, kMaxImageSide);
  // The context reads from the caller's bytes without a copy, so they must outlive h, which ends
  // with this function.
  heif_error e = heif_context_read_from_memory_without_copy(h.ctx, bytes, size, nullptr);
  if (e.code != heif_error_Ok) {
    raw.error = damaged(name, e);
    return raw;
  }
  if (!openPrimary(h, name, &raw.error)) return raw;
  const int width = heif_image_handle_get_width(h.handle);
  const int height = heif_image_handle_get_height(h.handle);
  std::string why;
  // Judged on the size in the header, before the decode allocates memory for the pixels.
  if (!pictureSizeAllowed(width, height, &why)) {
    raw.error = std::string(name) + ": " + why;
    return raw;
  }
  const bool alpha = heif_image_handle_has_alpha_channel(h.handle) != 0;
  const int lumaBits = heif_image_handle_get_luma_bits_per_pixel(h.handle);
  const bool deep = lumaBits > 8;
  // The layout must match what copyRows assumes: one byte per sample up to 8 bits, two above. A
  // 10-bit picture with alpha thus takes 8 bytes per pixel.
  const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* image = nullptr;
  // The file's rotation, mirror and crop are applied by the decode itself.
  e = heif_decode_image(h.handle, &image, heif_colorspace_RGB, chroma, nullptr);
  // Handed to h before the result is checked, so that every return below releases the image.
  h.image = image;
  if (e.code != heif_error_Ok || !image) {
    raw.error = damaged(name, e);
    return raw;
  }
  // A deep sample is stored in 16 bits, but its value may use only 10 or 12 of them; the range
  // gives that number, which depthTo8 needs.
  const int bits = deep ? heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved) : 8;
  // copyRows reads width x height pixels by the header's size, so a smaller decoded image would
  // make it run past the plane. More than 16 bits would not fit its two bytes per sample.
  if (bits < 1 || bits > 16 ||
      heif_image_get_width(image, heif_channel_interleaved) < width ||
      heif_image_get_height(image, heif_channel_interleaved) < height) {
    raw.error = std::string(name) + ": the file is damaged: the decoded image does not match its header.";
    return raw;
  }
  if (decodeCancelled()) return raw;  // decodeMemory says so
  raw.bitmap = Bitmap::create(width, height, &why);
  if (!raw.bitmap) {
    raw.error = std::string(name) + ": " + why;
    return raw;
  }
  copyRows(image, alpha, heif_image_is_premultiplied_alpha(image) != 0, bits, raw.bitmap.get());
  // This reports the file's depth, although the bitmap holds 8 bits: 10 stays 10, and any value
  // under 8 becomes 8.
  raw.bitsPerChannel = std::max(8, lumaBits);
  readProfileAndMetadata(h.handle, &raw);
  if (heif_context_get_number_of_top_level_images(h.ctx) > 1)
    raw.notice = "The file holds several pictures; its primary picture is shown.";
  return raw;
}

// Asks the primary image's handle for its size and decodes no pixels. The calls are those
// decodeHeif uses, so both give the same size. The outputs are written before the last check, so
// they count only when the result is true.
bool heifDimensions(const std::string& path, int* width, int* height) {
  initHeif();
  HeifContext h;
  if (!h.ctx) return false;
  heif_context_set_maximum_image_size_limit(h.ctx, kMaxImageSide);
  if (heif_context_read_from_file(h.ctx, path.c_str(), nullptr).code != heif_error_Ok) return false;
  std::string ignored;
  if (!openPrimary(h, "HEIF", &ignored)) return false;
  *width = heif_image_handle_get_width(h.handle);
  *height = heif_image_handle_get_height(h.handle);
  return *width > 0 && *height > 0;
}

}  // namespace detail

namespace {

// Owns everything one encode allocates, so that any early return in encodeHeif frees it. The
// options only borrow nclx, which is why it is freed separately.
struct HeifEncoding {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  heif_image_handle* handle = nullptr;
  heif_encoding_options* options = heif_encoding_options_alloc();
  heif_color_profile_nclx* nclx = nullptr;
  ~HeifEncoding() {
    if (nclx) heif_nclx_color_profile_free(nclx);
    if (handle) heif_image_handle_release(handle);
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    if (options) heif_encoding_options_free(options);
    if (ctx) heif_context_free(ctx);
  }
};

// Straight (un-premultiplied) R,G,B(,A) rows for the encoder.
void fillPlane(const Bitmap& bitmap, bool alpha, heif_image* image) {
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const uint8_t* unpremultiply = detail::unpremultiplyTable();
  const int channels = alpha ? 4 : 3;
  WorkerPool::shared().forEach(bitmap.height(), [&](int y) {
    const uint8_t* src = bitmap.row(y);
    uint8_t* dst = plane + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < bitmap.width(); ++x, src += 4, dst += channels) {
      // The table has 256 entries for each alpha, indexed by the premultiplied sample: alpha 128
      // starts at 32768, and sample 64 is entry 32832. Choosing the alpha's part once serves all
      // three colours.
      const uint8_t* table = unpremultiply + src[0] * 256;
      dst[0] = table[src[1]];
      dst[1] = table[src[2]];
      dst[2] = table[src[3]];
      if (alpha) dst[3] = src[0];
    }
  });
}

// The callback through which heif_context_write delivers the file; userdata is the vector passed
// to that call. Appending keeps the bytes in order however many pieces they come in.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<std::vector<uint8_t>*>(userdata);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

// Whether HEVC can be written depends on the encoders the installed libheif has. encodeHeif does
// not ask here; it fails by itself when it gets no encoder.
bool canEncodeHeic() {
  initHeif();
  return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

// An empty vector means failure, with the reason in *error unless that is null. The order matters:
// the profile belongs to the image and is set before the encode, while EXIF and XMP attach to the
// handle the encode returns and must be there before the file is written.
std::vector<uint8_t> encodeHeif(const Bitmap& bitmap, const EncodeRequest& request, std::string* error) {
  initHeif();
  const bool avif = request.kind == FileKind::Avif;
  const char* name = avif ? "AVIF" : "HEIF";
  auto fail = [&](const std::string& why) {
    if (error) *error = std::string(name) + ": " + why;
    return std::vector<uint8_t>();
  };
  auto failed = [&](const heif_error& e) { return fail(e.message ? e.message : "the encoder failed"); };
  if (bitmap.empty()) return fail("the image is empty.");
  HeifEncoding h;
  if (!h.ctx || !h.options) return fail("not enough memory to write the picture.");
  heif_error e = heif_context_get_encoder_for_format(h.ctx, avif ? heif_compression_AV1 : heif_compression_HEVC, &h.encoder);
  if (e.code != heif_error_Ok) return fail("this computer has no encoder for the kind.");
  heif_encoder_set_logging_level(h.encoder, 0);
  // Subsampled chroma would average the colours of neighbouring pixels before the lossless coder
  // saw them, so every pixel keeps its own.
  if (request.lossless) heif_encoder_set_parameter_string(h.encoder, "chroma", "444");
  // Quality counts only for lossy files and is brought into range, so 0 becomes 1 and 150 becomes
  // 100.
  e = request.lossless ? heif_encoder_set_lossless(h.encoder, 1)
                       : heif_encoder_set_lossy_quality(h.encoder, std::clamp(request.quality, 1, 100));
  if (e.code != heif_error_Ok) return failed(e);
  // This one answer sets both the image's layout and the bytes per pixel fillPlane writes; if the
  // two differed, the rows would be misread. An opaque picture gets no alpha at all.
  const bool alpha = hasTransparency(bitmap);
  e = heif_image_create(bitmap.width(), bitmap.height(), heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &h.image);
  if (e.code != heif_error_Ok) return failed(e);
  e = heif_image_add_plane(h.image, heif_channel_interleaved, bitmap.width(), bitmap.height(), 8);
  if (e.code != heif_error_Ok) return failed(e);
  fillPlane(bitmap, alpha, h.image);
  if (!request.iccProfile.empty()) {
    e = heif_image_set_raw_color_profile(h.image, "prof", request.iccProfile.data(), request.iccProfile.size());
    if (e.code != heif_error_Ok) return failed(e);
  }
  // Without the workaround's wrapper an odd-sized picture keeps its size.
  h.options->macOS_compatibility_workaround = 0;
  // Lossless means the RGB samples themselves, not a YCbCr rounding of them.
  if (request.lossless) {
    h.nclx = heif_nclx_color_profile_alloc();
    if (!h.nclx) return fail("not enough memory to write the picture.");
    h.nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    // Limited range would squeeze the 256 levels of a sample into fewer steps, and some values
    // would merge for good.
    h.nclx->full_range_flag = 1;
    h.options->output_nclx_profile = h.nclx;
  }
  e = heif_context_encode_image(h.ctx, h.image, h.encoder, h.options, &h.handle);
  if (e.code != heif_error_Ok) return failed(e);
  if (!request.metadata.exif.empty()) {
    // The block is the bare TIFF structure; libheif adds the offset prefix that exifFromContainer
    // removes when the file is read.
    e = heif_context_add_exif_metadata(h.ctx, h.handle, request.metadata.exif.data(),
                                       static_cast<int>(request.metadata.exif.size()));
    if (e.code != heif_error_Ok) return failed(e);
  }
  if (!request.metadata.xmp.empty()) {
    e = heif_context_add_XMP_metadata(h.ctx, h.handle, request.metadata.xmp.data(),
                                      static_cast<int>(request.metadata.xmp.size()));
    if (e.code != heif_error_Ok) return failed(e);
  }
  std::vector<uint8_t> out;
  // The 1 is the version of the heif_writer structure, which tells libheif which of its fields
  // exist.
  heif_writer writer{1, appendBytes};
  e = heif_context_write(h.ctx, &writer, &out);
  if (e.code != heif_error_Ok) return failed(e);
  return out;
}

}  // namespace vt::codecs
