// The saved-selection file: one selection outline (its elements, their points
// and its winding rule) in a small binary format of our own, read strictly.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Path.h"

namespace vt::selectionfile {

// Layout, little-endian throughout:
//   "VTSL"            magic, 4 bytes
//   version           uint16, 1
//   winding rule      uint8, 0 non-zero, 1 even-odd
//   element count     uint32
//   per element: op   uint8, 0 move, 1 line, 2 curve, 3 close
//                points float64 x, y each: 1 for move and line, 3 for a
//                curve (control 1, control 2, end), none for close
// Nothing may follow the last element.
inline constexpr char kMagic[4] = {'V', 'T', 'S', 'L'};
inline constexpr uint16_t kVersion = 1;
// Coordinates beyond this are not a selection of any image (a side is at
// most 65535 pixels); refusing them keeps the rasteriser's integer
// arithmetic in range.
inline constexpr double kCoordinateLimit = 1e7;

QByteArray encode(const Path& outline);
// The outline the bytes hold; nullopt with a reason in *error when they are
// damaged, of another version or not a selection file at all.
std::optional<Path> decode(const QByteArray& bytes, QString* error = nullptr);

// Writes the file completely or not at all (a temporary file renamed over the
// target). False with a reason in *error.
bool write(const Path& outline, const QString& filePath, QString* error = nullptr);
std::optional<Path> read(const QString& filePath, QString* error = nullptr);

}  // namespace vt::selectionfile

namespace vt {
// The fuzzing entry: decodes the bytes and, when they decode, checks that the
// outline encodes back to exactly them (aborts otherwise). Always returns 0.
int fuzzSelectionFile(const uint8_t* data, size_t size);
}  // namespace vt
