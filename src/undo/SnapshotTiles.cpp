/*
 * Cuts a picture into tiles, fingerprints them, compresses each on its own, and reads and writes
 * the index that ties them to snapshots. A tile travels from a bitmap through copyTileOut into
 * packed rows, then through compressTile into a frame; decompressTile and copyTileIn take it back.
 * Both fingerprint functions feed the same RowHasher row by row, so a tile in a bitmap can be
 * compared with one unpacked from a frame. The index is checked as a whole before its owners are
 * accepted. Shared state is limited to a constant key table and one zstd context per thread and
 * direction.
 */
#include "undo/SnapshotTiles.h"

#include <zstd.h>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vt {

namespace {

constexpr char kIndexMagic[8] = {'V', 'T', 'T', 'I', 'L', 'E', 'S', '1'};
// encode cuts the command name to this many bytes and decode refuses a longer one, so both must
// keep using the same limit.
constexpr uint32_t kMaxNameBytes = 4096;
constexpr int kCompressionLevel = 1;

// FNV-1a over the index file: it is a few kilobytes at most, and only has to
// tell a damaged file from a whole one.
uint64_t checksum(const uint8_t* bytes, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// Lowest byte first whatever the processor's own order, which is what Reader::take expects: 300
// becomes 2C 01 00 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Reads little-endian numbers and stops at the end of the bytes.
struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool ok = true;
  // A failed read clears ok for good and later reads return 0, so a caller may take several
  // numbers and test ok once. Since `at` moves only after the length check, the subtraction cannot
  // wrap as long as the reader starts within the bytes. Eight is the largest count that fits the
  // result.
  uint64_t take(int count) {
    if (!ok || bytes.size() - at < size_t(count)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) v |= uint64_t(bytes[at + i]) << (8 * i);
    at += size_t(count);
    return v;
  }
};

struct ContextDeleter {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// One context per thread of the pool, kept: making one costs more than a
// small tile's compression.
ZSTD_CCtx* compressionContext() {
  thread_local std::unique_ptr<ZSTD_CCtx, ContextDeleter> context;
  // A failed creation leaves the pointer empty, so the thread's next call tries again.
  if (!context) {
    context.reset(ZSTD_createCCtx());
    if (!context) return nullptr;
    // Parameters stay with the context across ZSTD_compress2 calls, so they are set only when it
    // is made.
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kCompressionLevel);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  }
  return context.get();
}

ZSTD_DCtx* decompressionContext() {
  thread_local std::unique_ptr<ZSTD_DCtx, ContextDeleter> context;
  if (!context) context.reset(ZSTD_createDCtx());
  return context.get();
}

// The tile fingerprint. Each 64-byte stripe of a row adds, per 64-bit word
// w, lo(x) * hi(x) with x = w ^ key (a key per word and stripe position) to
// one of eight accumulators and w itself to its neighbour: in one
// accumulator the two could cancel (a bit set in both w and the key, with
// hi(x) = 1), so a changed word would go unseen. At the end of a row every
// accumulator goes through a bijective mix, so rows count in their order.
// The stripes are summed with AVX2 where the processor has it; the plain
// loop computes exactly the same numbers.
constexpr int kStripeWords = 8;
constexpr size_t kStripeBytes = 8 * kStripeWords;
// 256 pixels of 4 bytes are 1024 bytes, or 16 stripes. A longer row would read past the key table.
constexpr int kKeyedStripes = kTileSize * 4 / int(kStripeBytes);  // the stripes of a whole tile row

struct StripeKeys {
  // The 32-byte alignment is required by the aligned key loads in addStripesAvx2; each stripe is
  // 64 bytes, so both of its halves keep it.
  alignas(32) uint64_t words[kKeyedStripes][kStripeWords];
  StripeKeys() {
    uint64_t state = 0x6A09E667F3BCC909ull;  // splitmix64 from a fixed seed
    for (auto& stripe : words)
      for (uint64_t& key : stripe) {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        key = z ^ (z >> 31);
      }
  }
};
// Only the constructor writes the keys, so threads can hash at the same time without a lock.
const StripeKeys kKeys;

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  // A copy instead of a pointer cast, because a row or packed tile may start at any address.
  std::memcpy(&v, p, 8);
  return v;
}

// Word k of a stripe: its keyed product into accumulator k, the word into k ^ 1.
inline void addWord(uint64_t* acc, int k, uint64_t word, uint64_t key) {
  const uint64_t x = word ^ key;
  // With word 1 and key 0x0000000200000003, x is 0x0000000200000002: accumulator k gains 2 * 2 = 4
  // and its neighbour gains 1.
  acc[k] += uint64_t(uint32_t(x)) * (x >> 32);
  acc[k ^ 1] += word;
}

