/*
 * Builds one fixed set of EXIF, XMP and IPTC entries in memory, has Exiv2 serialise each kind
 * separately, and returns the three results as raw blocks.
 */
#include "codecs/CameraMetadata.h"

#include <exiv2/exiv2.hpp>

#include <string>

namespace vt::codecs {

PictureMetadata cameraMetadata() {
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Camerafactory";
  exif["Exif.Image.Model"] = "Model 7";
  exif["Exif.Image.Artist"] = "Ada Photographer";
  exif["Exif.Image.Copyright"] = "(c) Ada Photographer";
  // The integer's C++ type picks the EXIF type: uint16_t is stored as SHORT, the uint32_t width
  // below as LONG.
  exif["Exif.Image.Orientation"] = uint16_t(6);
  exif["Exif.Photo.DateTimeOriginal"] = "2026:07:14 10:11:12";
  exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
  // Degrees, minutes and seconds as rationals: 48 + 51/60 + 30/3600 is about 48.858 degrees north.
  exif["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 30/1";
  exif["Exif.Photo.PixelXDimension"] = uint32_t(4000);
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);

  Exiv2::XmpData xmp;
  xmp["Xmp.dc.subject"] = "harbour";
  std::string packet;
  Exiv2::XmpParser::encode(packet, xmp);

  Exiv2::IptcData iptc;
  iptc["Iptc.Application2.Keywords"] = "boats";
  const Exiv2::DataBuf iim = Exiv2::IptcParser::encode(iptc);

  PictureMetadata m;
  m.exif = blob;
  m.xmp = packet;
  // The buffer belongs to iim and is freed on return, so its bytes are copied out.
  m.iptc.assign(iim.pData_, iim.pData_ + iim.size_);
  return m;
}

}  // namespace vt::codecs
