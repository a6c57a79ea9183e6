// HEIF, AVIF, WebP and JPEG XL: sniffing, pixels against the libraries' own
// command-line decoders, alpha, orientation, deep samples, profile and
// metadata, our writers' round trips, and damaged or oversized files.
#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "platform/codecs/Codecs.h"
#include "platform/codecs/PictureKinds.h"
#include "support/TestSupport.h"

namespace vt::codecs {
namespace {

// WritersRoundTripPixelsProfileAndMetadata takes an empty result to mean there is no profile to
// use at that path.
std::vector<uint8_t> bytesOf(const std::string& path) {
  const std::string s = test::readFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// ASSERT_TRUE returns from this helper alone, so a failed write marks the test as failed but the
// calling test still runs on to its next line.
void save(const std::string& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(test::writeFile(path, std::string(bytes.begin(), bytes.end()))) << path;
}

// 41 x 27 (odd on both sides, as codecs with chroma subsampling get wrong):
// smooth colour ramps, and an alpha ramp from 0 to 255 when asked.
std::unique_ptr<Bitmap> ramp(bool alpha, int width = 41, int height = 27) {
  auto b = Bitmap::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = b->pixel(x, y);
      // Dividing by width - 1 makes the ramp end exactly at 255: for 41 columns x = 0 gives 0, x =
      // 20 gives 127 and x = 40 gives 255. With alpha asked for, the width must be at least 2.
      const int a = alpha ? (x * 255) / (width - 1) : 255;
      p[0] = uint8_t(a);
      // Bytes are alpha, red, green, blue, and colour is premultiplied, so no colour byte exceeds
      // the alpha. At x = 20 of 41 the red is 120 * 127 / 255 = 59. At the default size the ramps
      // never reach 256. Wider pictures wrap, as at x = 43, where 258 becomes 2.
      p[1] = uint8_t(a * (x * 6 % 256) / 255);
      p[2] = uint8_t(a * (y * 9 % 256) / 255);
      p[3] = uint8_t(a * ((x + y) * 3 % 256) / 255);
    }
  return b;
}

// The largest difference of any sample (alpha and premultiplied colour).
int maxDifference(const Bitmap& a, const Bitmap& b) {
  // 1000 is more than two bytes can ever differ by, so pictures of different size fail whatever
  // tolerance the caller allows.
  if (a.width() != b.width() || a.height() != b.height()) return 1000;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < 4 * a.width(); ++x) worst = std::max(worst, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
  return worst;
}

DecodeResult decodeBytes(const std::vector<uint8_t>& bytes, const DecodeOptions& options = {}) {
  return decodeMemory(bytes.data(), bytes.size(), options);
}

// A small TIFF-structured EXIF block: IFD0 with Orientation and a Make.
std::vector<uint8_t> exifWithOrientation(int orientation) {
  // Little-endian, 38 bytes in all: 8 of header, 2 of entry count, two 12-byte entries and 4 for
  // the next-IFD offset. Both values fit in their entry's own 4 bytes, so no offsets need keeping
  // in step. Changing the length of the Make beyond 4 bytes would break that. The tags stay in
  // ascending order, as TIFF asks.
  std::vector<uint8_t> e = {'I', 'I', 42, 0, 8, 0, 0, 0,   // header, IFD0 at 8
                            2, 0,                          // two entries
                            0x0f, 0x01, 2, 0, 4, 0, 0, 0, 'V', 'T', 'x', 0,  // Make "VTx"
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0,
                            0, 0, 0, 0};                   // no next IFD
  return e;
}

// GoogleTest builds a new fixture for each test, so each has its own directory and file names may
// repeat between tests. The directory goes with the fixture.
class NewKinds : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return mDir.path().toStdString() + "/" + name; }
  QTemporaryDir mDir;
};