void addStripesPlain(uint64_t* acc, const uint8_t* p, size_t stripes) {
  for (size_t s = 0; s < stripes; ++s)
    for (int k = 0; k < kStripeWords; ++k) addWord(acc, k, load64(p + s * kStripeBytes + 8 * size_t(k)), kKeys.words[s][k]);
}

#if defined(__x86_64__)
// Only this function is compiled for AVX2, so the rest of the file runs on any x86-64 processor.
// Call it only after the check in addStripes. Any change to the arithmetic must be made in addWord
// too, or fingerprints would depend on the machine.
__attribute__((target("avx2"))) void addStripesAvx2(uint64_t* acc, const uint8_t* p, size_t stripes) {
  __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc));
  __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + 4));
  for (size_t s = 0; s < stripes; ++s) {
    const uint8_t* at = p + s * kStripeBytes;
    const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    const __m256i x0 = _mm256_xor_si256(w0, _mm256_load_si256(reinterpret_cast<const __m256i*>(kKeys.words[s])));
    const __m256i x1 = _mm256_xor_si256(w1, _mm256_load_si256(reinterpret_cast<const __m256i*>(kKeys.words[s] + 4)));
    // Each word goes to its neighbour: the 64-bit lanes swapped in pairs.
    const __m256i n0 = _mm256_shuffle_epi32(w0, _MM_SHUFFLE(1, 0, 3, 2));
    const __m256i n1 = _mm256_shuffle_epi32(w1, _MM_SHUFFLE(1, 0, 3, 2));
    // The multiply uses just the low 32 bits of each lane, so shifting x right by 32 supplies the
    // high half as the other factor.
    a0 = _mm256_add_epi64(a0, _mm256_add_epi64(_mm256_mul_epu32(x0, _mm256_srli_epi64(x0, 32)), n0));
    a1 = _mm256_add_epi64(a1, _mm256_add_epi64(_mm256_mul_epu32(x1, _mm256_srli_epi64(x1, 32)), n1));
  }
  // The sums must be back in memory before addRow adds the leftover words and mixes the
  // accumulators.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc), a0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + 4), a1);
}
#endif

void addStripes(uint64_t* acc, const uint8_t* p, size_t stripes) {
#if defined(__x86_64__)
  // The processor is asked once; later calls reuse the answer.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return addStripesAvx2(acc, p, stripes);
#endif
  addStripesPlain(acc, p, stripes);
}

// Each step can be undone (a shift-xor or a multiplication by an odd number), so different inputs
// never give the same output.
inline uint64_t avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 29;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 32);
}

// Takes one tile: addRow for each row from top to bottom, then finish. A new tile needs a new
// hasher, as nothing resets the accumulators.
class RowHasher {
 public:
  // A row of at most a whole tile's width.
  void addRow(const uint8_t* p, size_t bytes) {
    const size_t stripes = bytes / kStripeBytes;
    addStripes(mAcc, p, stripes);
    // The rest of an edge tile's row: whole words, then the last 4 bytes.
    size_t i = stripes * kStripeBytes;
    // A row 101 pixels wide has 404 bytes: 6 stripes cover 384, two words cover 16 more, and 4 are
    // left for the tail. A full-width row leaves nothing, so the key row after the last is never
    // touched.
    for (int k = 0; i + 8 <= bytes; i += 8, ++k) addWord(mAcc, k, load64(p + i), kKeys.words[stripes][k]);
    if (i < bytes) {
      uint64_t tail = 0;
      std::memcpy(&tail, p + i, bytes - i);
      // At most 60 bytes follow the stripes, so the loop above stops at word 6 and slot 7 is free
      // for the tail. The inverted key sets it apart from a real eighth word.
      addWord(mAcc, kStripeWords - 1, tail, ~kKeys.words[stripes][kStripeWords - 1]);
    }
    for (uint64_t& a : mAcc) a = (a ^ (a >> 31)) * 0x9FB21C651E98DF25ull;
    mLength += bytes;
  }
  uint64_t finish() const {
    uint64_t h = mLength * 0x9E3779B97F4A7C15ull;
    // Multiplying after each xor makes the accumulators' order count.
    for (uint64_t a : mAcc) h = (h ^ avalanche(a)) * 0xC2B2AE3D27D4EB4Full;
    return avalanche(h);
  }

 private:
  uint64_t mAcc[kStripeWords] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                                 0x082EFA98EC4E6C89ull, 0x452821E638D01377ull, 0xBE5466CF34E90C6Cull,
                                 0xC0AC29B7C97C50DDull, 0x3F84D5B5B5470917ull};
  uint64_t mLength = 0;
};

