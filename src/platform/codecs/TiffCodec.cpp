// TIFF through libtiff (TIFFClientOpen), reading the bytes in memory and
// writing into a sink: memory, or the file being saved. Stripped
// 8- and 16-bit grey, RGB and CMYK, with or without alpha, and palette
// pictures are read scanline by scanline straight into the canvas rows.
// Samples of other widths (1 to 32 bits), signed integers, floats, 16-bit
// palettes and CMYK in planes are decoded strip by strip or tile by tile and
// brought to 8 bits by us; every other layout libtiff knows (YCbCr, tiles,
// planes, 1-bit grey, ...) goes through its RGBA interface in bands. The
// writer stores LZW with the horizontal predictor and the premultiplied
// alpha as associated alpha, each strip written as soon as it and the ones
// before it are encoded. libtiff's messages are captured per handle,
// never printed.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/WorkerPool.h"
#include "platform/codecs/ByteSink.h"
#include "platform/codecs/CodecsInternal.h"
#include "platform/codecs/PiecesInOrder.h"
#include "platform/codecs/TiffStripEncoder.h"

namespace vt::codecs::detail {

namespace {

// The first error libtiff reports: the cause, where later ones are echoes.
struct TiffMessage {
  char text[512] = {};
  bool set = false;
  bool fatalWarning = false;  // set from a warning that means lost data
};

void formatMessage(TiffMessage* message, const char* module, const char* body) {
  const bool named = module && *module;
  // Some messages start with the file's name, which we leave empty.
  if (std::strncmp(body, ": ", 2) == 0) body += 2;
  std::snprintf(message->text, sizeof message->text, "%s%s%s", named ? module : "", named ? ": " : "", body);
  message->set = true;
}

int onTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* message = static_cast<TiffMessage*>(user);
  if (!message->set) {
    char body[448];
    std::vsnprintf(body, sizeof body, format, args);
    formatMessage(message, module, body);
  }
  return 1;  // handled: nothing reaches stderr
}

// Warnings are dropped, except libtiff's "IO error during reading of ...;
// tag ignored": a tag whose data lies past the end of a cut-off file. libtiff
// carries on without it (a palette picture without its colour map turns
// grey), which would pass a damaged file off as a picture.
int onTiffWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* message = static_cast<TiffMessage*>(user);
  char body[448];
  std::vsnprintf(body, sizeof body, format, args);
  if (!message->set && std::strstr(body, "IO error")) {
    formatMessage(message, module, body);
    message->fatalWarning = true;
  }
  return 1;
}

// A TIFF "file" over memory or a file descriptor being read, or over the
// sink being written.
struct TiffStream {
  const uint8_t* data = nullptr;
  int fd = -1;  // read with pread, so that handles on other threads share it
  uint64_t size = 0;
  uint64_t pos = 0;
  ByteSink* out = nullptr;
  uint64_t length() const { return out ? out->size() : size; }
};

TiffStream* streamOf(thandle_t handle) { return static_cast<TiffStream*>(handle); }

tmsize_t streamRead(thandle_t handle, void* buffer, tmsize_t count) {
  TiffStream* s = streamOf(handle);
  if (count <= 0 || s->pos >= s->length()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), s->length() - s->pos);
  if (s->out) {
    s->out->seek(s->pos);
    if (!s->out->read(static_cast<uint8_t*>(buffer), n)) return -1;
  } else if (s->fd >= 0) {
    uint64_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(s->fd, static_cast<uint8_t*>(buffer) + done, n - done, off_t(s->pos + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // the file shrank under us: libtiff sees a short read
      done += uint64_t(got);
    }
    s->pos += done;
    return static_cast<tmsize_t>(done);
  } else {
    std::memcpy(buffer, s->data + s->pos, n);
  }
  s->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t streamWrite(thandle_t handle, void* buffer, tmsize_t count) {
  TiffStream* s = streamOf(handle);
  if (!s->out || count < 0) return -1;
  s->out->seek(s->pos);
  // An exception must not cross libtiff: the sink reports a failure instead.
  if (!s->out->write(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count))) return -1;
  s->pos += static_cast<uint64_t>(count);
  return count;
}

toff_t streamSeek(thandle_t handle, toff_t offset, int whence) {
  TiffStream* s = streamOf(handle);
  const uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->length() : 0;
  const uint64_t target = base + offset;  // a negative offset arrives wrapped around
  if (target > (uint64_t(1) << 62)) return static_cast<toff_t>(-1);
  s->pos = target;
  return target;
}

int streamClose(thandle_t) { return 0; }
toff_t streamSize(thandle_t handle) { return streamOf(handle)->length(); }

// Reading maps the whole block, so libtiff decodes from our bytes in place.
int streamMap(thandle_t handle, void** base, toff_t* size) {
  TiffStream* s = streamOf(handle);
  if (s->out || !s->data) return 0;
  *base = const_cast<uint8_t*>(s->data);
  *size = s->size;
  return 1;
}

void streamUnmap(thandle_t, void*, toff_t) {}