TEST(NewKindsSniff, ContentDecidesTheKind) {
  auto ftyp = [](const char* major, std::vector<const char*> compatible) {
    // The box size counts 4 bytes of size, 4 of type, 4 of major brand, 4 of minor version and 4
    // for each compatible brand: two brands give 24. It is written as a single byte, so the list
    // must stay short. The 16 zeros added at the end lie outside the box.
    std::vector<uint8_t> b = {0, 0, 0, uint8_t(16 + 4 * compatible.size()), 'f', 't', 'y', 'p'};
    b.insert(b.end(), major, major + 4);
    b.insert(b.end(), {0, 0, 0, 0});
    for (const char* c : compatible) b.insert(b.end(), c, c + 4);
    b.resize(b.size() + 16, 0);
    return b;
  };
  const std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '};
  // WAVE shares the RIFF opening with WebP, so only the form type at bytes 8 to 11 tells them
  // apart.
  const std::vector<uint8_t> wave = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  const std::vector<uint8_t> jxlBare = {0xff, 0x0a, 0xfa, 0x12};
  // The container opens with a 12-byte signature box, while the bare codestream above has just the
  // two bytes ff 0a. Both forms must be recognised as the same kind.
  const std::vector<uint8_t> jxlBox = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0d, 0x0a, 0x87, 0x0a, 0, 0};
  // The mif1 brand says nothing about the codec, so the two rows with it as major brand differ
  // only in their compatible brands, and those must decide. The MP4 row has an equally well-formed
  // ftyp box and must still be turned away.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    FileKind kind;
  } cases[] = {
      {"HEIC from a phone", ftyp("heic", {"mif1", "heic"}), FileKind::Heif},
      {"plain mif1 naming HEVC", ftyp("mif1", {"mif1", "heic"}), FileKind::Heif},
      {"AVIF", ftyp("avif", {"mif1", "miaf"}), FileKind::Avif},
      {"mif1 naming AV1", ftyp("mif1", {"mif1", "avif"}), FileKind::Avif},
      {"an MP4 movie", ftyp("isom", {"isom", "mp41"}), FileKind::Unknown},
      {"WebP", riff, FileKind::Webp},
      {"a WAVE sound", wave, FileKind::Unknown},
      {"JPEG XL codestream", jxlBare, FileKind::Jxl},
      {"JPEG XL container", jxlBox, FileKind::Jxl},
  };
  for (const auto& c : cases) EXPECT_EQ(sniffKind(c.bytes.data(), c.bytes.size()), c.kind) << c.what;
}

TEST(NewKindsSniff, TheKindTableNamesExtensionsAndTypes) {
  // The mixed spellings here and in "WebP" below check that the look-up ignores case.
  EXPECT_EQ(kindOfExtension("HEIC"), FileKind::Heif);
  EXPECT_EQ(kindOfExtension("avif"), FileKind::Avif);
  EXPECT_EQ(kindOfExtension("WebP"), FileKind::Webp);
  EXPECT_EQ(kindOfExtension("jxl"), FileKind::Jxl);
  EXPECT_EQ(kindOfExtension("gif"), FileKind::Unknown);
  EXPECT_EQ(kindOfMimeType("image/webp"), FileKind::Webp);
  EXPECT_EQ(kindOfMimeType("image/avif"), FileKind::Avif);
  EXPECT_STREQ(kindName(FileKind::Jxl), "JPEG XL");
}