bool allDigits(const std::string& s, size_t from, size_t to) {
  // An empty range is refused, so a name with no number between its fixed parts does not pass.
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

bool tilesEqual(BitmapView a, BitmapView b, const TileGrid& grid, int tile) {
  const int x = grid.left(tile), y0 = grid.top(tile), h = grid.tileHeight(tile);
  // Only the tile's own bytes are compared, never the padding after a row. In a picture 300 pixels
  // wide, tile 1 starts at x = 256 and is 44 pixels, or 176 bytes, wide.
  const size_t bytes = size_t(grid.tileWidth(tile)) * 4;
  for (int y = y0; y < y0 + h; ++y)
    if (std::memcmp(a.pixel(x, y), b.pixel(x, y), bytes) != 0) return false;
  return true;
}

// The packed buffer must have room for grid.rawBytes(tile) bytes; rows follow each other there
// without gaps.
void copyTileOut(BitmapView from, const TileGrid& grid, int tile, uint8_t* packed) {
  const int x = grid.left(tile), y0 = grid.top(tile), h = grid.tileHeight(tile);
  const size_t bytes = size_t(grid.tileWidth(tile)) * 4;
  for (int y = y0; y < y0 + h; ++y, packed += bytes) std::memcpy(packed, from.pixel(x, y), bytes);
}

void copyTileIn(const uint8_t* packed, const TileGrid& grid, int tile, BitmapView to) {
  const int x = grid.left(tile), y0 = grid.top(tile), h = grid.tileHeight(tile);
  const size_t bytes = size_t(grid.tileWidth(tile)) * 4;
  for (int y = y0; y < y0 + h; ++y, packed += bytes) std::memcpy(to.pixel(x, y), packed, bytes);
}

void copyTile(BitmapView from, BitmapView to, const TileGrid& grid, int tile) {
  const int x = grid.left(tile), y0 = grid.top(tile), h = grid.tileHeight(tile);
  const size_t bytes = size_t(grid.tileWidth(tile)) * 4;
  // The two views must not share memory, since memcpy does not allow overlap.
  for (int y = y0; y < y0 + h; ++y) std::memcpy(to.pixel(x, y), from.pixel(x, y), bytes);
}

uint64_t tileHash(BitmapView from, const TileGrid& grid, int tile) {
  RowHasher hasher;
  const size_t rowBytes = size_t(grid.tileWidth(tile)) * 4;
  for (int y = 0; y < grid.tileHeight(tile); ++y) hasher.addRow(from.pixel(grid.left(tile), grid.top(tile) + y), rowBytes);
  return hasher.finish();
}

uint64_t packedTileHash(const uint8_t* packed, const TileGrid& grid, int tile) {
  RowHasher hasher;
  const size_t rowBytes = size_t(grid.tileWidth(tile)) * 4;
  // Rows go in one at a time, with the same length as in tileHash, because the mix after each row
  // is part of the value.
  for (int y = 0; y < grid.tileHeight(tile); ++y) hasher.addRow(packed + size_t(y) * rowBytes, rowBytes);
  return hasher.finish();
}

bool compressTile(const uint8_t* packed, size_t size, std::vector<uint8_t>* frame, std::string* error) {
  ZSTD_CCtx* context = compressionContext();
  if (!context) {
    *error = "there is not enough memory for the compressor";
    return false;
  }
  // Room for the worst case, so data that does not shrink still fits; the frame is cut to its real
  // length afterwards.
  frame->resize(ZSTD_compressBound(size));
  const size_t written = ZSTD_compress2(context, frame->data(), frame->size(), packed, size);
  if (ZSTD_isError(written)) {
    *error = ZSTD_getErrorName(written);
    return false;
  }
  frame->resize(written);
  return true;
}

bool decompressTile(const std::vector<uint8_t>& frame, uint8_t* packed, size_t size, std::string* error) {
  // The size is compared before anything is unpacked, so a frame that declares another size leaves
  // the output untouched. The library's codes for an unknown size and for an error are huge
  // numbers that match no tile.
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared != size) {
    *error = "the tile holds " + std::string(declared == ZSTD_CONTENTSIZE_ERROR ? "no frame" : "another size");
    return false;
  }
  ZSTD_DCtx* context = decompressionContext();
  if (!context) {
    *error = "there is not enough memory for the decompressor";
    return false;
  }
  // A failed checksum comes back here as an error, and by then the output may already be partly
  // overwritten.
  const size_t got = ZSTD_decompressDCtx(context, packed, size, frame.data(), frame.size());
  if (ZSTD_isError(got) || got != size) {
    *error = ZSTD_isError(got) ? ZSTD_getErrorName(got) : "the tile is short";
    return false;
  }
  return true;
}

