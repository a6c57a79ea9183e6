// Our own strict reader of the merged composite of PSD (version 1) and PSB
// (version 2) files: bitmap, grey, duotone, indexed, RGB, CMYK, multichannel
// and Lab modes at 1, 8, 16 and 32 bits, raw or PackBits. Layers are skipped
// by their length; only what they say about the composite's transparency is
// kept. Every length and offset is checked against the bytes that remain
// before it is used.
//
// Photoshop blends a composite that has transparency over white before it
// stores it; such a composite is un-matted on the way in. Extra channels are
// often the user's saved selections or spot inks rather than transparency:
// the layer section and the image resources tell which.
#include <algorithm>
#include <cmath>

#include "platform/codecs/CodecsInternal.h"

namespace vt::codecs::detail {

namespace {

enum Mode { kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMultichannel = 7, kDuotone = 8, kLab = 9 };

struct PsdHeader {
  int version = 1;  // 1 PSD, 2 PSB
  int channels = 0;
  int width = 0;
  int height = 0;
  int depth = 0;
  int mode = 0;
};

// The channels that make the colour; multichannel documents show their
// first three as cyan, magenta and yellow, or their first one as grey.
int colourChannels(int mode, int channels) {
  switch (mode) {
    case kRgb:
    case kLab: return 3;
    case kCmyk: return 4;
    case kMultichannel: return channels >= 3 ? 3 : 1;
    default: return 1;
  }
}

bool modeKnown(int mode) { return mode <= kCmyk || (mode >= kMultichannel && mode <= kLab); }

const char* depthProblem(int mode, int depth) {
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return "only 1, 8, 16 and 32 are read";
  if ((mode == kBitmap) != (depth == 1)) return "only bitmap mode has 1-bit channels";
  if (mode == kIndexed && depth != 8) return "indexed colour is 8-bit";
  if (depth == 32 && (mode == kCmyk || mode == kLab)) return "CMYK and Lab have no 32-bit form";
  return nullptr;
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
  const char* badDepth = modeKnown(h->mode) ? depthProblem(h->mode, h->depth) : nullptr;
  if (h->version != 1 && h->version != 2) {
    *error = "version " + std::to_string(h->version) + " at byte 4 is neither PSD (1) nor PSB (2)";
  } else if (std::any_of(p + 6, p + 12, [](uint8_t b) { return b != 0; })) {
    *error = "the reserved bytes 6 to 11 are not zero";
  } else if (h->channels < 1 || h->channels > 56) {
    *error = "the channel count " + std::to_string(h->channels) + " at byte 12 is outside 1 to 56";
  } else if (width == 0 || height == 0 || width > limit || height > limit) {
    *error = "the size " + std::to_string(width) + " x " + std::to_string(height) + " is outside 1 to " +
             std::to_string(limit) + " pixels a side for this version";
  } else if (!modeKnown(h->mode)) {
    *error = "the colour mode " + std::to_string(h->mode) + " is not one Photoshop writes";
  } else if (badDepth) {
    *error = "colour mode " + std::to_string(h->mode) + " cannot have " + std::to_string(h->depth) +
             "-bit channels (" + badDepth + ")";
  } else if (h->channels < colourChannels(h->mode, h->channels)) {
    *error = "colour mode " + std::to_string(h->mode) + " needs " +
             std::to_string(colourChannels(h->mode, h->channels)) + " channels, the file has " +
             std::to_string(h->channels);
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

// --- colour arithmetic -------------------------------------------------------

// Linear light 0..1 (clipped) to an sRGB-encoded 8-bit sample.
uint8_t linearToSrgb8(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  const float encoded = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(encoded * 255.0f));
}

uint8_t unit8(float v) {
  if (!(v > 0.0f)) return 0;
  return v >= 1.0f ? 255 : static_cast<uint8_t>(std::lround(v * 255.0f));
}

// CIE Lab under D50 (Photoshop's white) to sRGB: Lab to XYZ, then the
// Bradford-adapted XYZ(D50) to linear sRGB matrix, then the sRGB curve.
void labToRgb(float L, float a, float b, uint8_t rgb[3]) {
  constexpr float kWhite[3] = {0.96422f, 1.0f, 0.82521f};
  constexpr float kEpsilon = 216.0f / 24389.0f, kKappa = 24389.0f / 27.0f;
  const float fy = (L + 16.0f) / 116.0f, fx = fy + a / 500.0f, fz = fy - b / 200.0f;
  auto inverse = [&](float f) { return f * f * f > kEpsilon ? f * f * f : (116.0f * f - 16.0f) / kKappa; };
  const float yr = L > kKappa * kEpsilon ? fy * fy * fy : L / kKappa;
  const float X = inverse(fx) * kWhite[0], Y = yr * kWhite[1], Z = inverse(fz) * kWhite[2];
  const float r = 3.1338561f * X - 1.6168667f * Y - 0.4906146f * Z;
  const float g = -0.9787684f * X + 1.9161415f * Y + 0.0334540f * Z;
  const float bl = 0.0719453f * X - 0.2289914f * Y + 1.4052427f * Z;
  rgb[0] = linearToSrgb8(r), rgb[1] = linearToSrgb8(g), rgb[2] = linearToSrgb8(bl);
}

// What the saved composite says about its extra channels.
struct TransparencyEvidence {
  int layerCount = 0;              // signed: negative means merged transparency
  bool mergedTransparency = false; // an Mtrn, Mt16 or Mt32 block
  bool alphaIdsAllPositive = false;// resource 1053 lists only user channels
  bool userChannelsDescribed = false;  // names or display settings of extra channels
};

// In PSB files these tagged blocks carry an 8-byte length.
bool longLengthKey(const uint8_t* key) {
  static const char* const kKeys[] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                      "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
  return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return std::memcmp(key, k, 4) == 0; });
}

// The global tagged blocks at the end of the layer and mask section. Writers
// pad them to 2 or 4 bytes, so a block is looked for past any padding.
void scanTaggedBlocks(const uint8_t* p, size_t n, bool psb, TransparencyEvidence* evidence) {
  size_t i = 0;
  while (n >= 12 && i <= n - 12) {
    if (std::memcmp(p + i, "8BIM", 4) != 0 && std::memcmp(p + i, "8B64", 4) != 0) {
      ++i;
      continue;
    }
    const uint8_t* key = p + i + 4;
    const size_t lengthBytes = psb && longLengthKey(key) ? 8 : 4;
    if (i + 8 + lengthBytes > n) return;
    const uint64_t length = lengthBytes == 8 ? be64(p + i + 8) : be32(p + i + 8);
    const size_t body = i + 8 + lengthBytes;
    if (length > n - body) return;
    if (std::memcmp(key, "Mtrn", 4) == 0 || std::memcmp(key, "Mt16", 4) == 0 || std::memcmp(key, "Mt32", 4) == 0)
      evidence->mergedTransparency = true;
    // 16- and 32-bit documents keep their layers here, count first.
    if ((std::memcmp(key, "Lr16", 4) == 0 || std::memcmp(key, "Lr32", 4) == 0) && length >= 2 &&
        evidence->layerCount == 0)
      evidence->layerCount = static_cast<int16_t>(be16(p + body));
    i = body + static_cast<size_t>(length);
  }
}

// --- the reader ----------------------------------------------------------------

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
    result.bitsPerChannel = std::max<int>(8, mHeader.depth);
    result.cmykInk = storesInk();
    result.iccProfile = std::move(mIccProfile);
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
    if (!pictureSizeAllowed(mHeader.width, mHeader.height, &mError)) return false;
    mPos = 26;
    size_t start = 0;
    uint64_t length = 0;
    if (!skipSection(4, "colour mode data", &start, &length)) return false;
    if (mHeader.mode == kIndexed) {
      if (length < 768) return fail("the indexed colour table has " + std::to_string(length) + " bytes, not 768");
      mPalette = mData + start;
    }
    TransparencyEvidence evidence;
    if (!skipSection(4, "image resources", &start, &length)) return false;
    readResources(mData + start, static_cast<size_t>(length), &evidence, &mIccProfile);
    if (!skipSection(mHeader.version == 1 ? 4 : 8, "layer and mask information", &start, &length)) return false;
    readLayerSection(mData + start, static_cast<size_t>(length), &evidence);
    uint64_t compression = 0;
    if (!readLength(2, &compression, "image data")) return false;
    if (compression > 1)
      return fail("the image data at byte " + std::to_string(mPos - 2) + " uses compression " + std::to_string(compression) +
                  " (only raw and PackBits are read)");
    mPackBits = compression == 1;
    mRowBytes = mHeader.depth == 1 ? (static_cast<size_t>(mHeader.width) + 7) / 8
                                   : static_cast<size_t>(mHeader.width) * (mHeader.depth / 8);
    mColours = colourChannels(mHeader.mode, mHeader.channels);
    mHasAlpha = mHeader.channels > mColours && hasTransparency(evidence);
    return mPackBits ? locatePackBitsChannels() : locateRawChannels();
  }

  // Image resources: 1053 (alpha identifiers), 1006 and 1045 (channel names),
  // 1007 and 1077 (channel display settings) all speak of the user's own
  // extra channels: saved selections and spot inks.
  // 1039 holds the ICC profile.
  static void readResources(const uint8_t* p, size_t n, TransparencyEvidence* evidence, std::vector<uint8_t>* icc) {
    size_t i = 0;
    while (n >= 12 && i <= n - 12) {
      const uint16_t id = be16(p + i + 4);
      const size_t nameBytes = (static_cast<size_t>(p[i + 6]) + 2) & ~size_t(1);  // length byte + name, even
      if (i + 6 + nameBytes + 4 > n) return;
      const uint32_t length = be32(p + i + 6 + nameBytes);
      const size_t body = i + 6 + nameBytes + 4;
      if (length > n - body) return;
      if (id == 1053 && length >= 4) {
        bool allPositive = true;
        for (size_t k = 0; k + 4 <= length; k += 4) allPositive = allPositive && static_cast<int32_t>(be32(p + body + k)) > 0;
        evidence->alphaIdsAllPositive = allPositive;
      }
      if (id == 1006 || id == 1045 || id == 1007 || id == 1077) evidence->userChannelsDescribed = true;
      if (id == 1039) icc->assign(p + body, p + body + length);
      i = body + length + (length & 1);
    }
  }

  // The layer count (its sign) and the global tagged blocks.
  void readLayerSection(const uint8_t* p, size_t n, TransparencyEvidence* evidence) const {
    const size_t lengthBytes = mHeader.version == 1 ? 4 : 8;
    if (n < lengthBytes) return;
    const uint64_t layerInfo = lengthBytes == 8 ? be64(p) : be32(p);
    if (layerInfo > n - lengthBytes) return;
    if (layerInfo >= 2) evidence->layerCount = static_cast<int16_t>(be16(p + lengthBytes));
    size_t at = lengthBytes + static_cast<size_t>(layerInfo);
    if (n - at < 4) return;
    const uint32_t globalMask = be32(p + at);
    if (globalMask > n - at - 4) return;
    at += 4 + globalMask;
    scanTaggedBlocks(p + at, n - at, mHeader.version == 2, evidence);
  }

  // Whether the first extra channel is the composite's transparency.
  bool hasTransparency(const TransparencyEvidence& e) const {
    if (mHeader.mode == kBitmap || mHeader.mode == kIndexed || mHeader.mode == kMultichannel) return false;
    if (e.mergedTransparency || e.layerCount < 0) return true;
    if (e.alphaIdsAllPositive || e.layerCount > 0) return false;
    // No layers at all: transparency unless the resources name the channels.
    return !e.userChannelsDescribed;
  }

  int channelsUsed() const { return mColours + (mHasAlpha ? 1 : 0); }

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

  // One row of every channel in use, as stored; the cursor walks down them.
  struct RowCursor {
    std::vector<uint64_t> offset;
    std::vector<std::vector<uint8_t>> unpacked;
    std::vector<const uint8_t*> rows;
  };

  RowCursor startCursor() const {
    RowCursor cursor;
    cursor.offset = mChannelStart;
    cursor.unpacked.assign(mChannelStart.size(), std::vector<uint8_t>(mPackBits ? mRowBytes : 0));
    cursor.rows.assign(mChannelStart.size(), nullptr);
    return cursor;
  }

  bool nextRow(RowCursor& cursor, int y) {
    for (size_t c = 0; c < cursor.offset.size(); ++c) {
      const int channel = static_cast<int>(c);
      const uint64_t length = mPackBits ? rowCount(channel, y) : mRowBytes;
      const uint64_t offset = cursor.offset[c];
      auto where = [&] {
        return "row " + std::to_string(y) + " of channel " + std::to_string(c) + " at byte " + std::to_string(offset);
      };
      if (offset > mSize || length > mSize - offset)
        return fail("the image data ends early: " + where() + " needs " + std::to_string(length) + " bytes");
      cursor.rows[c] = mData + offset;
      if (mPackBits) {
        if (!unpackBits(mData + offset, length, cursor.unpacked[c].data(), mRowBytes))
          return fail("the PackBits data of " + where() + " is damaged");
        cursor.rows[c] = cursor.unpacked[c].data();
      }
      cursor.offset[c] += length;
    }
    return true;
  }

  // A stored sample, 0..1 for integer depths; 32-bit samples are linear
  // floats and may lie outside.
  float sample(const uint8_t* row, int x) const {
    switch (mHeader.depth) {
      case 8: return row[x] * (1.0f / 255.0f);
      case 16: return be16(row + 2 * x) * (1.0f / 65535.0f);
      case 32: {
        const uint32_t bits = be32(row + 4 * x);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
      }
      default: return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0.0f : 1.0f;  // a set bit is black
    }
  }

  // A stored 1-, 8- or 16-bit sample as 8 bits.
  uint8_t sample8(const uint8_t* row, int x) const {
    switch (mHeader.depth) {
      case 8: return row[x];
      case 16: return to8bit(be16(row + 2 * x));
      default: return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    }
  }

  // The stored value of white (nothing over the matte) of a colour channel;
  // Lab's a and b are neutral at their middle, which the check skips.
  bool whiteIsFull(int channel) const { return mHeader.mode != kLab || channel == 0; }

  // A composite blended over white keeps every colour sample at or above
  // 1 - alpha. Files from writers that do not matte break that at the first
  // transparent pixel whose colour is not white, and are left as they are.
  bool mattedOverWhite() {
    RowCursor cursor = startCursor();
    const float slack = 1.5f / 255.0f;
    for (int y = 0; y < mHeader.height; ++y) {
      if (!nextRow(cursor, y)) return false;
      for (int x = 0; x < mHeader.width; ++x) {
        const float a = std::clamp(sample(cursor.rows[mColours], x), 0.0f, 1.0f);
        for (int c = 0; c < mColours; ++c)
          if (whiteIsFull(c) && sample(cursor.rows[c], x) < 1.0f - a - slack) return false;
      }
    }
    return true;
  }

  bool readPixels() {
    mUnmatte = mHasAlpha && mattedOverWhite();
    mError.clear();  // a failure of the check shows again below
    RowCursor cursor = startCursor();
    for (int y = 0; y < mHeader.height; ++y) {
      if (!nextRow(cursor, y)) return false;
      if (mHeader.depth == 32 || mHeader.mode == kLab || mUnmatte)
        convertRowExact(cursor.rows, mBitmap->row(y));
      else
        convertRow8(cursor.rows, mBitmap->row(y));
    }
    return true;
  }

  // The 8-bit road for 1-, 8- and 16-bit documents without a matte: the
  // same integer rounding as every other reader.
  void convertRow8(const std::vector<const uint8_t*>& rows, uint8_t* dst) const {
    for (int x = 0; x < mHeader.width; ++x, dst += 4) {
      uint8_t s[4];
      for (int c = 0; c < mColours; ++c) s[c] = sample8(rows[c], x);
      storePixel(s, mHasAlpha ? sample8(rows[mColours], x) : uint8_t(255), dst);
    }
  }

  // Un-matting, Lab and 32-bit floats, from the stored values at full depth.
  void convertRowExact(const std::vector<const uint8_t*>& rows, uint8_t* dst) const {
    const bool linear = mHeader.depth == 32;
    for (int x = 0; x < mHeader.width; ++x, dst += 4) {
      float v[4];
      for (int c = 0; c < mColours; ++c) v[c] = sample(rows[c], x);
      const float a = mHasAlpha ? std::clamp(sample(rows[mColours], x), 0.0f, 1.0f) : 1.0f;
      if (mUnmatte) {
        if (a <= 0.0f) {
          std::memset(dst, 0, 4);
          continue;
        }
        for (int c = 0; c < mColours; ++c) {
          const float white = whiteIsFull(c) ? 1.0f : (mHeader.depth == 8 ? 128.0f / 255.0f : 32768.0f / 65535.0f);
          v[c] = (v[c] - white * (1.0f - a)) / a;
        }
      }
      uint8_t s[4];
      if (mHeader.mode == kLab) {
        const float L = std::clamp(v[0], 0.0f, 1.0f) * 100.0f;
        // a and b: stored - 128 at 8 bits, (stored - 32768) / 256 at 16.
        const float scale = mHeader.depth == 8 ? 255.0f : 65535.0f / 256.0f;
        labToRgb(L, std::clamp(v[1], 0.0f, 1.0f) * scale - 128.0f, std::clamp(v[2], 0.0f, 1.0f) * scale - 128.0f, s);
        storeRgb(s, unit8(a), dst);
        continue;
      }
      for (int c = 0; c < mColours; ++c) s[c] = linear ? linearToSrgb8(v[c]) : unit8(v[c]);
      storePixel(s, unit8(a), dst);
    }
  }

  // Opaque CMYK documents keep their ink amounts in the bitmap, for the
  // colour conversion that follows the decoding.
  bool storesInk() const { return mHeader.mode == kCmyk && !mHasAlpha && mColours == 4; }

  // Stored 8-bit colour samples of one pixel to premultiplied A,R,G,B.
  void storePixel(const uint8_t* s, uint8_t alpha, uint8_t* dst) const {
    uint8_t rgb[3];
    switch (mHeader.mode) {
      case kRgb:
      case kMultichannel:  // cyan, magenta, yellow stored as 255 - ink: red, green, blue
        if (mColours == 3) {
          rgb[0] = s[0], rgb[1] = s[1], rgb[2] = s[2];
        } else {
          rgb[0] = rgb[1] = rgb[2] = s[0];
        }
        break;
      case kCmyk:  // stored as 255 - ink
        if (storesInk()) {  // made RGB through a profile after decoding
          for (int c = 0; c < 4; ++c) dst[c] = static_cast<uint8_t>(255 - s[c]);
          return;
        }
        rgb[0] = fromInvertedInk(s[0], s[3]), rgb[1] = fromInvertedInk(s[1], s[3]), rgb[2] = fromInvertedInk(s[2], s[3]);
        break;
      case kIndexed:
        rgb[0] = mPalette[s[0]], rgb[1] = mPalette[256 + s[0]], rgb[2] = mPalette[512 + s[0]];
        break;
      default: rgb[0] = rgb[1] = rgb[2] = s[0]; break;  // grey, duotone's own grey, bitmap
    }
    storeRgb(rgb, alpha, dst);
  }

  static void storeRgb(const uint8_t* rgb, uint8_t alpha, uint8_t* dst) {
    dst[0] = alpha;
    for (int c = 0; c < 3; ++c) dst[1 + c] = alpha == 255 ? rgb[c] : premultiply(rgb[c], alpha);
  }

  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
  PsdHeader mHeader;
  std::string mError;
  const uint8_t* mPalette = nullptr;
  std::vector<uint8_t> mIccProfile;
  bool mPackBits = false;
  bool mHasAlpha = false;
  bool mUnmatte = false;
  int mColours = 1;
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