// Pictures made by the formats' own command-line encoders, read by us and by
// their own decoders: the pixels must agree.
TEST_F(NewKinds, PixelsMatchTheReferenceDecoders) {
  const auto source = ramp(true);
  ASSERT_TRUE(writePng(*source, path("src.png")).ok);
  // Lossy rows can ask for a tolerance of 0 because both sides decode the same encoded file: the
  // loss has already happened and only the decoders are compared. Lossy JPEG XL is allowed one
  // step.
  const struct {
    const char* encoder;
    const char* decoder;
    std::string encode, decode;
    int tolerance;
  } cases[] = {
      {"cwebp", "dwebp", "cwebp -quiet -lossless src.png -o a.webp", "dwebp -quiet a.webp -o a.png", 0},
      {"cwebp", "dwebp", "cwebp -quiet -q 80 src.png -o b.webp", "dwebp -quiet b.webp -o b.png", 0},
      {"cjxl", "djxl", "cjxl -q 100 src.png a.jxl", "djxl a.jxl a.png", 0},
      {"cjxl", "djxl", "cjxl -q 80 src.png b.jxl", "djxl b.jxl b.png", 1},
      {"heif-enc", "heif-convert", "heif-enc -q 80 src.png -o a.heic", "heif-convert a.heic a.png", 0},
      {"heif-enc", "heif-convert", "heif-enc -A -q 80 src.png -o a.avif", "heif-convert a.avif a.png", 0},
  };
  for (const auto& c : cases) {
    // Only this row is passed over; the remaining rows still run with whatever tools are there.
    if (!test::haveProgram(c.encoder) || !test::haveProgram(c.decoder)) {
      std::printf("skipped: %s or %s is not installed\n", c.encoder, c.decoder);
      continue;
    }
    // The commands name their files without a directory, so each has to run inside the test's own
    // one.
    const std::string cd = "cd '" + mDir.path().toStdString() + "' && ";
    ASSERT_TRUE(test::commandOutput(cd + c.encode)) << c.encode;
    ASSERT_TRUE(test::commandOutput(cd + c.decode)) << c.decode;
    // The file name is the last word of the command, "a.webp" in the first row. Any row added to
    // the table must therefore end with its output file.
    const std::string encoded = c.encode.substr(c.encode.find_last_of(' ') + 1);
    const std::string decoded = c.decode.substr(c.decode.find_last_of(' ') + 1);
    const DecodeResult ours = decodeFile(path(encoded));
    // The reference decoder's PNG comes in through our own reader, so both bitmaps hold
    // premultiplied samples in the same layout and can be compared byte for byte.
    const DecodeResult theirs = decodeFile(path(decoded));
    ASSERT_TRUE(ours.ok()) << c.encode << ": " << ours.error;
    ASSERT_TRUE(theirs.ok()) << c.decode << ": " << theirs.error;
    EXPECT_LE(maxDifference(*ours.bitmap, *theirs.bitmap), c.tolerance) << c.encode;
    // The alpha ramp survives every one of them (lossy ones code it lossily).
    EXPECT_LE(ours.bitmap->pixel(0, 5)[0], 3) << c.encode;
    EXPECT_GE(ours.bitmap->pixel(40, 5)[0], 252) << c.encode;
  }
}

// Our writers: lossless kinds give back the very pixels, lossy ones close to
// them, each with its alpha, profile and metadata.
TEST_F(NewKinds, WritersRoundTripPixelsProfileAndMetadata) {
  const std::vector<uint8_t> icc = bytesOf("/usr/share/color/icc/sRGB.icc").empty()
                                       ? std::vector<uint8_t>(200, 7)
                                       : bytesOf("/usr/share/color/icc/sRGB.icc");
  const auto source = ramp(true);
  const struct {
    FileKind kind;
    bool lossless;
    int tolerance;
  } cases[] = {
      {FileKind::Webp, true, 0}, {FileKind::Webp, false, 40}, {FileKind::Jxl, true, 0},
      {FileKind::Jxl, false, 24}, {FileKind::Avif, false, 40}, {FileKind::Avif, true, 2},
      {FileKind::Heif, false, 40},
  };
  for (const auto& c : cases) {
    // An HEVC encoder is not present in every libheif installation, so this row depends on what
    // the machine offers.
    if (c.kind == FileKind::Heif && !canEncodeHeic()) continue;
    EncodeRequest request;
    request.kind = c.kind;
    request.quality = 90;
    request.lossless = c.lossless;
    request.iccProfile = icc;
    // Orientation 1 means upright. A turning value would bring the 41 x 27 picture back as 27 x
    // 41, and maxDifference would answer 1000.
    request.metadata.exif = exifWithOrientation(1);
    request.metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    std::string error;
    // HEIF and AVIF share one writer, which has only request.kind to tell them apart.
    const std::vector<uint8_t> bytes = c.kind == FileKind::Webp ? encodeWebp(*source, request, &error)
                                       : c.kind == FileKind::Jxl ? encodeJxl(*source, request, &error)
                                                                 : encodeHeif(*source, request, &error);
    const std::string what = std::string(kindName(c.kind)) + (c.lossless ? " lossless" : " lossy");
    ASSERT_FALSE(bytes.empty()) << what << ": " << error;
    const DecodeResult back = decodeBytes(bytes);
    ASSERT_TRUE(back.ok()) << what << ": " << back.error;
    EXPECT_EQ(back.kind, c.kind) << what;
    EXPECT_LE(maxDifference(*source, *back.bitmap), c.tolerance) << what;
    // The ends of the alpha ramp get tighter limits of their own, since a tolerance of 40 above
    // would let a clear column turn visibly grey or an opaque one see-through.
    EXPECT_LE(back.bitmap->pixel(0, 3)[0], c.lossless ? 0 : 4) << what << ": the transparent column";
    EXPECT_GE(back.bitmap->pixel(40, 3)[0], c.lossless ? 255 : 251) << what << ": the opaque column";
    // Lossy JPEG XL codes a profile it can describe in its own terms and
    // gives back an equivalent one; every other case keeps the very bytes.
    if (c.kind == FileKind::Jxl && !c.lossless) EXPECT_FALSE(back.iccProfile.empty()) << what;
    else EXPECT_EQ(back.iccProfile, icc) << what;
    EXPECT_EQ(back.metadata.exif, request.metadata.exif) << what;
    EXPECT_EQ(back.metadata.xmp, request.metadata.xmp) << what;
  }
}

