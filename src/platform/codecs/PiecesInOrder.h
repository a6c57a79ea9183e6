// The pieces of an encoded file (PNG bands, JPEG bands, TIFF strips) made on
// the worker pool and written in order as they come, a bounded number at a
// time, so that the file is never held whole in memory.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace vt::codecs::detail {

// Makes pieces 0 .. count - 1 with make(i, bytes) on the pool and hands each
// to write(i, bytes) on the calling thread, in order. At most a few pieces
// per thread are made and not yet written. False as soon as a make or a
// write returns false (pieces already started still finish).
bool makePiecesInOrder(int count, const std::function<bool(int, std::vector<uint8_t>&)>& make,
                       const std::function<bool(int, std::vector<uint8_t>&)>& write);

}  // namespace vt::codecs::detail
