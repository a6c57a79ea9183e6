// Our own strict reader of the merged composite of PSD (version 1) and PSB
// (version 2) files: bitmap, grey, indexed, RGB and CMYK modes at 1, 8 and
// 16 bits, raw or PackBits. Layers are skipped by their length. Every length
// and offset is checked against the bytes that remain before it is used.
#include <algorithm>

#include "platform/codecs/CodecsInternal.h"

namespace vt::codecs::detail {

namespace {

enum Mode { kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4 };

struct PsdHeader {
  int version = 1;  // 1 PSD, 2 PSB
  int channels = 0;
  int width = 0;
  int height = 0;
  int depth = 0;
  int mode = 0;
};

int colourChannels(int mode) {
  switch (mode) {
    case kRgb: return 3;
    case kCmyk: return 4;
    default: return 1;
  }
}

const char* modeName(int mode) {
  switch (mode) {
    case 7: return "multichannel";
    case 8: return "duotone";
    case 9: return "Lab";
    default: return "unknown";
  }
}

bool parseHeader(const uint8_t* p, size_t size, PsdHeader* h, std::string* error) {
  if (size < 26) {
    *error = "the 26-byte header is cut short (the file has " + std::to_string(size) + " bytes)";
    return false;
  }
  if (std::memcmp(p, "8BPS", 4) != 0) {
    *error = "the signature at byte 0 is not 8BPS";
    return false;
  }
  h->version = be16(p + 4);
  h->channels = be16(p + 12);
  const uint32_t height = be32(p + 14), width = be32(p + 18);
  h->depth = be16(p + 22);
  h->mode = be16(p + 24);
  const uint32_t limit = h->version == 1 ? 30000 : 300000;
  if (h->version != 1 && h->version != 2) {
    *error = "version " + std::to_string(h->version) + " at byte 4 is neither PSD (1) nor PSB (2)";
  } else if (std::any_of(p + 6, p + 12, [](uint8_t b) { return b != 0; })) {
    *error = "the reserved bytes 6 to 11 are not zero";
  } else if (h->channels < 1 || h->channels > 56) {
    *error = "the channel count " + std::to_string(h->channels) + " at byte 12 is outside 1 to 56";
  } else if (width == 0 || height == 0 || width > limit || height > limit) {
    *error = "the size " + std::to_string(width) + " x " + std::to_string(height) + " is outside 1 to " +
             std::to_string(limit) + " pixels a side for this version";
  } else if (h->mode > kCmyk) {
    *error = std::string("the ") + modeName(h->mode) + " colour mode (" + std::to_string(h->mode) + ") is not supported";
  } else if (h->depth != 1 && h->depth != 8 && h->depth != 16) {
    *error = std::to_string(h->depth) + "-bit channels are not supported (only 1, 8 and 16)";
  } else if ((h->mode == kBitmap) != (h->depth == 1) || (h->mode == kIndexed && h->depth != 8)) {
    *error = "colour mode " + std::to_string(h->mode) + " cannot have " + std::to_string(h->depth) + "-bit channels";
  } else if (h->channels < colourChannels(h->mode)) {
    *error = "colour mode " + std::to_string(h->mode) + " needs " + std::to_string(colourChannels(h->mode)) +
             " channels, the file has " + std::to_string(h->channels);
  } else {
    h->width = static_cast<int>(width);
    h->height = static_cast<int>(height);
    return true;
  }
  return false;
}

// Expands one PackBits row; false when the data is too short, overruns the
// row or leaves it unfilled.
bool unpackBits(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t dstLength) {
  size_t in = 0, out = 0;
  while (out < dstLength) {
    if (in >= srcLength) return false;
    const int n = static_cast<int8_t>(src[in++]);
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      if (count > srcLength - in || count > dstLength - out) return false;
      std::memcpy(dst + out, src + in, count);
      in += count;
      out += count;
    } else if (n != -128) {
      const size_t count = static_cast<size_t>(1 - n);
      if (in >= srcLength || count > dstLength - out) return false;
      std::memset(dst + out, src[in++], count);
      out += count;
    }
  }
  return true;
}

class PsdReader {
 public:
  PsdReader(const uint8_t* bytes, size_t size) : mData(bytes), mSize(size) {}

  RawDecode read() {
    RawDecode result;
    if (!readSections() || !allocate() || !readPixels()) {
      result.error = "PSD: " + mError;
      return result;
    }
    result.bitmap = std::move(mBitmap);
    return result;
  }