TIFFOpenOptions* makeOptions(TiffMessage* message) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, message);
  TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, message);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(physicalMemoryBytes() / 2));
  return options;
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle openStream(TiffStream* stream, const char* mode, TiffMessage* message) {
  TIFFOpenOptions* options = makeOptions(message);
  // No file name: libtiff puts it in front of its messages, which already
  // say where they come from.
  TIFF* tif = TIFFClientOpenExt("", mode, stream, streamRead, streamWrite, streamSeek, streamClose, streamSize,
                                streamMap, streamUnmap, options);
  TIFFOpenOptionsFree(options);
  return TiffHandle(tif);
}

std::string messageOr(const TiffMessage& message, const char* fallback) {
  return message.set ? std::string(message.text) : std::string(fallback);
}

// --- the direct path -------------------------------------------------------

enum class Alpha { None, Associated, Unassociated };

struct DirectLayout {
  int colours = 0;  // 1 grey, 3 RGB, 4 CMYK
  int samples = 0;  // per pixel, alpha and other extras included
  int bits = 8;
  bool minIsWhite = false;
  bool palette = false;  // samples are 1- to 8-bit indexes into the colour map
  Alpha alpha = Alpha::None;  // the first extra sample when there is one
};

// The alpha meaning of the first extra sample, the way libtiff's RGBA
// interface reads it (an unspecified fourth RGB sample counts as associated).
Alpha alphaOf(TIFF* tif, int colours, int samples) {
  if (samples <= colours) return Alpha::None;
  uint16_t count = 0;
  uint16_t* types = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &types) || count == 0)
    return colours == 3 && samples == 4 ? Alpha::Associated : Alpha::None;
  switch (types[0]) {
    case EXTRASAMPLE_ASSOCALPHA: return Alpha::Associated;
    case EXTRASAMPLE_UNASSALPHA: return Alpha::Unassociated;
    default: return colours == 3 ? Alpha::Associated : Alpha::None;
  }
}

// The tags that say how the samples are laid out, with their defaults.
struct SampleFields {
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, photometric = 0;
  uint16_t compression = COMPRESSION_NONE, inkset = INKSET_CMYK;
  bool photometricGiven = false;
};

SampleFields sampleFields(TIFF* tif) {
  SampleFields f;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &f.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &f.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &f.inkset);
  f.photometricGiven = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric) != 0;
  return f;
}

// True for the layouts we convert ourselves, row by row: 8- and 16-bit grey,
// RGB and CMYK in strips, and palette pictures of up to 8 bits.
bool directLayout(TIFF* tif, DirectLayout* layout) {
  const SampleFields f = sampleFields(tif);
  if (!f.photometricGiven) return false;
  const uint16_t bits = f.bits, samples = f.samples, planar = f.planar, format = f.format;
  const uint16_t photometric = f.photometric, compression = f.compression, inkset = f.inkset;
  if (photometric == PHOTOMETRIC_PALETTE && !TIFFIsTiled(tif) && samples == 1 &&
      (bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
    layout->colours = 1;
    layout->samples = 1;
    layout->bits = bits;
    layout->palette = true;
    return true;
  }
  if (TIFFIsTiled(tif) || (bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT) return false;
  if (samples > 1 && planar != PLANARCONFIG_CONTIG) return false;
  if (compression == COMPRESSION_OJPEG || compression == COMPRESSION_JPEG) return false;
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: layout->colours = 1; break;
    case PHOTOMETRIC_RGB: layout->colours = 3; break;
    case PHOTOMETRIC_SEPARATED:
      if (inkset != INKSET_CMYK) return false;
      layout->colours = 4;
      break;
    default: return false;
  }
  if (samples < layout->colours || samples > 8) return false;
  layout->samples = samples;
  layout->bits = bits;
  layout->minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
  layout->alpha = alphaOf(tif, layout->colours, samples);
  return true;
}

// One row of 8-bit samples to premultiplied A,R,G,B, compiled once per
// colour count and alpha kind so the pixel loop holds no decisions.
// Associated alpha is premultiplied already, but a damaged file may hold a
// colour above its alpha, which the rest of the editor must never see.
template <int Colours, Alpha Kind>
void samplesToArgb(const uint8_t* s, uint8_t* d, int width, int samples, uint8_t invert) {
  for (int x = 0; x < width; ++x, s += samples, d += 4) {
    uint32_t r, g, b;
    if constexpr (Colours == 3) {
      r = s[0], g = s[1], b = s[2];
    } else if constexpr (Colours == 1) {
      r = g = b = s[0] ^ invert;
    } else if constexpr (Kind == Alpha::None) {
      // Opaque CMYK stays ink amounts, made RGB through a profile after decoding.
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3];
      continue;
    } else {
      const uint32_t k = 255u - s[3];
      r = fromInvertedInk(255u - s[0], k), g = fromInvertedInk(255u - s[1], k), b = fromInvertedInk(255u - s[2], k);
    }
    const uint32_t a = Kind == Alpha::None ? 255u : s[Colours];
    if constexpr (Kind == Alpha::Unassociated) {
      r = premultiply(r, a), g = premultiply(g, a), b = premultiply(b, a);
    } else if constexpr (Kind == Alpha::Associated) {
      r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
    }
    d[0] = static_cast<uint8_t>(a), d[1] = static_cast<uint8_t>(r), d[2] = static_cast<uint8_t>(g),
    d[3] = static_cast<uint8_t>(b);
  }
}