TEST_F(NewKinds, AnUntaggedOpaquePictureStaysUntagged) {
  const auto source = ramp(false);
  for (FileKind kind : {FileKind::Webp, FileKind::Jxl, FileKind::Avif}) {
    EncodeRequest request;
    request.kind = kind;
    request.lossless = true;
    const std::vector<uint8_t> bytes = kind == FileKind::Webp  ? encodeWebp(*source, request)
                                       : kind == FileKind::Jxl ? encodeJxl(*source, request)
                                                               : encodeHeif(*source, request);
    const DecodeResult back = decodeBytes(bytes);
    ASSERT_TRUE(back.ok()) << kindName(kind) << ": " << back.error;
    // The request carried no profile and no metadata, so anything found here would have been added
    // by the writer or the decoder.
    EXPECT_TRUE(back.iccProfile.empty()) << kindName(kind);
    EXPECT_TRUE(back.metadata.empty()) << kindName(kind);
    EXPECT_EQ(back.bitmap->pixel(7, 7)[0], 255) << kindName(kind);
  }
}

// A picture 3 wide and 2 high with distinct corners, to tell every turn apart.
std::unique_ptr<Bitmap> corners() {
  auto b = Bitmap::create(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = b->pixel(x, y);
      // Red gives the column (0, 100, 200) and green the row (0, 200), so all six pixels differ.
      // Alpha is 255, which makes premultiplied and plain colour the same; the JPEG XL and AVIF
      // blocks below rely on that when they pass bytes 1 to 3 on as plain RGB.
      p[0] = 255, p[1] = uint8_t(x * 100), p[2] = uint8_t(y * 200), p[3] = 50;
    }
  return b;
}

// Where stored pixel (x, y) of a W x H picture lands for EXIF orientation 6:
// turned a quarter clockwise, it is (H-1-y, x).
void expectTurnedClockwise(const Bitmap& stored, const Bitmap& upright, int tolerance, const std::string& what) {
  // The sizes are asserted first because the loop indexes the upright picture by the stored one's
  // sides. For the 3 x 2 picture, stored (0, 0) must land at (1, 0) and stored (2, 1) at (0, 2).
  ASSERT_EQ(upright.width(), stored.height()) << what;
  ASSERT_EQ(upright.height(), stored.width()) << what;
  for (int y = 0; y < stored.height(); ++y)
    for (int x = 0; x < stored.width(); ++x)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(upright.pixel(stored.height() - 1 - y, x)[c], stored.pixel(x, y)[c], tolerance) << what;
}

