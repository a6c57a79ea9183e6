// Fuzzes the clipboard's picture reader: clipboard data offering a few types
// (picture types and others, in any order) with arbitrary bytes each, and
// sometimes an image Qt already converted, in any of Qt's pixel formats.
#include <fuzzer/FuzzedDataProvider.h>

#include <QImage>
#include <QMimeData>
#include <cstring>

#include "fuzz_support.h"
#include "selection/Clipboard.h"

namespace {

const char* const kTypes[] = {"image/tiff", "image/png", "image/jpeg", "image/x-photoshop",
                              "image/bmp",  "text/plain", "application/octet-stream"};

// The formats Qt's own decoders hand over, in which every bit pattern is a
// valid image. Premultiplied ones are left out (Qt made them valid itself),
// and so are the 30-bit ones: Qt keeps their two spare bits set and reads
// them as alpha when converting, so random spare bits are no image of Qt's.
const QImage::Format kFormats[] = {
    QImage::Format_Mono,     QImage::Format_Indexed8,    QImage::Format_RGB32,  QImage::Format_ARGB32,
    QImage::Format_RGB16,    QImage::Format_RGB888,      QImage::Format_Grayscale8,
    QImage::Format_Grayscale16, QImage::Format_RGBA64,   QImage::Format_RGBA8888};

[[noreturn]] void fail(const char* what) { vt::fuzz::fail("fuzz_clipboard", what); }

// A small image of any format, its pixel bytes (and colour table) from the input.
QImage makeImage(FuzzedDataProvider& in) {
  const QImage::Format format = in.PickValueInArray(kFormats);
  const int width = in.ConsumeIntegralInRange(0, 24), height = in.ConsumeIntegralInRange(0, 24);
  QImage image(width, height, format);
  if (image.isNull()) return image;
  if (format == QImage::Format_Mono || format == QImage::Format_Indexed8) {
    QList<QRgb> table(in.ConsumeIntegralInRange(0, format == QImage::Format_Mono ? 2 : 256));
    for (QRgb& entry : table) entry = in.ConsumeIntegral<uint32_t>();
    image.setColorTable(table);
  }
  const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size_t(image.sizeInBytes()));
  if (!bytes.empty()) std::memcpy(image.bits(), bytes.data(), bytes.size());
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  QMimeData mime;
  const int offers = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < offers; ++i) {
    const char* type = in.PickValueInArray(kTypes);
    const std::string bytes = in.ConsumeRandomLengthString(size);
    mime.setData(type, QByteArray(bytes.data(), qsizetype(bytes.size())));
  }
  if (in.ConsumeBool()) mime.setImageData(makeImage(in));

  const bool offered = vt::clipboard::holdsPicture(&mime);
  const std::unique_ptr<vt::Bitmap> picture = vt::clipboard::readPicture(&mime);
  if (picture) {
    if (!offered) fail("a picture was read from data that offers none");
    vt::fuzz::checkPicture("fuzz_clipboard", *picture);
  }
  return 0;
}