template <int Colours>
void samplesToArgbFor(const uint8_t* s, uint8_t* d, int width, const DirectLayout& layout) {
  const uint8_t invert = layout.minIsWhite ? 255 : 0;
  switch (layout.alpha) {
    case Alpha::None: return samplesToArgb<Colours, Alpha::None>(s, d, width, layout.samples, invert);
    case Alpha::Associated: return samplesToArgb<Colours, Alpha::Associated>(s, d, width, layout.samples, invert);
    case Alpha::Unassociated: return samplesToArgb<Colours, Alpha::Unassociated>(s, d, width, layout.samples, invert);
  }
}

void rowToArgb(const uint8_t* s, uint8_t* d, int width, const DirectLayout& layout) {
  switch (layout.colours) {
    case 1: return samplesToArgbFor<1>(s, d, width, layout);
    case 3: return samplesToArgbFor<3>(s, d, width, layout);
    default: return samplesToArgbFor<4>(s, d, width, layout);
  }
}

// The colour map as opaque A,R,G,B words in memory order, one per index of
// `bits` bits; empty when there is none. Its entries are 16-bit, rounded to
// 8 like every other sample; a map whose entries all fit in 8 bits was
// written by a program that forgot to scale them, and is taken as it stands
// (libtiff's own reading does the same).
std::vector<uint32_t> paletteWords(TIFF* tif, int bits) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) return {};
  const int count = 1 << bits;
  const bool eightBit = std::all_of(red, red + count, [](uint16_t v) { return v < 256; }) &&
                        std::all_of(green, green + count, [](uint16_t v) { return v < 256; }) &&
                        std::all_of(blue, blue + count, [](uint16_t v) { return v < 256; });
  std::vector<uint32_t> words(std::max(count, 256), 0xffu);
  for (int i = 0; i < count; ++i) {
    const uint8_t rgb[3] = {eightBit ? uint8_t(red[i]) : to8bit(red[i]), eightBit ? uint8_t(green[i]) : to8bit(green[i]),
                            eightBit ? uint8_t(blue[i]) : to8bit(blue[i])};
    const uint8_t argb[4] = {255, rgb[0], rgb[1], rgb[2]};
    std::memcpy(&words[i], argb, 4);
  }
  return words;
}

bool readPalette(TIFF* tif, int bits, Bitmap& bitmap, std::string* error) {
  const std::vector<uint32_t> words = paletteWords(tif, bits);
  if (words.empty()) {
    *error = "the palette picture has no colour map";
    return false;
  }
  const int width = bitmap.width();
  const tmsize_t scanlineSize = TIFFScanlineSize(tif);
  if (scanlineSize <= 0 || static_cast<uint64_t>(scanlineSize) * 8 < static_cast<uint64_t>(width) * bits) {
    *error = "the row size does not match the picture's width";
    return false;
  }
  std::vector<uint8_t> scanline(static_cast<size_t>(scanlineSize));
  const int perByte = 8 / bits, mask = (1 << bits) - 1;
  for (int y = 0; y < bitmap.height(); ++y) {
    if (decodeCancelled()) return false;
    if (TIFFReadScanline(tif, scanline.data(), static_cast<uint32_t>(y), 0) < 0) {
      *error = "row " + std::to_string(y) + " cannot be read";
      return false;
    }
    auto* dst = reinterpret_cast<uint32_t*>(bitmap.row(y));
    for (int x = 0; x < width; ++x) {
      const int shift = 8 - bits * (x % perByte + 1);
      dst[x] = words[(scanline[x / perByte] >> shift) & mask];
    }
  }
  return true;
}

// The decoded row size, checked against what the layout needs.
bool scanlineSizeOf(TIFF* tif, const DirectLayout& layout, int width, size_t* size, std::string* error) {
  const tmsize_t bytes = TIFFScanlineSize(tif);
  if (bytes <= 0 || static_cast<size_t>(bytes) < static_cast<size_t>(width) * layout.samples * (layout.bits / 8)) {
    *error = "the row size does not match the picture's width";
    return false;
  }
  *size = static_cast<size_t>(bytes);
  return true;
}

// Decoded rows, `scanline` bytes apart, into the bitmap from row `first`.
// `samples8` is scratch room for one row of 16-bit samples brought to 8.
void storeRows(const uint8_t* data, size_t scanline, int first, int rows, const DirectLayout& layout, Bitmap& bitmap,
               std::vector<uint8_t>& samples8) {
  const size_t samplesPerRow = static_cast<size_t>(bitmap.width()) * layout.samples;
  for (int r = 0; r < rows; ++r, data += scanline) {
    const uint8_t* row8 = data;
    if (layout.bits == 16) {  // libtiff has already swapped to host order
      samples8.resize(samplesPerRow);
      const auto* wide = reinterpret_cast<const uint16_t*>(data);
      for (size_t i = 0; i < samplesPerRow; ++i) samples8[i] = to8bit(wide[i]);
      row8 = samples8.data();
    }
    rowToArgb(row8, bitmap.row(first + r), bitmap.width(), layout);
  }
}