TEST_F(NewKinds, EachKindOpensUpright) {
  const auto stored = corners();
  // WebP: the EXIF Orientation.
  {
    EncodeRequest request;
    request.kind = FileKind::Webp;
    request.lossless = true;
    request.metadata.exif = exifWithOrientation(6);
    const std::vector<uint8_t> bytes = encodeWebp(*stored, request);
    save(path("turned.webp"), bytes);
    const DecodeResult r = decodeBytes(bytes);
    ASSERT_TRUE(r.ok()) << r.error;
    expectTurnedClockwise(*stored, *r.bitmap, 0, "WebP");
    // Reading only the dimensions must agree with the full decode: the sides are stored as 3 x 2
    // but have to be reported turned, as 2 x 3.
    int w = 0, h = 0;
    ASSERT_TRUE(readDimensions(path("turned.webp"), &w, &h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
  }
  // JPEG XL: the codestream's orientation, written with libjxl itself.
  {
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    // These are the sides before the turn. The samples are also handed over in stored order, and
    // the orientation is merely recorded beside them.
    info.xsize = 3, info.ysize = 2, info.bits_per_sample = 8, info.num_color_channels = 3;
    // Lossless coding in libjxl needs the original colour space kept; otherwise the samples are
    // converted to XYB and the exact comparison below could not hold.
    info.uses_original_profile = JXL_TRUE;
    info.orientation = JXL_ORIENT_ROTATE_90_CW;
    ASSERT_EQ(JxlEncoderSetBasicInfo(enc, &info), JXL_ENC_SUCCESS);
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderSetColorEncoding(enc, &srgb);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) rgb.insert(rgb.end(), {stored->pixel(x, y)[1], stored->pixel(x, y)[2], stored->pixel(x, y)[3]});
    // The last field, an alignment of 0, means rows are packed without padding, matching the 18
    // bytes collected in rgb.
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    ASSERT_EQ(JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()), JXL_ENC_SUCCESS);
    // The encoder has to know that no further frame is coming before it can finish the stream.
    JxlEncoderCloseInput(enc);
    std::vector<uint8_t> out(4096);
    uint8_t* next = out.data();
    size_t left = out.size();
    // Success in a single call means the whole file fitted in the 4096 bytes. A bigger picture
    // would give "need more output" instead, and would call for a loop that grows the buffer. The
    // call moves next forward, and the resize below uses it to trim the unused end.
    ASSERT_EQ(JxlEncoderProcessOutput(enc, &next, &left), JXL_ENC_SUCCESS);
    out.resize(size_t(next - out.data()));
    JxlEncoderDestroy(enc);
    save(path("turned.jxl"), out);
    const DecodeResult r = decodeBytes(out);
    ASSERT_TRUE(r.ok()) << r.error;
    expectTurnedClockwise(*stored, *r.bitmap, 0, "JPEG XL");
    int w = 0, h = 0;
    ASSERT_TRUE(readDimensions(path("turned.jxl"), &w, &h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
  }
  // AVIF: the irot property (libheif writes it for the orientation asked).
  {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_AV1, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossless(encoder, 1);
    heif_image* image = nullptr;
    heif_image_create(3, 2, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, 3, 2, 8);
    // libheif may pad its rows, so they are addressed by the stride it returns and not by 3 *
    // width.
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) plane[y * stride + 3 * x + c] = stored->pixel(x, y)[1 + c];
    // With subsampled chroma neighbouring pixels would share colour samples, and in a picture this
    // small the distinct pixels would run together.
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
    heif_encoding_options* options = heif_encoding_options_alloc();
    heif_color_profile_nclx* rgb = heif_nclx_color_profile_alloc();
    // The identity matrix stores green, blue and red as they are, which avoids the rounding of a
    // conversion to YCbCr. Together with 4:4:4 and full range it keeps the result within the small
    // tolerance below.
    rgb->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    rgb->full_range_flag = 1;
    // The options hold only a pointer to the profile, so it must stay alive until the encode call
    // has returned; both are freed after that.
    options->output_nclx_profile = rgb;
    options->image_orientation = heif_orientation_rotate_90_cw;
    options->macOS_compatibility_workaround = 0;
    ASSERT_EQ(heif_context_encode_image(ctx, image, encoder, options, nullptr).code, heif_error_Ok);
    ASSERT_EQ(heif_context_write_to_file(ctx, path("turned.avif").c_str()).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(rgb);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    const DecodeResult r = decodeFile(path("turned.avif"));
    ASSERT_TRUE(r.ok()) << r.error;
    expectTurnedClockwise(*stored, *r.bitmap, 3, "AVIF");
    int w = 0, h = 0;
    ASSERT_TRUE(readDimensions(path("turned.avif"), &w, &h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
  }
}

// 10-bit AVIF and 16-bit JPEG XL samples come to 8 bits rounded, not cut.
TEST_F(NewKinds, DeepSamplesAreRoundedToEightBits) {
  // 10-bit HEIC (libaom here cannot code 10-bit AVIF): each sample as libheif
  // decodes it, brought to 8 bits by rounding, must be what we show.
  if (canEncodeHeic()) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(64, 8, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &image);
    heif_image_add_plane(image, heif_channel_interleaved, 64, 8, 10);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // The largest value is 63 * 16 + 2 * 3 + 7 = 1021, which still fits in 10 bits. Widening the
    // ramp would overflow the range.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 64; ++x)
        for (int c = 0; c < 3; ++c) reinterpret_cast<uint16_t*>(plane + y * stride)[3 * x + c] = uint16_t(x * 16 + c * 3 + y);
    ASSERT_EQ(heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code, heif_error_Ok);
    ASSERT_EQ(heif_context_write_to_file(ctx, path("deep.heic").c_str()).code, heif_error_Ok);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);

    // HEVC coding here is lossy, so the values written above cannot serve as the expected ones.
    // The file is read back through libheif, and its 10-bit samples become the reference.
    heif_context* reading = heif_context_alloc();
    ASSERT_EQ(heif_context_read_from_file(reading, path("deep.heic").c_str(), nullptr).code, heif_error_Ok);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(reading, &handle);
    heif_image* decoded = nullptr;
    ASSERT_EQ(heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, nullptr).code,
              heif_error_Ok);
    // This overwrites the stride of the image that was encoded, since the decoded one may be laid
    // out differently.
    const uint8_t* samples = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const DecodeResult r = decodeFile(path("deep.heic"));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.bitsPerChannel, 10);
    int roundedAwayFromTruncation = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 64; ++x)
        for (int c = 0; c < 3; ++c) {
          const uint32_t v = reinterpret_cast<const uint16_t*>(samples + y * stride)[3 * x + c];
          // Adding 511, half of 1023 rounded down, before dividing rounds to nearest. A sample of
          // 3 gives (765 + 511) / 1023 = 1, where the shift by two gives 0; a sample of 2 gives 0
          // both ways.
          const int rounded = int((v * 255 + 511) / 1023);
          ASSERT_EQ(r.bitmap->pixel(x, y)[1 + c], rounded) << "sample " << v << " at " << x << "," << y;
          roundedAwayFromTruncation += rounded != int(v >> 2);
        }
    // If rounding and cutting agreed on every sample, the comparisons above would pass for either
    // method and prove nothing.
    EXPECT_GT(roundedAwayFromTruncation, 0) << "the ramp never tells rounding from cutting";
    heif_image_release(decoded);
    heif_image_handle_release(handle);
    heif_context_free(reading);
  }
  const uint8_t want8[] = {0, 0, 1, 128, 254, 255};
  {
    // The values sit on either side of the rounding limits. Taking just the high byte would turn
    // 129 into 0 instead of 1, and 65406 into 255 instead of 254, so those two expose cutting.
    const uint16_t deep16[] = {0, 128, 129, 32896, 65406, 65535};  // round(v/257): 0 0 1 128 254 255
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = 6, info.ysize = 1, info.bits_per_sample = 16, info.num_color_channels = 3;
    info.uses_original_profile = JXL_TRUE;
    ASSERT_EQ(JxlEncoderSetBasicInfo(enc, &info), JXL_ENC_SUCCESS);
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderSetColorEncoding(enc, &srgb);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    std::vector<uint16_t> rgb;
    // Each value fills all three channels, so the check at the end needs to look at only one of
    // them.
    for (uint16_t v : deep16) rgb.insert(rgb.end(), {v, v, v});
    const JxlPixelFormat format{3, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
    // The size is wanted in bytes, hence twice the number of 16-bit samples: 18 samples make 36
    // bytes.
    ASSERT_EQ(JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size() * 2), JXL_ENC_SUCCESS);
    JxlEncoderCloseInput(enc);
    std::vector<uint8_t> out(4096);
    uint8_t* next = out.data();
    size_t left = out.size();
    ASSERT_EQ(JxlEncoderProcessOutput(enc, &next, &left), JXL_ENC_SUCCESS);
    out.resize(size_t(next - out.data()));
    JxlEncoderDestroy(enc);
    const DecodeResult r = decodeBytes(out);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.bitsPerChannel, 16);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(r.bitmap->pixel(x, 0)[2], want8[x]) << "16-bit sample " << deep16[x];
  }
}

