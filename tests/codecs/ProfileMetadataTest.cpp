// Colour profiles and camera metadata through the encoder entry and the
// readers: what a photo carries survives every kind we write, set right for
// the saved picture, and CMYK pictures come out as lcms2 converts them.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>

#include <exiv2/exiv2.hpp>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ColorProfile.h"
#include "platform/codecs/Codecs.h"
#include "codecs/CameraMetadata.h"
#include "platform/codecs/Metadata.h"
#include "support/TestSupport.h"

namespace vt::codecs {
namespace {

// Both profiles are system files, not fixtures, so the tests that load them depend on the machine
// having them at exactly these paths.
const char* kAdobeRgb = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const char* kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Copying by iterator range keeps the zero bytes that binary profiles contain; going through a C
// string would cut the data at the first one.
std::vector<uint8_t> fileBytes(const char* path) {
  const std::string text = test::readFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Pixels are stored A, R, G, B. With alpha 255, premultiplied and plain colour are the same, and
// since the picture is flat, a test may check whichever pixel it likes.
std::unique_ptr<Bitmap> flatPicture(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  auto bitmap = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = 255, p[1] = r, p[2] = g, p[3] = b;
    }
  return bitmap;
}

// A missing EXIF block and a missing tag both give an empty string, so comparing with "" proves
// only that the value is absent, not which of the two happened.
std::string exifValue(const PictureMetadata& m, const char* key) {
  if (m.exif.empty()) return {};
  Exiv2::ExifData exif;
  Exiv2::ExifParser::decode(exif, m.exif.data(), static_cast<uint32_t>(m.exif.size()));
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  return it == exif.end() ? std::string() : it->toString();
}

// XMP that does not parse counts as absent, the same as an empty packet, so a damaged packet shows
// up as a failed value comparison in the caller.
std::string xmpValue(const PictureMetadata& m, const char* key) {
  Exiv2::XmpData xmp;
  if (m.xmp.empty() || Exiv2::XmpParser::decode(xmp, m.xmp) != 0) return {};
  const auto it = xmp.findKey(Exiv2::XmpKey(key));
  return it == xmp.end() ? std::string() : it->toString();
}

// Keywords may repeat in IPTC, and findKey returns the first match, so this helper cannot show
// whether later ones survived.
std::string iptcValue(const PictureMetadata& m, const char* key) {
  Exiv2::IptcData iptc;
  if (m.iptc.empty() || Exiv2::IptcParser::decode(iptc, m.iptc.data(), static_cast<uint32_t>(m.iptc.size())) != 0)
    return {};
  const auto it = iptc.findKey(Exiv2::IptcKey(key));
  return it == iptc.end() ? std::string() : it->toString();
}

// A JPEG with a profile in APP2, written straight with libjpeg: CMYK as
// Adobe's programs store it (inverted samples under an APP14 marker, which
// libjpeg writes for CMYK), or RGB.
std::vector<uint8_t> jpegWithProfile(const std::vector<uint8_t>& icc, const uint8_t* sample, bool cmyk, int w, int h) {
  const int n = cmyk ? 4 : 3;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it. The standard one exits the process on a fatal error, so a libjpeg failure here
  // ends the whole test program instead of failing one test.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Given a null buffer and size 0, libjpeg allocates the output itself and grows it as needed.
  // The pointer and size are final only after jpeg_finish_compress, and the buffer is then the
  // caller's to free.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = w, cinfo.image_height = h, cinfo.input_components = n;
  cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // The order matters: the defaults pick the stored colour space from in_color_space, so that is
  // set first, and they also reset the quality, so that is set afterwards.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Markers may be written only between jpeg_start_compress and the first scanline. The call
  // splits a profile too big for one APP2 segment over several, and it rejects an empty one, hence
  // the test.
  if (!icc.empty()) jpeg_write_icc_profile(&cinfo, icc.data(), static_cast<unsigned>(icc.size()));
  std::vector<uint8_t> row(static_cast<size_t>(w) * n);
  // One row is built and written h times. For CMYK an ink of 20 is stored as 255 - 20 = 235; RGB
  // samples go in unchanged.
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < n; ++c) row[size_t(x) * n + c] = cmyk ? 255 - sample[c] : sample[c];
  JSAMPROW rows[1] = {row.data()};
  for (int y = 0; y < h; ++y) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The bytes are copied before the buffer is released; free matches the malloc that libjpeg's
  // memory destination uses.
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// The profile, metadata and strip tests loop over this list, so a kind added here must pass all
// three.
const FileKind kWrittenKinds[] = {FileKind::Jpeg, FileKind::Png, FileKind::Tiff};

TEST(ProfileMetadataTest, EveryKindCarriesTheProfileByteForByte) {
  const std::vector<uint8_t> adobe = fileBytes(kAdobeRgb);
  // Without this check an unread profile would let the test pass for nothing: an empty profile
  // would be saved, and an empty one read back would equal it.
  ASSERT_FALSE(adobe.empty());
  const auto picture = flatPicture(40, 30, 200, 60, 30);
  for (FileKind kind : kWrittenKinds) {
    SCOPED_TRACE(extensionFor(kind));
    EncodeRequest request;
    request.kind = kind;
    request.iccProfile = adobe;
    const EncodeResult encoded = encodePicture(*picture, request);
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    const DecodeResult decoded = decodeMemory(encoded.bytes.data(), encoded.bytes.size());
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(decoded.iccProfile, adobe);
    EXPECT_EQ(decoded.bitmap->width(), 40);
    // An untagged save stays untagged (sRGB).
    request.iccProfile.clear();
    // The request is reused with nothing but the profile cleared, so a profile found here could
    // come only from the encoder or the reader adding one.
    const EncodeResult plain = encodePicture(*picture, request);
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(decodeMemory(plain.bytes.data(), plain.bytes.size()).iccProfile.empty());
  }
}

TEST(ProfileMetadataTest, CameraMetadataSurvivesEveryKindSetRightForTheSavedPicture) {
  const auto picture = flatPicture(30, 20, 10, 120, 240);
  for (FileKind kind : kWrittenKinds) {
    SCOPED_TRACE(extensionFor(kind));
    EncodeRequest request;
    request.kind = kind;
    request.metadata = cameraMetadata();
    const EncodeResult encoded = encodePicture(*picture, request);
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    const DecodeResult decoded = decodeMemory(encoded.bytes.data(), encoded.bytes.size());
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    const PictureMetadata& m = decoded.metadata;
    EXPECT_EQ(exifValue(m, "Exif.Image.Model"), "Model 7");
    EXPECT_EQ(exifValue(m, "Exif.Image.Artist"), "Ada Photographer");
    EXPECT_EQ(exifValue(m, "Exif.Image.Copyright"), "(c) Ada Photographer");
    EXPECT_EQ(exifValue(m, "Exif.Photo.DateTimeOriginal"), "2026:07:14 10:11:12");
    // EXIF stores degrees, minutes and seconds as three fractions, so this is 48 degrees 51
    // minutes 30 seconds, and Exiv2 prints it unreduced.
    EXPECT_EQ(exifValue(m, "Exif.GPSInfo.GPSLatitude"), "48/1 51/1 30/1");
    // Orientation and pixel width must describe the pixels as saved, upright and 30 wide, whatever
    // the camera recorded; otherwise a viewer would turn or size the picture wrongly.
    EXPECT_EQ(exifValue(m, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(exifValue(m, "Exif.Photo.PixelXDimension"), "30");
    EXPECT_EQ(exifValue(m, "Exif.Image.Software"), "Vantelo");
    EXPECT_EQ(xmpValue(m, "Xmp.dc.subject"), "harbour");
    EXPECT_EQ(iptcValue(m, "Iptc.Application2.Keywords"), "boats");
    const bool jpeg = kind == FileKind::Jpeg;
    // Comparing two truth values checks both directions: the edit comment must be in the JPEG and
    // must not be in the PNG or TIFF.
    EXPECT_EQ(exifValue(m, "Exif.Photo.UserComment").find(kEditComment) != std::string::npos, jpeg);
    // The picture was not turned again on reading.
    EXPECT_EQ(decoded.bitmap->width(), 30);
  }
}

TEST(ProfileMetadataTest, StripWritesNoMetadataButTheJpegComment) {
  const auto picture = flatPicture(16, 16, 90, 90, 90);
  for (FileKind kind : kWrittenKinds) {
    SCOPED_TRACE(extensionFor(kind));
    EncodeRequest request;
    request.kind = kind;
    request.metadata = cameraMetadata();
    request.strip = true;
    const EncodeResult encoded = encodePicture(*picture, request);
    ASSERT_TRUE(encoded.ok()) << encoded.error;
    const PictureMetadata m = readPictureExtras(encoded.bytes.data(), encoded.bytes.size()).metadata;
    EXPECT_EQ(exifValue(m, "Exif.GPSInfo.GPSLatitude"), "");
    EXPECT_EQ(exifValue(m, "Exif.Image.Artist"), "");
    EXPECT_TRUE(m.xmp.empty());
    EXPECT_TRUE(m.iptc.empty());
    // Stripping a JPEG therefore still leaves an EXIF block holding this comment, which is why the
    // checks above look for single EXIF tags rather than an empty block.
    EXPECT_EQ(exifValue(m, "Exif.Photo.UserComment").find(kEditComment) != std::string::npos,
              kind == FileKind::Jpeg);
  }
}

TEST(ProfileMetadataTest, ThumbnailIsRemoved) {
  Exiv2::ExifData exif;
  exif["Exif.Image.Model"] = "Model 7";
  const std::vector<uint8_t> thumb = encodeJpeg(*flatPicture(8, 8, 1, 2, 3), 50, "");
  // The thumbnail is a real JPEG, stored by Exiv2 in the EXIF thumbnail directory together with
  // the tags that describe it.
  Exiv2::ExifThumb(exif).setJpegThumbnail(thumb.data(), static_cast<long>(thumb.size()));
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  PictureMetadata m;
  m.exif = blob;
  // Preparation is called directly, without an encoder, so the result depends on no file format.
  const PreparedMetadata prepared = prepareMetadata(m, 8, 8, "");
  Exiv2::ExifData saved;
  Exiv2::ExifParser::decode(saved, prepared.exif.data(), static_cast<uint32_t>(prepared.exif.size()));
  EXPECT_EQ(Exiv2::ExifThumbC(saved).copy().size_, 0);
  // The model must still be there: dropping the whole EXIF block would also remove the thumbnail
  // and pass the check above.
  EXPECT_NE(saved.findKey(Exiv2::ExifKey("Exif.Image.Model")), saved.end());
}

TEST(ProfileMetadataTest, UnreadableProfileIsANoticeAndTreatedAsAbsent) {
  const uint8_t rgb[3] = {1, 2, 3};
  // 600 bytes of one value are longer than the 128-byte ICC header but lack its required
  // signature. libjpeg embeds them without looking, so it is left to the reader to reject them.
  const std::vector<uint8_t> jpeg = jpegWithProfile(std::vector<uint8_t>(600, 0x41), rgb, false, 8, 8);
  const DecodeResult decoded = decodeMemory(jpeg.data(), jpeg.size());
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(decoded.iccProfile.empty());
  EXPECT_NE(decoded.notice.find("colour profile"), std::string::npos);
}

TEST(ProfileMetadataTest, ToSrgbConvertsThePixelsAndEmbedsSrgb) {
  const std::vector<uint8_t> adobe = fileBytes(kAdobeRgb);
  const auto picture = flatPicture(8, 8, 0, 200, 0);  // a green sRGB cannot hold
  EncodeRequest request;
  request.kind = FileKind::Png;
  request.iccProfile = adobe;
  request.toSrgb = true;
  const EncodeResult encoded = encodePicture(*picture, request);
  ASSERT_TRUE(encoded.ok()) << encoded.error;
  const DecodeResult decoded = decodeMemory(encoded.bytes.data(), encoded.bytes.size());
  // The pixels are now sRGB values; keeping the Adobe RGB profile beside them would make a viewer
  // convert them a second time.
  EXPECT_EQ(decoded.iccProfile, color::srgbProfile());
  // What lcms2 itself makes of that green.
  cmsHPROFILE from = cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  // PNG is lossless, so the results are compared exactly below. A different intent or flag here or
  // in the encoder can shift a channel and fail the test.
  cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION);
  const uint8_t in[3] = {0, 200, 0};
  uint8_t expected[3];
  cmsDoTransform(t, in, expected, 1);
  cmsDeleteTransform(t), cmsCloseProfile(from), cmsCloseProfile(to);
  const uint8_t* p = decoded.bitmap->pixel(3, 3);
  // The bitmap has alpha at index 0, so its colour channels sit one place after those of the lcms2
  // output.
  EXPECT_EQ(p[1], expected[0]);
  EXPECT_EQ(p[2], expected[1]);
  EXPECT_EQ(p[3], expected[2]);
  EXPECT_NE(p[2], 200);  // it did change
}

TEST(ProfileMetadataTest, CmykJpegMatchesLcmsOwnConversionAndCarriesSrgb) {
  const std::vector<uint8_t> cmyk = fileBytes(kCmykProfile);
  ASSERT_FALSE(cmyk.empty());
  // 0 is no ink and 255 full ink. The helper stores these inverted as 235, 95, 55, 225, so the
  // reader has to undo that before converting; the reference below gets the ink values directly.
  const uint8_t ink[4] = {20, 160, 200, 30};
  const std::vector<uint8_t> jpeg = jpegWithProfile(cmyk, ink, true, 16, 16);
  const DecodeResult decoded = decodeMemory(jpeg.data(), jpeg.size());
  ASSERT_TRUE(decoded.ok()) << decoded.error;
  EXPECT_TRUE(decoded.iccProfile.empty());  // the document carries sRGB
  // libjpeg's round trip of a flat colour at quality 100 keeps the ink within
  // a level; the comparison allows for that.
  cmsHPROFILE from = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_CMYK_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION);
  uint8_t expected[3];
  cmsDoTransform(t, ink, expected, 1);
  cmsDeleteTransform(t), cmsCloseProfile(from), cmsCloseProfile(to);
  const uint8_t* p = decoded.bitmap->pixel(8, 8);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[1 + c], expected[c], 2) << "channel " << c;
  // Not the plain formula, which is far off for this ink.
  EXPECT_GT(std::abs(int(p[1]) - (255 - 20) * (255 - 30) / 255) + std::abs(int(p[3]) - (255 - 200) * (255 - 30) / 255), 6);
}

TEST(ProfileMetadataTest, OneExtensionRule) {
  // An extension that already fits the kind is kept as written, in upper case or in its short
  // form, and one of another kind is replaced. A dot in a folder name does not count, an unknown
  // ending such as .hidden gets the extension appended, and a name that is only the right
  // extension stays as it is.
  struct Case {
    const char* path;
    FileKind kind;
    const char* expected;
  } cases[] = {
      {"/a/photo.jpg", FileKind::Jpeg, "/a/photo.jpg"},    {"/a/photo.JPEG", FileKind::Jpeg, "/a/photo.JPEG"},
      {"/a/photo.jpg", FileKind::Png, "/a/photo.png"},     {"/a/photo", FileKind::Tiff, "/a/photo.tiff"},
      {".png", FileKind::Png, ".png"},                     {"/a/.png", FileKind::Png, "/a/.png"},
      {"/a.b/photo", FileKind::Png, "/a.b/photo.png"},     {"/a/.hidden", FileKind::Jpeg, "/a/.hidden.jpg"},
      {"/a/scan.tif", FileKind::Tiff, "/a/scan.tif"},
  };
  for (const Case& c : cases) EXPECT_EQ(pathWithExtension(c.path, c.kind), c.expected) << c.path;
}

}  // namespace
}  // namespace vt::codecs

