// The PNG writer: the chunks of the file written by hand, the image data
// filtered row by row and compressed in bands of rows on the worker pool, the
// bands joined into the one zlib stream the format has.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/codecs/ByteSink.h"

namespace vt::codecs::detail {

// A chunk besides the header, the image data and the end, written as given:
// `type` is its four-letter name ("iCCP", "eXIf" ...), `data` its contents.
struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
};

// Chunks placed around the image data: those that must precede it (colour
// profile, metadata) and those that may follow it.
struct PngExtraChunks {
  std::vector<PngChunk> beforeImage;
  std::vector<PngChunk> afterImage;
};

// PNG bytes of `bitmap`, colour un-premultiplied: RGB when every pixel is
// opaque, RGBA otherwise. The same bytes for every thread count. Written to
// the sink band by band as they are compressed. False with the reason in
// *error.
bool encodePngTo(const Bitmap& bitmap, const PngExtraChunks& extras, ByteSink& sink, std::string* error);
bool encodePngTo(const Bitmap& bitmap, const PngExtraChunks& extras, std::vector<uint8_t>* bytes,
                 std::string* error);

}  // namespace vt::codecs::detail