bool readDirect(TIFF* tif, const DirectLayout& layout, Bitmap& bitmap, std::string* error) {
  if (layout.palette) return readPalette(tif, layout.bits, bitmap, error);
  size_t scanlineSize = 0;
  if (!scanlineSizeOf(tif, layout, bitmap.width(), &scanlineSize, error)) return false;
  std::vector<uint8_t> scanline(scanlineSize), samples8;
  for (int y = 0; y < bitmap.height(); ++y) {
    if (TIFFReadScanline(tif, scanline.data(), static_cast<uint32_t>(y), 0) < 0) {
      *error = "row " + std::to_string(y) + " cannot be read";
      return false;
    }
    storeRows(scanline.data(), scanlineSize, y, 1, layout, bitmap, samples8);
  }
  return true;
}

// --- the same, strips decoded on several threads ---------------------------
// A big picture in many strips (our own TIFFs have strips of about 128 KB)
// is shared out in runs of strips on the worker pool; each run opens its own
// libtiff handle on the same bytes and fills rows no other run touches.

struct StripRun {
  uint32_t first = 0, end = 0;  // strips [first, end)
  std::string error;            // empty when the whole run decoded
};

void decodeStripRun(const TiffStream& source, const DirectLayout& layout, uint32_t rowsPerStrip,
                    Bitmap& bitmap, StripRun& run, const std::atomic<bool>* cancel) {
  TiffMessage message;
  TiffStream stream = source;
  stream.pos = 0;
  TiffHandle tif = openStream(&stream, "r", &message);
  size_t scanline = 0;
  if (!tif || !scanlineSizeOf(tif.get(), layout, bitmap.width(), &scanline, &run.error)) {
    if (run.error.empty()) run.error = messageOr(message, "the file cannot be opened again");
    return;
  }
  std::vector<uint8_t> strip(scanline * rowsPerStrip), samples8;
  const uint32_t height = static_cast<uint32_t>(bitmap.height());
  for (uint32_t s = run.first; s < run.end; ++s) {
    if (decodeCancelled(cancel)) {
      run.error = "cancelled";
      return;
    }
    const uint32_t firstRow = s * rowsPerStrip;
    const uint32_t rows = std::min(rowsPerStrip, height - firstRow);
    const tmsize_t wanted = static_cast<tmsize_t>(rows * scanline);
    if (TIFFReadEncodedStrip(tif.get(), s, strip.data(), wanted) != wanted || message.fatalWarning) {
      run.error = messageOr(message, "the strip is short") + " (strip " + std::to_string(s) + ", rows " +
                  std::to_string(firstRow) + " to " + std::to_string(firstRow + rows - 1) + ")";
      return;
    }
    storeRows(strip.data(), scanline, static_cast<int>(firstRow), static_cast<int>(rows), layout, bitmap, samples8);
  }
}

// How many threads a stripped picture is worth: 1 keeps it on the scanline
// path (small pictures, few or huge strips, palettes).
unsigned stripThreads(TIFF* tif, const DirectLayout& layout, const Bitmap& bitmap, uint32_t* rowsPerStrip) {
  if (layout.palette || static_cast<int64_t>(bitmap.width()) * bitmap.height() < (1 << 20)) return 1;
  uint32_t rps = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
  rps = std::clamp<uint32_t>(rps, 1, static_cast<uint32_t>(bitmap.height()));
  const uint32_t strips = (static_cast<uint32_t>(bitmap.height()) + rps - 1) / rps;
  if (strips < 16 || TIFFStripSize(tif) > (16 << 20)) return 1;
  *rowsPerStrip = rps;
  const unsigned cores = static_cast<unsigned>(WorkerPool::shared().concurrency());
  return std::clamp(std::min(cores, strips / 4), 1u, 8u);
}