TEST_F(NewKinds, AnAnimatedWebpOpensItsFirstFrameAndSaysSo) {
  WebPAnimEncoderOptions options;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* anim = WebPAnimEncoderNew(8, 6, &options);
  ASSERT_NE(anim, nullptr);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  for (int frame = 0; frame < 3; ++frame) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    // use_argb and the sides must be set before WebPPictureAlloc, which reads them to decide which
    // buffer to allocate and how large.
    picture.use_argb = 1, picture.width = 8, picture.height = 6;
    ASSERT_TRUE(WebPPictureAlloc(&picture));
    for (int i = 0; i < 48; ++i) picture.argb[i] = frame == 0 ? 0xffff0000u : 0xff0000ffu;  // red, then blue
    ASSERT_TRUE(WebPAnimEncoderAdd(anim, &picture, frame * 100, &config));
    WebPPictureFree(&picture);
  }
  // A null picture ends the animation. Its timestamp of 300 ms fixes how long the last frame,
  // begun at 200 ms, stays on show.
  WebPAnimEncoderAdd(anim, nullptr, 300, nullptr);
  WebPData data;
  WebPDataInit(&data);
  ASSERT_TRUE(WebPAnimEncoderAssemble(anim, &data));
  // The bytes are copied out because WebPDataClear frees the assembled file.
  const std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(anim);
  const DecodeResult r = decodeBytes(bytes);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.bitmap->width(), 8);
  // In the bitmap's order of alpha, red, green, blue this is opaque red, the colour given to frame
  // 0 alone; a later frame would show blue.
  const uint8_t red[4] = {255, 255, 0, 0};
  EXPECT_EQ(std::memcmp(r.bitmap->pixel(4, 3), red, 4), 0);
  EXPECT_NE(r.notice.find("first frame"), std::string::npos) << r.notice;
}

