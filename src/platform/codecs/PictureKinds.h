// The one table of the picture kinds we know: their names for the user, the
// file-name extensions and MIME types that stand for them, and whether we
// write them. Every list of kinds (open panels, drops, the library, the
// batch, the command line, the clipboard) is made from it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/codecs/Codecs.h"

namespace vt::codecs {

struct KindDescription {
  FileKind kind;
  const char* name;                     // for the user: "JPEG", "WebP", "JPEG XL"
  std::vector<std::string> extensions;  // lower case; the first is the one a save gives
  std::vector<std::string> mimeTypes;   // the first is the usual one
  bool writable;                        // we can save pictures of this kind
};

// Every kind we read, in the order lists show them.
const std::vector<KindDescription>& pictureKinds();

// The description of a kind; null for Unknown.
const KindDescription* describeKind(FileKind kind);

// The kind's name for the user ("unknown" for Unknown).
const char* kindName(FileKind kind);

// The kind a file-name extension (without its dot) stands for, in any letter
// case; Unknown when none.
FileKind kindOfExtension(std::string_view extension);

// The kind of a MIME type ("image/webp"); Unknown when none.
FileKind kindOfMimeType(std::string_view mimeType);

// Every extension of every kind we read, lower case.
std::vector<std::string> readableExtensions();

}  // namespace vt::codecs