// The layout is 8 magic bytes, five 32-bit numbers, the name, 4 bytes per tile and an 8-byte
// checksum. A 300 x 200 picture has 2 tiles, so with the name "Crop" it takes 8 + 20 + 4 + 8 + 8 =
// 48 bytes.
std::vector<uint8_t> SnapshotIndex::encode() const {
  std::vector<uint8_t> out(kIndexMagic, kIndexMagic + sizeof kIndexMagic);
  put32(out, uint32_t(width));
  put32(out, uint32_t(height));
  put32(out, uint32_t(kTileSize));
  put32(out, uint32_t(owners.size()));
  const uint32_t nameBytes = uint32_t(std::min<size_t>(commandName.size(), kMaxNameBytes));
  put32(out, nameBytes);
  out.insert(out.end(), commandName.begin(), commandName.begin() + nameBytes);
  for (int32_t owner : owners) put32(out, uint32_t(owner));
  // This has to come last, as the checksum covers every byte before it.
  put64(out, checksum(out.data(), out.size()));
  return out;
}

std::optional<SnapshotIndex> SnapshotIndex::decode(const std::vector<uint8_t>& bytes, int index) {
  if (bytes.size() < sizeof kIndexMagic + 8 || std::memcmp(bytes.data(), kIndexMagic, sizeof kIndexMagic) != 0)
    return std::nullopt;
  const size_t body = bytes.size() - 8;
  Reader tail{bytes, body};
  if (tail.take(8) != checksum(bytes.data(), body)) return std::nullopt;

  Reader in{bytes, sizeof kIndexMagic};
  SnapshotIndex result;
  const uint64_t width = in.take(4), height = in.take(4), tileSize = in.take(4), tiles = in.take(4);
  const uint64_t nameBytes = in.take(4);
  // The side limit of 2^20 keeps the grid at no more than 4096 x 4096 tiles, which fits an int.
  // The exact length test ties the tile count to the bytes really present, so the resize below
  // cannot be driven by a false count and the owner reads cannot run out.
  if (!in.ok || width == 0 || height == 0 || width > 1u << 20 || height > 1u << 20 || tileSize != kTileSize ||
      nameBytes > kMaxNameBytes || body - in.at != nameBytes + 4 * tiles)
    return std::nullopt;
  result.width = int(width);
  result.height = int(height);
  if (uint64_t(result.grid().count()) != tiles) return std::nullopt;
  result.commandName.assign(reinterpret_cast<const char*>(bytes.data() + in.at), nameBytes);
  in.at += nameBytes;
  result.owners.resize(tiles);
  for (int32_t& owner : result.owners) {
    owner = int32_t(uint32_t(in.take(4)));
    // A snapshot can use its own tiles or those of earlier ones, never later ones. Stored
    // 0xFFFFFFFF turns into -1 and is refused.
    if (owner < 0 || owner > index) return std::nullopt;
  }
  return result;
}

std::string snapshotIndexName(int index) { return "C_" + std::to_string(index) + ".tiles"; }

std::string tileFileName(int owner, int tile) {
  return "T_" + std::to_string(owner) + "_" + std::to_string(tile) + ".zst";
}

int snapshotNumberOfIndexName(const std::string& name) {
  constexpr size_t kSuffix = 6;  // ".tiles"
  // The shortest match is "C_0.tiles", 9 characters. Nine digits at most keep std::stoi within an
  // int. "C_12.tiles" gives 12, and so does "C_012.tiles".
  if (name.size() < 3 + kSuffix || name.compare(0, 2, "C_") != 0 ||
      name.compare(name.size() - kSuffix, kSuffix, ".tiles") != 0 || !allDigits(name, 2, name.size() - kSuffix) ||
      name.size() - kSuffix - 2 > 9)
    return -1;
  return std::stoi(name.substr(2, name.size() - kSuffix - 2));
}

bool isSnapshotFileName(const std::string& fileName) {
  std::string name = fileName;
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) name.resize(name.size() - 5);
  if (snapshotNumberOfIndexName(name) >= 0) return true;
  if (name.size() < 8 || name.compare(0, 2, "T_") != 0 || name.compare(name.size() - 4, 4, ".zst") != 0) return false;
  // In "T_3_17.zst" the underscore is at 3, so the digits checked are "3" and "17". They are not
  // converted, so their length has no limit.
  const size_t underscore = name.find('_', 2);
  return underscore != std::string::npos && allDigits(name, 2, underscore) &&
         allDigits(name, underscore + 1, name.size() - 4);
}

}  // namespace vt
