// The files of a lossless undo snapshot: the picture cut into 256 x 256
// tiles, each tile's exact bytes in a zstd frame of its own, and a small
// index per snapshot that names, for every tile, the snapshot whose tile
// file holds its bytes. Unchanged tiles are shared with older snapshots.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace vt {

inline constexpr int kTileSize = 256;

// The tiles of a W x H picture, row by row; those at the right and bottom
// edges are smaller.
struct TileGrid {
  int width = 0, height = 0;
  int columns = 0, rows = 0;

  TileGrid() = default;
  TileGrid(int w, int h)
      : width(w), height(h), columns((w + kTileSize - 1) / kTileSize), rows((h + kTileSize - 1) / kTileSize) {}
  int count() const { return columns * rows; }
  int left(int tile) const { return (tile % columns) * kTileSize; }
  int top(int tile) const { return (tile / columns) * kTileSize; }
  int tileWidth(int tile) const { return std::min(kTileSize, width - left(tile)); }
  int tileHeight(int tile) const { return std::min(kTileSize, height - top(tile)); }
  // The tile's pixel bytes, rows packed without the buffer's row padding.
  size_t rawBytes(int tile) const { return size_t(tileWidth(tile)) * 4 * size_t(tileHeight(tile)); }
  bool operator==(const TileGrid& o) const { return width == o.width && height == o.height; }
};

// The tile's bytes in a and b (both of the grid's size) are the same.
bool tilesEqual(BitmapView a, BitmapView b, const TileGrid& grid, int tile);
// Copies one tile from a buffer into packed bytes, and back.
void copyTileOut(BitmapView from, const TileGrid& grid, int tile, uint8_t* packed);
void copyTileIn(const uint8_t* packed, const TileGrid& grid, int tile, BitmapView to);
void copyTile(BitmapView from, BitmapView to, const TileGrid& grid, int tile);

// A 64-bit fingerprint of a tile's pixel bytes: two tiles with different
// bytes get the same one with a chance of about 2^-64. The same bytes give
// the same value whether read from a buffer or from packed tile bytes.
uint64_t tileHash(BitmapView from, const TileGrid& grid, int tile);
uint64_t packedTileHash(const uint8_t* packed, const TileGrid& grid, int tile);

// One zstd frame (level 1, with its content checksum) of packed tile bytes.
bool compressTile(const uint8_t* packed, size_t size, std::vector<uint8_t>* frame, std::string* error);
// The frame's content, which must be exactly `size` bytes and pass its
// checksum; false with the reason otherwise.
bool decompressTile(const std::vector<uint8_t>& frame, uint8_t* packed, size_t size, std::string* error);

// What a snapshot's index file says.
struct SnapshotIndex {
  int width = 0, height = 0;
  std::vector<int32_t> owners;  // per tile: the snapshot number whose tile file holds its bytes
  std::string commandName;      // the command that made the snapshot; may be empty

  TileGrid grid() const { return {width, height}; }
  std::vector<uint8_t> encode() const;
  // None for bytes that are not a complete, consistent index of a snapshot
  // numbered `index` (every owner at most `index`, and not negative).
  static std::optional<SnapshotIndex> decode(const std::vector<uint8_t>& bytes, int index);
};

// The files' names inside the folder.
std::string snapshotIndexName(int index);        // "C_<n>.tiles"
std::string tileFileName(int owner, int tile);   // "T_<owner>_<tile>.zst"
// The snapshot number of an index file name, or -1 for any other name.
int snapshotNumberOfIndexName(const std::string& name);
// Our own file names (index files, tile files, their temporary ".part"
// names); reset and cleaning remove nothing else.
bool isSnapshotFileName(const std::string& name);

}  // namespace vt
