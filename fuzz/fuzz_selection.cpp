// Fuzzes the saved-selection reader and what loading a selection does next:
// the outline becomes the selection and is rasterised into the image's mask.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "fuzz_support.h"
#include "selection/SelectionFile.h"
#include "selection/SelectionMask.h"

namespace {

[[noreturn]] void fail(const char* what) { vt::fuzz::fail("fuzz_selection", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QString error;
  std::optional<vt::Path> outline = vt::selectionfile::decode(bytes, &error);
  if (!outline) {
    if (error.isEmpty()) fail("a refused file gave no reason");
    return 0;
  }
  // Whatever the reader accepts, the writer gives back byte for byte.
  if (vt::selectionfile::encode(*outline) != bytes) fail("an accepted file does not encode back to itself");
  // A saved selection may be loaded onto an image of any size.
  vt::SelectionMask mask;
  if (!mask.create(48, 32)) fail("no memory for a 48 x 32 mask");
  vt::selectionPathToMask(mask.view(), &*outline);
  return 0;
}