bool readDirectInParallel(const TiffStream& source, unsigned threads, uint32_t rowsPerStrip,
                          const DirectLayout& layout, Bitmap& bitmap, std::string* error) {
  const uint32_t strips = (static_cast<uint32_t>(bitmap.height()) + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<StripRun> runs(threads);
  for (unsigned i = 0; i < threads; ++i) runs[i].first = strips * i / threads, runs[i].end = strips * (i + 1) / threads;
  const std::atomic<bool>* cancel = decodeCancelFlag();  // the pool's threads have their own
  WorkerPool::shared().forEach(
      static_cast<int>(threads),
      [&](int i) { decodeStripRun(source, layout, rowsPerStrip, bitmap, runs[static_cast<size_t>(i)], cancel); },
      static_cast<int>(threads));
  for (const StripRun& run : runs) {
    if (!run.error.empty()) {
      *error = run.error;
      return false;
    }
  }
  return true;
}

// --- the RGBA-interface path ----------------------------------------------

// Rows per band: whole strips or tile rows, so libtiff decodes each once.
uint32_t bandHeight(TIFF* tif, uint32_t height) {
  uint32_t unit = 0;
  if (TIFFIsTiled(tif))
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  else
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  unit = std::clamp<uint32_t>(unit, 1, height);
  const uint32_t bands = std::max<uint32_t>(1, 64 / unit);
  return std::min(height, unit * bands);
}

// libtiff allocates and zeroes a whole strip or tile before it decodes any of
// it. None of these compressions packs more than 65536 bytes into one (fax
// coding, the deepest, spends at least a bit per row, so its ratio is at most
// the width), so a large strip stored in fewer bytes than that share of its
// decoded size is damaged, and is refused before a file of a few hundred
// bytes can cost gigabytes. JBIG, WebP, LERC and the rest can legitimately
// pack a blank page tighter and are not judged.
bool ratioBounded(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: case COMPRESSION_PACKBITS: case COMPRESSION_LZW: case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_CCITTRLE: case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3: case COMPRESSION_CCITTFAX4: case COMPRESSION_JPEG: case COMPRESSION_OJPEG:
    case COMPRESSION_LZMA: case COMPRESSION_ZSTD: return true;
    default: return false;
  }
}

bool strilesPlausible(TIFF* tif, uint32_t height, std::string* error) {
  constexpr uint64_t kMaxRatio = 65536, kCheckedFrom = uint64_t(16) << 20;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (!ratioBounded(compression)) return true;
  const bool tiled = TIFFIsTiled(tif);
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
  const uint32_t stripsPerPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
  const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (uint32_t i = 0; i < count; ++i) {
    // The last strip of each plane may be shorter; every tile has the full size.
    const uint32_t rows = std::min(rowsPerStrip, height - (i % stripsPerPlane) * rowsPerStrip);
    const uint64_t decoded = static_cast<uint64_t>(tiled ? TIFFTileSize64(tif) : TIFFVStripSize64(tif, rows));
    const uint64_t stored = TIFFGetStrileByteCount(tif, i);
    if (decoded >= kCheckedFrom && stored * kMaxRatio < decoded) {
      *error = std::string(tiled ? "tile " : "strip ") + std::to_string(i) + " holds " + std::to_string(stored) +
               " bytes, too few for its " + std::to_string(decoded) + " decoded bytes";
      return false;
    }
  }
  return true;
}

bool readViaRgba(TIFF* tif, Bitmap& bitmap, std::string* error) {
  if (!strilesPlausible(tif, static_cast<uint32_t>(bitmap.height()), error)) return false;
  char why[1024] = {};
  TIFFRGBAImage image{};
  if (!TIFFRGBAImageOK(tif, why) || !TIFFRGBAImageBegin(&image, tif, 1, why)) {
    *error = why;
    return false;
  }
  // We turn the picture upright ourselves, for all eight orientations;
  // asking for the stored one keeps libtiff from flipping half of them.
  image.req_orientation = image.orientation;
  const uint32_t width = static_cast<uint32_t>(bitmap.width()), height = static_cast<uint32_t>(bitmap.height());
  const uint32_t band = bandHeight(tif, height);
  std::vector<uint32_t> raster(static_cast<size_t>(width) * band);
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; y += band) {
    if (decodeCancelled()) return false;
    const uint32_t rows = std::min(band, height - y);
    image.row_offset = static_cast<int>(y);
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, raster.data(), width, rows)) {
      *error = "rows " + std::to_string(y) + " to " + std::to_string(y + rows - 1) + " cannot be read";
      ok = false;
      break;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t* src = raster.data() + static_cast<size_t>(r) * width;
      uint8_t* dst = bitmap.row(static_cast<int>(y + r));
      for (uint32_t x = 0; x < width; ++x, dst += 4) {
        const uint32_t p = src[x];  // A << 24 | B << 16 | G << 8 | R, premultiplied
        const uint8_t a = static_cast<uint8_t>(TIFFGetA(p));
        dst[0] = a;
        dst[1] = std::min(static_cast<uint8_t>(TIFFGetR(p)), a);
        dst[2] = std::min(static_cast<uint8_t>(TIFFGetG(p)), a);
        dst[3] = std::min(static_cast<uint8_t>(TIFFGetB(p)), a);
      }
    }
  }
  TIFFRGBAImageEnd(&image);
  return ok;
}

// --- every other sample layout ----------------------------------------------
// Grey, RGB, CMYK and palette pictures whose samples libtiff's RGBA interface
// does not take: any width from 1 to 32 bits, signed integers, IEEE floats of
// 16, 32 and 64 bits, 16-bit palettes, and CMYK in planes. Strips or tiles
// are decoded by libtiff (any compression and predictor it knows) a band at
// a time, their samples brought to 8 bits and then converted like the direct
// path's rows.

