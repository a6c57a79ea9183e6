// Colour profiles and metadata: opening a 6000 x 4000 JPEG tagged Adobe RGB
// against the same JPEG untagged, a 100 % repaint of the tagged picture
// (converted for the screen) against the untagged one, and a JPEG save that
// carries the photo's profile and EXIF/XMP/IPTC against cjpeg plus exiv2
// copying the same metadata.
#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdio>
#include <fstream>

#include <exiv2/exiv2.hpp>

#include "canvas/VTCanvas.h"
#include "platform/AtomicFileWriter.h"
#include "platform/QtImage.h"
#include "platform/codecs/Codecs.h"
#include "support/BenchCanvas.h"
#include "support/BenchSupport.h"

using namespace vt;

namespace {

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A camera's tags: the make, model, date, GPS, artist and copyright, XMP
// keywords and IPTC ones.
codecs::PictureMetadata cameraMetadata() {
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Camerafactory";
  exif["Exif.Image.Model"] = "Model 7";
  exif["Exif.Image.Artist"] = "Ada Photographer";
  exif["Exif.Image.Copyright"] = "(c) Ada Photographer";
  exif["Exif.Photo.DateTimeOriginal"] = "2026:07:14 10:11:12";
  exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
  exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
  exif["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 30/1";
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  Exiv2::XmpData xmp;
  xmp["Xmp.dc.subject"] = "harbour";
  std::string packet;
  Exiv2::XmpParser::encode(packet, xmp);
  Exiv2::IptcData iptc;
  iptc["Iptc.Application2.Keywords"] = "boats";
  const Exiv2::DataBuf iim = Exiv2::IptcParser::encode(iptc);
  codecs::PictureMetadata m;
  m.exif = blob;
  m.xmp = packet;
  m.iptc.assign(iim.pData_, iim.pData_ + iim.size_);
  return m;
}

double repaintMs(VTCanvas& canvas, QScrollArea& area, QComboBox& zoom) {
  zoom.setCurrentIndex(4);
  canvas.zoom();
  area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum() / 3);
  area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 3);
  const QRect visible = canvas.visibleRegion().boundingRect();
  QPixmap target(visible.size());
  canvas.render(&target, QPoint(), QRegion(visible));  // the first one converts what is shown
  return bench::timeMs(15, [&] { canvas.render(&target, QPoint(), QRegion(visible)); });
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const std::string dir = bench::scratchDir();
  const std::string tagged = dir + "/colour-adobe.jpg", plain = dir + "/colour-plain.jpg";
  const std::vector<uint8_t> adobe = readAll("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
  auto photo = bench::makePhotoLike(6000, 4000, 9);
  codecs::EncodeRequest request;
  request.kind = codecs::FileKind::Jpeg;
  request.quality = 90;
  request.metadata = cameraMetadata();
  writeAll(plain, codecs::encodePicture(*photo, request).bytes);
  request.iccProfile = adobe;
  writeAll(tagged, codecs::encodePicture(*photo, request).bytes);

  // Opening: the same pixels and tags, with and without the profile.
  codecs::decodeFile(tagged), codecs::decodeFile(plain);
  const bench::Pair open = bench::timeAlternating(
      7, [&] { codecs::decodeFile(tagged); }, [&] { codecs::decodeFile(plain); });
  bench::report("open_jpeg_profiled", open.oursMs, "untagged", open.peerMs);

  // Repainting at 100 %: the tagged picture through its display copy.
  {
    bench::BenchCanvas view(16, 16);
    view.show();
    // Each measured twice, alternating, so neither gains from going second.
    std::vector<double> plainMs, taggedMs;
    for (int round = 0; round < 2; ++round) {
      view.canvas->setImagePath(QString::fromStdString(plain));
      plainMs.push_back(repaintMs(*view.canvas, view.area, view.zoom));
      view.canvas->setImagePath(QString::fromStdString(tagged));
      taggedMs.push_back(repaintMs(*view.canvas, view.area, view.zoom));
    }
    bench::report("repaint_100_profiled", bench::median(taggedMs), "repaint_100_untagged", bench::median(plainMs));
  }

  // Saving a JPEG with the photo's profile and tags: ours, against cjpeg
  // encoding the same pixels and exiv2 copying every tag and the profile in.
  if (!bench::haveProgram("cjpeg") || !bench::haveProgram("exiv2")) {
    bench::info("save_jpeg_metadata", "cjpeg or exiv2 missing, skipped");
    return 0;
  }
  const std::string ppm = dir + "/colour-photo.ppm", ours = dir + "/colour-ours.jpg", peer = dir + "/colour-peer.jpg";
  toQImage(photo->view()).convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(ppm), "PPM");
  const std::string peerCommand = "cjpeg -quality 90 -outfile " + peer + " " + ppm + " && exiv2 -q -ea- " + tagged +
                                  " | exiv2 -q -ia- " + peer + " && exiv2 -q -eC- " + tagged + " | exiv2 -q -iC- " + peer +
                                  " >/dev/null 2>&1";
  const bench::Pair save = bench::timeAlternating(
      5,
      [&] {
        const codecs::EncodeResult encoded = codecs::encodePicture(*photo, request);
        writeFileAtomically(ours, encoded.bytes);
      },
      [&] { bench::runCommand(peerCommand); });
  bench::report("save_jpeg_metadata", save.oursMs, "cjpeg+exiv2", save.peerMs);
  return 0;
}
