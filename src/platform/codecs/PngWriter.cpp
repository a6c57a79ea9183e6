// The PNG writer. Rows are filtered one by one, each with the filter that
// leaves the smallest sum of absolute differences (the usual adaptive
// choice), then compressed in bands of rows, one band per pool piece. Every
// band but the last ends on a full flush, which leaves its deflate output on
// a byte boundary, so the bands laid end to end are the one zlib stream the
// format wants; each band starts from the 32 KB of filtered data before it as
// its dictionary, so the cut costs almost no size. Each band becomes an image
// data chunk written as soon as the bands before it are, so only a few are
// ever held. The band layout depends on the picture alone, so every thread
// count gives the same bytes.
#include "platform/codecs/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "platform/WorkerPool.h"
#include "platform/codecs/CodecsInternal.h"
#include "platform/codecs/PiecesInOrder.h"

namespace vt::codecs::detail {

namespace {

constexpr size_t kBandBytes = size_t(1) << 20;  // filtered data per band, about
constexpr size_t kWindowBytes = 32768;          // deflate's window: the dictionary
constexpr size_t kChunkBytes = size_t(64) << 10;  // filtered rows handed to zlib at a time
constexpr int kLevel = 6;                       // zlib's default, as other PNG writers use

void putBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// One row as the file stores it: R,G,B(,A), colour un-premultiplied.
void storedRow(const uint8_t* argb, int width, bool alpha, uint8_t* out) {
  if (!alpha) {
    for (int x = 0; x < width; ++x, argb += 4, out += 3) {
      out[0] = argb[1];
      out[1] = argb[2];
      out[2] = argb[3];
    }
    return;
  }
  const uint8_t* table = unpremultiplyTable();
  for (int x = 0; x < width; ++x, argb += 4, out += 4) {
    const uint8_t* forAlpha = table + argb[0] * 256;
    out[0] = forAlpha[argb[1]];
    out[1] = forAlpha[argb[2]];
    out[2] = forAlpha[argb[3]];
    out[3] = argb[0];
  }
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// Filters `row` (with `above` the previous stored row, or zeros) into `out`:
// the filter's type byte, then the filtered bytes. Tries all five filters and
// keeps the one whose bytes, read as signed, sum smallest in magnitude.
class RowFilter {
 public:
  RowFilter(size_t rowBytes, int bytesPerPixel) : mRowBytes(rowBytes), mBpp(bytesPerPixel) {
    for (auto& candidate : mCandidates) candidate.resize(rowBytes);
  }

  void filter(const uint8_t* row, const uint8_t* above, uint8_t* out) {
    const size_t n = mRowBytes;
    const size_t bpp = size_t(mBpp);
    uint8_t* sub = mCandidates[0].data();
    uint8_t* up = mCandidates[1].data();
    uint8_t* avg = mCandidates[2].data();
    uint8_t* pae = mCandidates[3].data();
    for (size_t i = 0; i < n; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = above[i];
      const int c = i >= bpp ? above[i - bpp] : 0;
      sub[i] = uint8_t(row[i] - a);
      up[i] = uint8_t(row[i] - b);
      avg[i] = uint8_t(row[i] - ((a + b) >> 1));
      pae[i] = uint8_t(row[i] - paeth(a, b, c));
    }
    const uint8_t* best = row;
    uint8_t bestType = 0;
    uint64_t bestCost = cost(row);
    for (uint8_t type = 1; type <= 4; ++type) {
      const uint64_t c = cost(mCandidates[type - 1].data());
      if (c < bestCost) {
        bestCost = c;
        best = mCandidates[type - 1].data();
        bestType = type;
      }
    }
    out[0] = bestType;
    std::memcpy(out + 1, best, n);
  }

 private:
  uint64_t cost(const uint8_t* bytes) const {
    uint64_t sum = 0;
    for (size_t i = 0; i < mRowBytes; ++i) sum += uint64_t(std::abs(int(int8_t(bytes[i]))));
    return sum;
  }

  size_t mRowBytes;
  int mBpp;
  std::vector<uint8_t> mCandidates[4];
};

// What the stream's checksum needs of a band: its filtered data's own
// Adler-32 and length.
struct BandSum {
  uLong adler = 1;
  size_t filteredBytes = 0;
};

class ImageDataEncoder {
 public:
  ImageDataEncoder(const Bitmap& bitmap, bool alpha)
      : mBitmap(bitmap), mAlpha(alpha), mBpp(alpha ? 4 : 3), mRowBytes(size_t(bitmap.width()) * mBpp),
        mRowsPerBand(int(std::max<size_t>(1, kBandBytes / (mRowBytes + 1)))),
        mBands((bitmap.height() + mRowsPerBand - 1) / mRowsPerBand), mSums(size_t(mBands)) {}

  int bands() const { return mBands; }
  const BandSum& sum(int band) const { return mSums[size_t(band)]; }

  // Band `band`'s part of the deflate stream; false when zlib failed. Rows
  // are filtered and compressed a few at a time, so a band in the making
  // holds those rows, zlib's state and its own output, not its rows whole.
  bool encodeBand(int band, std::vector<uint8_t>& out) {
    const int firstRow = band * mRowsPerBand, endRow = std::min(mBitmap.height(), firstRow + mRowsPerBand);
    const bool last = band + 1 == mBands;
    // The rows before the band that fill the dictionary, filtered here again
    // so that no band waits for another.
    const int dictionaryRows = int((kWindowBytes + mRowBytes) / (mRowBytes + 1));
    const int first = std::max(0, firstRow - dictionaryRows);
    FilteredRows rows(*this, first);
    std::vector<uint8_t> chunk;

    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return false;
    std::unique_ptr<z_stream, int (*)(z_stream*)> closer(&z, deflateEnd);
    if (firstRow > first) {
      rows.next(firstRow - first, chunk);
      const size_t dictionary = std::min(chunk.size(), kWindowBytes);
      deflateSetDictionary(&z, chunk.data() + chunk.size() - dictionary, uInt(dictionary));
    }
    BandSum& sum = mSums[size_t(band)];
    sum.adler = adler32(0, nullptr, 0);
    sum.filteredBytes = 0;
    out.resize(size_t(endRow - firstRow) * (mRowBytes + 1) / 2 + 4096);  // about what deflate makes of photos
    size_t produced = 0;
    const int chunkRows = int(std::max<size_t>(1, kChunkBytes / (mRowBytes + 1)));
    int status = Z_OK;
    for (int y = firstRow; y < endRow; y += chunkRows) {
      const int count = std::min(chunkRows, endRow - y);
      rows.next(count, chunk);
      sum.adler = adler32(sum.adler, chunk.data(), uInt(chunk.size()));
      sum.filteredBytes += chunk.size();
      const int flush = y + count < endRow ? Z_NO_FLUSH : last ? Z_FINISH : Z_FULL_FLUSH;
      z.next_in = chunk.data();
      z.avail_in = uInt(chunk.size());
      do {
        if (produced == out.size()) out.resize(out.size() + out.size() / 2);
        z.next_out = out.data() + produced;
        z.avail_out = uInt(out.size() - produced);
        status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) return false;
        produced = out.size() - z.avail_out;
      } while (z.avail_in > 0 || (flush != Z_NO_FLUSH && z.avail_out == 0 && status != Z_STREAM_END));
    }
    if (last && status != Z_STREAM_END) return false;
    out.resize(produced);
    return true;
  }

 private:
  // The rows from `first` on as the file stores them, each filtered against
  // the one above and prefixed with its filter type, handed out a few at a time.
  class FilteredRows {
   public:
    FilteredRows(const ImageDataEncoder& encoder, int first)
        : mEncoder(encoder), mFilter(encoder.mRowBytes, encoder.mBpp), mAbove(encoder.mRowBytes, 0),
          mRow(encoder.mRowBytes), mY(first) {
      if (first > 0) storedRow(encoder.mBitmap.row(first - 1), encoder.mBitmap.width(), encoder.mAlpha, mAbove.data());
    }
    void next(int count, std::vector<uint8_t>& out) {
      const size_t stride = mEncoder.mRowBytes + 1;
      out.resize(size_t(count) * stride);
      for (int i = 0; i < count; ++i, ++mY) {
        storedRow(mEncoder.mBitmap.row(mY), mEncoder.mBitmap.width(), mEncoder.mAlpha, mRow.data());
        mFilter.filter(mRow.data(), mAbove.data(), out.data() + size_t(i) * stride);
        std::swap(mRow, mAbove);
      }
    }

   private:
    const ImageDataEncoder& mEncoder;
    RowFilter mFilter;
    std::vector<uint8_t> mAbove, mRow;
    int mY;
  };

  const Bitmap& mBitmap;
  bool mAlpha;
  int mBpp;
  size_t mRowBytes;
  int mRowsPerBand;
  int mBands;
  std::vector<BandSum> mSums;
};

struct Span {
  const uint8_t* data;
  size_t size;
};

// One chunk (length, type, data, CRC) whose data is the spans end to end.
bool writeChunk(ByteSink& sink, const char* type, std::initializer_list<Span> spans) {
  size_t size = 0;
  for (const Span& s : spans) size += s.size;
  uint8_t head[8];
  putBe32(head, uint32_t(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(crc32(0, nullptr, 0), head + 4, 4);
  if (!sink.write(head, 8)) return false;
  for (const Span& s : spans) {
    if (s.size == 0) continue;
    crc = crc32(crc, s.data, uInt(s.size));
    if (!sink.write(s.data, s.size)) return false;
  }
  uint8_t tail[4];
  putBe32(tail, uint32_t(crc));
  return sink.write(tail, 4);
}

}  // namespace

bool encodePngTo(const Bitmap& bitmap, const PngExtraChunks& extras, ByteSink& sink, std::string* error) {
  if (bitmap.empty()) {
    *error = "The image is empty.";
    return false;
  }
  try {
    const bool alpha = !everyPixelOpaque(bitmap);
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t header[13];
    putBe32(header, uint32_t(bitmap.width()));
    putBe32(header + 4, uint32_t(bitmap.height()));
    header[8] = 8;                  // bits per sample
    header[9] = alpha ? 6 : 2;      // RGBA or RGB
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, not interlaced
    bool written = sink.write(kSignature, 8) && writeChunk(sink, "IHDR", {{header, sizeof header}});
    for (const PngChunk& c : extras.beforeImage)
      written = written && writeChunk(sink, c.type.c_str(), {{c.data.data(), c.data.size()}});

    // One image data chunk per band, written as soon as it and those before
    // it are ready; the zlib header goes before the first band's deflate
    // output and the checksum of all the data after the last.
    ImageDataEncoder encoder(bitmap, alpha);
    uLong adler = adler32(0, nullptr, 0);
    static const uint8_t kZlibHeader[2] = {0x78, 0x9c};
    const int bands = encoder.bands();
    const bool encoded = written && makePiecesInOrder(
        bands, [&](int i, std::vector<uint8_t>& out) { return encoder.encodeBand(i, out); },
        [&](int i, std::vector<uint8_t>& band) {
          adler = adler32_combine(adler, encoder.sum(i).adler, z_off_t(encoder.sum(i).filteredBytes));
          uint8_t check[4];
          putBe32(check, uint32_t(adler));
          return writeChunk(sink, "IDAT",
                            {{kZlibHeader, i == 0 ? 2u : 0u}, {band.data(), band.size()}, {check, i + 1 == bands ? 4u : 0u}});
        });
    written = encoded;
    for (const PngChunk& c : extras.afterImage)
      written = written && writeChunk(sink, c.type.c_str(), {{c.data.data(), c.data.size()}});
    written = written && writeChunk(sink, "IEND", {});
    if (!written) {
      *error = sink.ok() ? "PNG: the picture cannot be encoded." : "Not enough memory to write a PNG.";
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    *error = "Not enough memory to write a PNG.";
    return false;
  }
}

bool encodePngTo(const Bitmap& bitmap, const PngExtraChunks& extras, std::vector<uint8_t>* bytes,
                 std::string* error) {
  std::vector<uint8_t> out;
  MemorySink sink(&out);
  if (!encodePngTo(bitmap, extras, sink, error)) return false;
  *bytes = std::move(out);
  return true;
}

}  // namespace vt::codecs::detail