 private:
  bool fail(const std::string& what) {
    mError = what;
    return false;
  }

  bool readLength(int bytes, uint64_t* value, const char* section) {
    if (mSize - mPos < static_cast<size_t>(bytes))
      return fail(std::string("the length of the ") + section + " at byte " + std::to_string(mPos) + " is cut short");
    *value = bytes == 8 ? be64(mData + mPos) : bytes == 4 ? be32(mData + mPos) : be16(mData + mPos);
    mPos += static_cast<size_t>(bytes);
    return true;
  }

  // Steps over one length-prefixed section, keeping where its body starts.
  bool skipSection(int lengthBytes, const char* section, size_t* bodyStart = nullptr, uint64_t* bodyLength = nullptr) {
    uint64_t length = 0;
    if (!readLength(lengthBytes, &length, section)) return false;
    if (length > mSize - mPos)
      return fail(std::string("the ") + section + " at byte " + std::to_string(mPos) + " claims " +
                  std::to_string(length) + " bytes, only " + std::to_string(mSize - mPos) + " remain");
    if (bodyStart) *bodyStart = mPos;
    if (bodyLength) *bodyLength = length;
    mPos += static_cast<size_t>(length);
    return true;
  }

  bool readSections() {
    if (!parseHeader(mData, mSize, &mHeader, &mError)) return false;
    // An oversized picture is refused for its size, whatever else is wrong.
    if (!bitmapSizeAllowed(mHeader.width, mHeader.height, &mError)) return false;
    mPos = 26;
    size_t paletteStart = 0;
    uint64_t paletteLength = 0;
    if (!skipSection(4, "colour mode data", &paletteStart, &paletteLength)) return false;
    if (mHeader.mode == kIndexed) {
      if (paletteLength < 768) return fail("the indexed colour table has " + std::to_string(paletteLength) + " bytes, not 768");
      mPalette = mData + paletteStart;
    }
    if (!skipSection(4, "image resources")) return false;
    if (!skipSection(mHeader.version == 1 ? 4 : 8, "layer and mask information")) return false;
    uint64_t compression = 0;
    if (!readLength(2, &compression, "image data")) return false;
    if (compression > 1)
      return fail("the image data at byte " + std::to_string(mPos - 2) + " uses compression " + std::to_string(compression) +
                  " (only raw and PackBits are read)");
    mPackBits = compression == 1;
    mRowBytes = mHeader.depth == 1 ? (static_cast<size_t>(mHeader.width) + 7) / 8
                                   : static_cast<size_t>(mHeader.width) * (mHeader.depth / 8);
    mHasAlpha = mHeader.mode != kBitmap && mHeader.mode != kIndexed && mHeader.channels > colourChannels(mHeader.mode);
    return mPackBits ? locatePackBitsChannels() : locateRawChannels();
  }

  int channelsUsed() const { return colourChannels(mHeader.mode) + (mHasAlpha ? 1 : 0); }

  bool locateRawChannels() {
    const uint64_t channelBytes = static_cast<uint64_t>(mRowBytes) * mHeader.height;
    if (channelBytes * channelsUsed() > mSize - mPos)
      return fail("the raw image data at byte " + std::to_string(mPos) + " needs " +
                  std::to_string(channelBytes * channelsUsed()) + " bytes, only " + std::to_string(mSize - mPos) + " remain");
    for (int c = 0; c < channelsUsed(); ++c) mChannelStart.push_back(mPos + c * channelBytes);
    return true;
  }

  // PackBits data starts with the byte count of every row of every channel
  // (2 bytes each in PSD, 4 in PSB); the rows follow in the same order.
  bool locatePackBitsChannels() {
    mCountBytes = mHeader.version == 1 ? 2 : 4;
    const uint64_t tableBytes = static_cast<uint64_t>(mHeader.channels) * mHeader.height * mCountBytes;
    if (tableBytes > mSize - mPos)
      return fail("the PackBits row counts at byte " + std::to_string(mPos) + " need " + std::to_string(tableBytes) +
                  " bytes, only " + std::to_string(mSize - mPos) + " remain");
    mCountTable = mData + mPos;
    uint64_t offset = mPos + tableBytes;
    for (int c = 0; c < channelsUsed(); ++c) {
      mChannelStart.push_back(offset);
      for (int y = 0; y < mHeader.height; ++y) offset += rowCount(c, y);
    }
    return true;
  }