struct SampleLayout {
  DirectLayout pixels;  // the band's 8-bit samples (palette pictures: R,G,B)
  int bits = 8;
  uint16_t format = SAMPLEFORMAT_UINT;
  int storedSamples = 1;  // per pixel in the file
  bool separate = false;  // one plane per sample
  std::vector<uint32_t> palette;
};

bool sampleFormatRead(uint16_t format, int bits) {
  switch (format) {
    case SAMPLEFORMAT_UINT:
    case SAMPLEFORMAT_INT:
    case SAMPLEFORMAT_VOID: return bits >= 1 && bits <= 32;
    case SAMPLEFORMAT_IEEEFP: return bits == 16 || bits == 32 || bits == 64;
    default: return false;
  }
}

// True when the picture is one for this path; *why says what of it we
// cannot read.
bool sampleLayoutOf(TIFF* tif, SampleLayout* layout, std::string* why) {
  const SampleFields f = sampleFields(tif);
  if (!f.photometricGiven) return false;
  const uint16_t bits = f.bits, samples = f.samples, planar = f.planar, format = f.format;
  const uint16_t photometric = f.photometric, compression = f.compression, inkset = f.inkset;
  if (compression == COMPRESSION_OJPEG || compression == COMPRESSION_JPEG) return false;
  int colours = 0;
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_PALETTE: colours = 1; break;
    case PHOTOMETRIC_RGB: colours = 3; break;
    case PHOTOMETRIC_SEPARATED: colours = inkset == INKSET_CMYK ? 4 : 0; break;
    default: break;
  }
  if (colours == 0 || samples < colours) return false;
  const bool palette = photometric == PHOTOMETRIC_PALETTE;
  const bool plainWidth = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
  const bool integer = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID;
  const bool wanted = !integer || !plainWidth || (palette && bits > 8) ||
                      (colours == 4 && planar == PLANARCONFIG_SEPARATE && samples > 1);
  if (!wanted) return false;
  if (!sampleFormatRead(format, bits) || (palette && (!integer || bits > 16))) {
    *why = std::to_string(bits) + "-bit samples of format " + std::to_string(format) + " are not read";
    return true;
  }
  if (samples > 16) {
    *why = std::to_string(samples) + " samples per pixel are more than the 16 we read";
    return true;
  }
  layout->bits = bits;
  layout->format = format == SAMPLEFORMAT_VOID ? uint16_t(SAMPLEFORMAT_UINT) : format;
  layout->storedSamples = samples;
  layout->separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
  if (palette) {
    layout->palette = paletteWords(tif, bits);
    if (layout->palette.empty()) *why = "the palette picture has no colour map";
    layout->pixels.colours = layout->pixels.samples = 3;
    return true;
  }
  layout->pixels.colours = colours;
  layout->pixels.samples = samples;
  layout->pixels.bits = 8;
  layout->pixels.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
  layout->pixels.alpha = alphaOf(tif, colours, samples);
  return true;
}

// The raw value of sample `i` of a decoded row. libtiff has put samples of
// 8, 16, 24, 32 and 64 bits in host order; other widths stay packed, most
// significant bit first.
uint64_t rawSample(const uint8_t* row, size_t i, int bits) {
  switch (bits) {
    case 8: return row[i];
    case 16: { uint16_t v; std::memcpy(&v, row + 2 * i, 2); return v; }
    case 32: { uint32_t v; std::memcpy(&v, row + 4 * i, 4); return v; }
    case 64: { uint64_t v; std::memcpy(&v, row + 8 * i, 8); return v; }
    case 24: {
      const uint8_t* p = row + 3 * i;
      if constexpr (std::endian::native == std::endian::little) return p[0] | p[1] << 8 | uint32_t(p[2]) << 16;
      else return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
    }
    default: {
      uint64_t bit = uint64_t(i) * bits, v = 0;
      for (int k = 0; k < bits; ++k, ++bit) v = v << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
      return v;
    }
  }
}

float halfToFloat(uint16_t h) {
  const int exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
  const float sign = h & 0x8000 ? -1.0f : 1.0f;
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
  return sign * std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
}

uint8_t unitTo8(double v) {
  if (!(v > 0.0)) return 0;  // also NaN
  return v >= 1.0 ? 255 : static_cast<uint8_t>(std::lround(v * 255.0));
}

// A raw sample brought to 8 bits: unsigned integers scaled from their full
// range, signed ones shifted by half of it first, floats from 0..1, clipped.
uint8_t sampleTo8(uint64_t raw, int bits, uint16_t format) {
  if (format == SAMPLEFORMAT_IEEEFP) {
    if (bits == 16) return unitTo8(halfToFloat(static_cast<uint16_t>(raw)));
    if (bits == 32) {
      float f;
      const uint32_t word = static_cast<uint32_t>(raw);
      std::memcpy(&f, &word, 4);
      return unitTo8(f);
    }
    double d;
    std::memcpy(&d, &raw, 8);
    return unitTo8(d);
  }
  const uint64_t top = (uint64_t(1) << bits) - 1;
  if (format == SAMPLEFORMAT_INT) raw = (raw + (uint64_t(1) << (bits - 1))) & top;  // two's complement, shifted
  return static_cast<uint8_t>((raw * 255 + top / 2) / top);
}