// Every kind cut short or with its data spoilt is refused with a reason that
// says the file is damaged; none crashes or hangs.
TEST_F(NewKinds, DamagedFilesAreRefused) {
  const auto source = ramp(true, 64, 48);
  for (FileKind kind : {FileKind::Webp, FileKind::Jxl, FileKind::Avif}) {
    EncodeRequest request;
    request.kind = kind;
    request.quality = 80;
    const std::vector<uint8_t> whole = kind == FileKind::Webp  ? encodeWebp(*source, request)
                                       : kind == FileKind::Jxl ? encodeJxl(*source, request)
                                                               : encodeHeif(*source, request);
    ASSERT_FALSE(whole.empty());
    // The cuts fall in the middle, just before the end, and within the first bytes. The encoded
    // file must be longer than 40 bytes, or the last cut would reach past its end.
    for (size_t keep : {whole.size() / 2, whole.size() - 8, size_t(40)}) {
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(keep));
      const DecodeResult r = decodeBytes(cut, {true});
      EXPECT_FALSE(r.ok()) << kindName(kind) << " cut to " << keep;
      EXPECT_NE(r.error.find("damaged"), std::string::npos) << kindName(kind) << " cut to " << keep << ": " << r.error;
      // rfind with position 0 can match only at the start, so this checks that the message opens
      // with the kind's name, even when just 40 bytes are left to recognise it by.
      EXPECT_EQ(r.error.rfind(kindName(kind), 0), 0u) << r.error;
    }
  }
}