  uint64_t rowCount(int channel, int y) const {
    const uint8_t* p = mCountTable + (static_cast<size_t>(channel) * mHeader.height + y) * mCountBytes;
    return mCountBytes == 2 ? be16(p) : be32(p);
  }

  bool allocate() {
    std::string why;
    mBitmap = Bitmap::create(mHeader.width, mHeader.height, &why);
    return mBitmap ? true : fail(why);
  }

  // Colour channels into their slots (CMYK's K into the alpha slot for the
  // moment), converted to RGB; then the alpha channel and premultiplication.
  bool readPixels() {
    const int colours = colourChannels(mHeader.mode);
    static constexpr int kSlots[4] = {1, 2, 3, 0};
    for (int c = 0; c < colours; ++c)
      if (!readChannel(c, kSlots[c])) return false;
    toRgb();
    if (!mHasAlpha) return true;
    if (!readChannel(colours, 0)) return false;
    for (int y = 0; y < mHeader.height; ++y) premultiplyRow(mBitmap->row(y), mHeader.width);
    return true;
  }

  bool readChannel(int channel, int slot) {
    std::vector<uint8_t> unpacked(mPackBits ? mRowBytes : 0);
    uint64_t offset = mChannelStart[channel];
    for (int y = 0; y < mHeader.height; ++y) {
      const uint64_t length = mPackBits ? rowCount(channel, y) : mRowBytes;
      auto where = [&] {
        return "row " + std::to_string(y) + " of channel " + std::to_string(channel) + " at byte " + std::to_string(offset);
      };
      if (offset > mSize || length > mSize - offset)
        return fail("the image data ends early: " + where() + " needs " + std::to_string(length) + " bytes");
      const uint8_t* row = mData + offset;
      if (mPackBits) {
        if (!unpackBits(row, length, unpacked.data(), mRowBytes)) return fail("the PackBits data of " + where() + " is damaged");
        row = unpacked.data();
      }
      storeRow(row, mBitmap->row(y) + slot);
      offset += length;
    }
    return true;
  }

  // One channel row, as 8-bit samples, into every fourth byte from `dst`.
  void storeRow(const uint8_t* src, uint8_t* dst) const {
    const int width = mHeader.width;
    if (mHeader.depth == 8) {
      for (int x = 0; x < width; ++x) dst[4 * x] = src[x];
    } else if (mHeader.depth == 16) {
      for (int x = 0; x < width; ++x) dst[4 * x] = to8bit(be16(src + 2 * x));
    } else {  // bitmap mode: a set bit is black
      for (int x = 0; x < width; ++x) dst[4 * x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    }
  }

  void toRgb() {
    for (int y = 0; y < mHeader.height; ++y) {
      uint8_t* p = mBitmap->row(y);
      for (int x = 0; x < mHeader.width; ++x, p += 4) {
        switch (mHeader.mode) {
          case kRgb: break;
          case kCmyk:  // stored as 255 - ink, K waiting in the alpha slot
            p[1] = fromInvertedInk(p[1], p[0]), p[2] = fromInvertedInk(p[2], p[0]), p[3] = fromInvertedInk(p[3], p[0]);
            break;
          case kIndexed: {
            const int i = p[1];
            p[1] = mPalette[i], p[2] = mPalette[256 + i], p[3] = mPalette[512 + i];
            break;
          }
          default: p[2] = p[3] = p[1]; break;  // grey and bitmap
        }
        p[0] = 255;
      }
    }
  }

  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
  PsdHeader mHeader;
  std::string mError;
  const uint8_t* mPalette = nullptr;
  bool mPackBits = false;
  bool mHasAlpha = false;
  size_t mRowBytes = 0;
  int mCountBytes = 2;
  const uint8_t* mCountTable = nullptr;
  std::vector<uint64_t> mChannelStart;
  std::unique_ptr<Bitmap> mBitmap;
};

}  // namespace

RawDecode decodePsd(const uint8_t* bytes, size_t size) { return PsdReader(bytes, size).read(); }

bool psdDimensions(const uint8_t* bytes, size_t size, int* width, int* height) {
  PsdHeader header;
  std::string error;
  if (!parseHeader(bytes, size, &header, &error)) return false;
  *width = header.width;
  *height = header.height;
  return true;
}

}  // namespace vt::codecs::detail