// Decodes one strip or tile; false with the place when it is short.
bool readUnit(TIFF* tif, bool tiled, uint32_t unit, std::vector<uint8_t>& buffer, size_t needed, std::string* error) {
  const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, unit, buffer.data(), static_cast<tmsize_t>(buffer.size()))
                             : TIFFReadEncodedStrip(tif, unit, buffer.data(), static_cast<tmsize_t>(buffer.size()));
  if (got < 0 || static_cast<size_t>(got) < needed) {
    *error = std::string(tiled ? "tile " : "strip ") + std::to_string(unit) + " cannot be read";
    return false;
  }
  return true;
}

bool readSamples(TIFF* tif, const SampleLayout& layout, Bitmap& bitmap, std::string* error) {
  const uint32_t width = static_cast<uint32_t>(bitmap.width()), height = static_cast<uint32_t>(bitmap.height());
  if (!strilesPlausible(tif, height, error)) return false;
  const bool tiled = TIFFIsTiled(tif);
  uint32_t unitWidth = width, unitHeight = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &unitWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unitHeight);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unitHeight);
  }
  unitHeight = std::clamp<uint32_t>(unitHeight, 1, height);
  if (unitWidth == 0) {
    *error = "the tiles have no width";
    return false;
  }
  const int planes = layout.separate ? layout.storedSamples : 1;
  const int unitSamples = layout.separate ? 1 : layout.storedSamples;
  const uint64_t unitRowBytes = (uint64_t(unitWidth) * unitSamples * layout.bits + 7) / 8;
  const uint64_t unitBytes = static_cast<uint64_t>(tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif));
  if (unitBytes == 0 || unitBytes < unitRowBytes * (tiled ? unitHeight : 1)) {
    *error = "the strip or tile size does not match the picture's width";
    return false;
  }
  const int bandSamples = layout.pixels.samples;
  std::vector<uint8_t> unit(static_cast<size_t>(unitBytes));
  std::vector<uint8_t> band(static_cast<size_t>(width) * unitHeight * bandSamples);
  for (uint32_t y0 = 0; y0 < height; y0 += unitHeight) {
    if (decodeCancelled()) return false;
    const uint32_t rows = std::min(unitHeight, height - y0);
    for (uint32_t x0 = 0; x0 < width; x0 += unitWidth) {
      const uint32_t columns = std::min(unitWidth, width - x0);
      for (int plane = 0; plane < planes; ++plane) {
        const uint32_t index = tiled ? TIFFComputeTile(tif, x0, y0, 0, static_cast<uint16_t>(plane))
                                     : TIFFComputeStrip(tif, y0, static_cast<uint16_t>(plane));
        const size_t needed = static_cast<size_t>(unitRowBytes * (tiled ? unitHeight : rows));
        if (!readUnit(tif, tiled, index, unit, needed, error)) return false;
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* src = unit.data() + r * unitRowBytes;
          uint8_t* dst = band.data() + (static_cast<size_t>(r) * width + x0) * bandSamples;
          for (uint32_t x = 0; x < columns; ++x) {
            for (int k = 0; k < unitSamples; ++k) {
              const uint64_t raw = rawSample(src, size_t(x) * unitSamples + k, layout.bits);
              if (!layout.palette.empty()) {
                std::memcpy(dst + 3 * x, reinterpret_cast<const uint8_t*>(&layout.palette[raw]) + 1, 3);
              } else {
                dst[size_t(x) * bandSamples + (layout.separate ? plane : k)] = sampleTo8(raw, layout.bits, layout.format);
              }
            }
          }
        }
      }
    }
    for (uint32_t r = 0; r < rows; ++r)
      rowToArgb(band.data() + static_cast<size_t>(r) * width * bandSamples, bitmap.row(static_cast<int>(y0 + r)),
                bitmap.width(), layout.pixels);
  }
  return true;
}

}  // namespace

// --- the writer ------------------------------------------------------------

bool encodeTiffTo(const Bitmap& bitmap, ByteSink& sink, std::string* error) {
  if (bitmap.empty()) {
    *error = "The image is empty.";
    return false;
  }
  TiffMessage message;
  TiffStream stream;
  stream.out = &sink;
  TiffHandle tif = openStream(&stream, "w", &message);
  if (!tif) {
    *error = "TIFF: " + messageOr(message, "the writer cannot start");
    return false;
  }
  const int width = bitmap.width();
  // An opaque picture needs no alpha. Otherwise, the buffer being
  // premultiplied, the alpha goes out as associated alpha: other programs
  // then show the transparency without re-multiplying.
  const int samples = everyPixelOpaque(bitmap) ? 3 : 4;
  const uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bitmap.height()));
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
  if (samples == 4) TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, 72.0);
  TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, 72.0);
  TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // Strips of about 128 KB: small enough to decode in pieces, large enough
  // that LZW keeps its dictionary working. They are encoded on all cores and
  // written in order as they are ready, since libtiff's own encoder runs on one.
  const int rowsPerStrip = std::max(1, (128 << 10) / (samples * width));
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));
  bool stripWriteFailed = false;
  const bool written = makePiecesInOrder(
      lzwStripCount(bitmap, rowsPerStrip),
      [&](int s, std::vector<uint8_t>& out) {
        encodeLzwStrip(bitmap, s, rowsPerStrip, samples, out);
        return true;
      },
      [&](int s, std::vector<uint8_t>& strip) {
        stripWriteFailed = TIFFWriteRawStrip(tif.get(), static_cast<uint32_t>(s), strip.data(),
                                             static_cast<tmsize_t>(strip.size())) < 0;
        return !stripWriteFailed;
      });
  if (!written) {
    *error = stripWriteFailed ? "TIFF: " + messageOr(message, "a strip cannot be written")
                              : "TIFF: there is not enough memory to encode the image";
    return false;
  }
  if (!TIFFFlush(tif.get())) {
    *error = "TIFF: " + messageOr(message, "the directory cannot be written");
    return false;
  }
  tif.reset();
  return sink.ok();
}