// Headers that claim 100000 x 100000 pixels are refused before the picture
// is allocated (which would need 40 GB).
TEST_F(NewKinds, OversizedHeadersAreRefused) {
  // WebP: an animation's canvas, 24 bits a side (libwebp itself refuses
  // more than 2^32 pixels, so this one is 100000 x 40000).
  {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x02, 0, 0, 0};
    // The VP8X chunk stores each side less one in three little-endian bytes: 99999 is 0x01869f,
    // written 9f 86 01. The 0x02 in the flags above marks the file as an animation.
    for (uint32_t side : {100000u - 1, 40000u - 1}) b.insert(b.end(), {uint8_t(side), uint8_t(side >> 8), uint8_t(side >> 16)});
    b.resize(b.size() + 16, 0);
    const DecodeResult r = decodeBytes(b);
    EXPECT_FALSE(r.ok());
    // Finding the number in the message shows that the file was refused for its size and not for
    // its missing image data.
    EXPECT_NE(r.error.find("100000"), std::string::npos) << r.error;
  }
  // JPEG XL: a bare codestream whose size header says 100000 x 100000.
  {
    std::vector<uint8_t> b = {0xff, 0x0a};
    uint64_t bits = 0;
    int n = 0;
    // JPEG XL packs its header fields from the lowest bit up, so each value goes in above the n
    // bits already there. The five fields take 25 bits, well inside the 64 available, and the
    // first byte comes out as 0xfc.
    auto put = [&](uint64_t value, int count) {
      bits |= value << n;
      n += count;
    };
    put(0, 1);           // not a small multiple of 8
    put(2, 2);           // height - 1 in 18 bits
    put(100000 - 1, 18);
    put(1, 3);           // width by the ratio 1:1
    put(1, 1);           // default image metadata
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(bits >> (8 * i)));
    b.resize(b.size() + 32, 0);
    const DecodeResult r = decodeBytes(b);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("100000"), std::string::npos) << r.error;
  }
  // AVIF: the image's spatial extent property patched.
  {
    EncodeRequest request;
    request.kind = FileKind::Avif;
    std::vector<uint8_t> b = encodeHeif(*ramp(false, 16, 16), request);
    const std::string s(b.begin(), b.end());
    const size_t ispe = s.find("ispe");
    ASSERT_NE(ispe, std::string::npos);
    // Counted from the type name, 4 bytes of name and 4 of version and flags come first, so the
    // width is at +8 and the height at +12. Both are 32-bit big-endian, and 100000 is 0x000186a0.
    for (size_t at : {ispe + 8, ispe + 12}) {
      b[at] = 0, b[at + 1] = 0x01, b[at + 2] = 0x86, b[at + 3] = 0xa0;  // 100000
    }
    const DecodeResult r = decodeBytes(b);
    EXPECT_FALSE(r.ok());
    // Here a reason is required but no wording, unlike the two cases above that look for the
    // number.
    EXPECT_FALSE(r.error.empty());
  }
}

TEST_F(NewKinds, DimensionsComeFromTheHeader) {
  const auto source = ramp(false, 41, 27);
  for (FileKind kind : {FileKind::Webp, FileKind::Jxl, FileKind::Avif}) {
    EncodeRequest request;
    request.kind = kind;
    // Orientation 1 leaves the sides unswapped, while the block still makes each header carry
    // metadata beside the picture.
    request.metadata.exif = exifWithOrientation(1);
    const std::vector<uint8_t> bytes = kind == FileKind::Webp  ? encodeWebp(*source, request)
                                       : kind == FileKind::Jxl ? encodeJxl(*source, request)
                                                               : encodeHeif(*source, request);
    const std::string file = path(std::string("d.") + describeKind(kind)->extensions.front());
    save(file, bytes);
    int w = 0, h = 0;
    ASSERT_TRUE(readDimensions(file, &w, &h)) << file;
    // Both sides are odd, so a size rounded up to a codec's block or chroma grid would show here.
    EXPECT_EQ(w, 41) << file;
    EXPECT_EQ(h, 27) << file;
  }
}

}  // namespace
}  // namespace vt::codecs