namespace vt::codecs {
namespace {

TEST(ProfileMetadataTest, MetadataTooLargeForAJpegSegmentLosesTheTagNotTheSave) {
  Exiv2::ExifData exif;
  exif["Exif.Image.Artist"] = "Ada Photographer";
  // A segment's length is a 16-bit number that counts its own two bytes, so at most 65533 bytes
  // fit, and 70000 characters cannot.
  exif["Exif.Image.ImageDescription"] = std::string(70000, 'x');  // more than a JPEG segment holds
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  EncodeRequest request;
  request.kind = FileKind::Jpeg;
  request.metadata.exif = blob;
  const EncodeResult encoded = encodePicture(*flatPicture(8, 8, 1, 2, 3), request);
  ASSERT_TRUE(encoded.ok()) << encoded.error;
  const DecodeResult decoded = decodeMemory(encoded.bytes.data(), encoded.bytes.size());
  ASSERT_TRUE(decoded.ok()) << decoded.error;
  // The small tag and the edit comment must survive while the long description goes, which shows
  // that the oversized tag is dropped on its own and not the whole EXIF block.
  EXPECT_EQ(exifValue(decoded.metadata, "Exif.Image.Artist"), "Ada Photographer");
  EXPECT_EQ(exifValue(decoded.metadata, "Exif.Image.ImageDescription"), "");
  EXPECT_NE(exifValue(decoded.metadata, "Exif.Photo.UserComment").find(kEditComment), std::string::npos);
}

}  // namespace
}  // namespace vt::codecs