namespace {

RawDecode decodeTiffFrom(TiffStream stream) {
  RawDecode result;
  TiffMessage message;
  TiffHandle tif = openStream(&stream, "r", &message);
  if (!tif || message.fatalWarning) {
    result.error = "TIFF: " + messageOr(message, "the header cannot be read");
    return result;
  }
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
    result.error = "TIFF: the first directory has no picture size";
    return result;
  }
  std::string why;
  uint16_t storedOrientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &storedOrientation);
  if (!pictureSizeAllowed(width, height, &why, storedOrientation)) {
    result.error = "TIFF: " + why;
    return result;
  }
  auto bitmap = Bitmap::create(static_cast<int>(width), static_cast<int>(height), &why);
  if (!bitmap) {
    result.error = "TIFF: " + why;
    return result;
  }
  DirectLayout layout;
  bool ok = false;
  uint32_t rowsPerStrip = 0;
  SampleLayout samples;
  if (sampleLayoutOf(tif.get(), &samples, &why)) {
    ok = why.empty() && readSamples(tif.get(), samples, *bitmap, &why);
    result.cmykInk = samples.pixels.colours == 4 && samples.pixels.alpha == Alpha::None && samples.palette.empty();
  } else if (!directLayout(tif.get(), &layout)) {
    ok = readViaRgba(tif.get(), *bitmap, &why);
  } else if (const unsigned threads = stripThreads(tif.get(), layout, *bitmap, &rowsPerStrip); threads > 1) {
    ok = readDirectInParallel(stream, threads, rowsPerStrip, layout, *bitmap, &why);
    result.cmykInk = layout.colours == 4 && layout.alpha == Alpha::None;
  } else {
    ok = readDirect(tif.get(), layout, *bitmap, &why);
    result.cmykInk = layout.colours == 4 && layout.alpha == Alpha::None;
  }
  if (ok && message.fatalWarning) {
    result.error = std::string("TIFF: ") + message.text;
    return result;
  }
  if (!ok) {
    // libtiff's own message says what failed; ours says where.
    result.error = "TIFF: " + (message.set ? std::string(message.text) + " (" + why + ")" : why);
    return result;
  }
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  result.orientation = orientation;
  uint16_t bits = 8;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  result.bitsPerChannel = std::max<int>(8, bits);
  result.bitmap = std::move(bitmap);
  return result;
}

}  // namespace

RawDecode decodeTiff(const uint8_t* bytes, size_t size) {
  TiffStream stream;
  stream.data = bytes;
  stream.size = size;
  return decodeTiffFrom(stream);
}

RawDecode decodeTiffFile(int fd, uint64_t size) {
  TiffStream stream;
  stream.fd = fd;
  stream.size = size;
  return decodeTiffFrom(stream);
}

bool tiffDimensions(const std::string& path, int* width, int* height, int* orientation) {
  TiffMessage message;
  TIFFOpenOptions* options = makeOptions(&message);
  // "m": read, not map, so a file cut short under us cannot fault.
  TiffHandle tif(TIFFOpenExt(path.c_str(), "rm", options));
  TIFFOpenOptionsFree(options);
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  uint16_t o = ORIENTATION_TOPLEFT;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h)) return false;
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return false;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &o);
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  *orientation = o;
  return true;
}

}  // namespace vt::codecs::detail

namespace vt::codecs {

std::vector<uint8_t> encodeTiff(const Bitmap& bitmap) {
  std::vector<uint8_t> bytes;
  std::string error;
  detail::MemorySink sink(&bytes);
  if (!detail::encodeTiffTo(bitmap, sink, &error)) return {};
  return bytes;
}

WriteResult writeTiff(const Bitmap& bitmap, const std::string& path) {
  WriteResult result;
  std::vector<uint8_t> bytes;
  detail::MemorySink sink(&bytes);
  result.ok = detail::encodeTiffTo(bitmap, sink, &result.error) && detail::writeWholeFile(path, bytes, &result.error);
  return result;
}

}  // namespace vt::codecs
