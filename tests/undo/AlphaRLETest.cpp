// The alpha run-length format: the byte-exact examples, the reader's rules for
// short, long and cut-off streams, the two cursors, and random round trips.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <random>
#include <vector>

#include "undo/AlphaRLE.h"

namespace vt {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kPadding = 0x5A;  // a value no example uses, so reading padding shows

// A buffer whose alpha samples are `alpha` (row by row), colour bytes a
// pattern of their own and the row padding filled with kPadding.
std::unique_ptr<Bitmap> makeBuffer(int width, int height, const Bytes& alpha) {
  // alpha must hold at least width * height samples, as it is indexed without a check: in a 3 x 2
  // buffer the sample at x 1, y 1 is alpha[1 * 3 + 1], the fifth.
  auto bitmap = Bitmap::create(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap->row(y);
    std::fill(row + 4 * width, row + bitmap->rowBytes(), kPadding);
    for (int x = 0; x < width; ++x) {
      row[4 * x] = alpha[size_t(y) * width + x];
      // The colour bytes depend on x and y alone, so two buffers of the same size agree in
      // everything but alpha. The tests rely on this when they compare a decoded target with bytes
      // taken from the source.
      row[4 * x + 1] = uint8_t(x * 7 + y);
      row[4 * x + 2] = uint8_t(x + y * 13);
      row[4 * x + 3] = uint8_t(x ^ y);
    }
  }
  return bitmap;
}

// Gathers the samples row by row without padding, the order makeBuffer takes them in, so the
// result compares directly with its input.
Bytes alphaOf(const Bitmap& bitmap) {
  Bytes alpha;
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) alpha.push_back(bitmap.pixel(x, y)[0]);
  return alpha;
}

// Everything but the alpha samples: colour bytes and padding.
Bytes nonAlphaBytesOf(const Bitmap& bitmap) {
  Bytes rest;
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* row = bitmap.row(y);
    // Past 4 * width every byte is padding and is kept; before that, each fourth byte starting at
    // 0 is alpha and is skipped. At width 3 that leaves out bytes 0, 4 and 8 of each row.
    for (int i = 0; i < bitmap.rowBytes(); ++i)
      if (i >= 4 * bitmap.width() || i % 4 != 0) rest.push_back(row[i]);
  }
  return rest;
}

// Parentheses choose the constructor for count copies of value; braces would mean a list of two
// elements.
Bytes repeat(uint8_t value, size_t count) { return Bytes(count, value); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One plane and its exact encoding: samples holds width * height alpha values row by row, file the
// stream they must turn into and come back from.
struct Example {
  const char* name;
  int width, height;
  Bytes samples;
  Bytes file;
};

// In the format, two equal bytes are followed by a count of further copies, 0 to 255, so one run
// covers 2 to 257 samples; a byte unlike its successor stands alone. Runs go on across row ends,
// as the 2 x 129 case shows: 257 samples in one run, then a single literal.
std::vector<Example> examples() {
  // 10000 opaque samples make 38 full runs of 257, which is 9766. The 234 left over are a pair
  // plus 232 copies, and 232 is 0xE8.
  Bytes opaqueFile;
  for (int i = 0; i < 38; ++i) opaqueFile.insert(opaqueFile.end(), {0xFF, 0xFF, 0xFF});
  opaqueFile.insert(opaqueFile.end(), {0xFF, 0xFF, 0xE8});
  return {
      {"mixed runs", 4, 2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x07}, {0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x07}},
      {"four transparent", 2, 2, {0, 0, 0, 0}, {0x00, 0x00, 0x02}},
      {"two transparent", 2, 1, {0, 0}, {0x00, 0x00, 0x00}},
      {"pair inside", 1, 4, {0x01, 0x02, 0x02, 0x01}, {0x01, 0x02, 0x02, 0x00, 0x01}},
      {"257 equal", 257, 1, repeat(0x41, 257), {0x41, 0x41, 0xFF}},
      {"258 equal", 2, 129, repeat(0x41, 258), {0x41, 0x41, 0xFF, 0x41}},
      {"259 equal", 7, 37, repeat(0x41, 259), {0x41, 0x41, 0xFF, 0x41, 0x41, 0x00}},
      {"opaque 100 x 100", 100, 100, repeat(0xFF, 10000), opaqueFile},
      {"pair, count, new pair", 5, 1, {0x00, 0x00, 0x00, 0x09, 0x09}, {0x00, 0x00, 0x01, 0x09, 0x09, 0x00}},
      {"count cut at 255 then pairs again", 1, 260, repeat(0x10, 260), {0x10, 0x10, 0xFF, 0x10, 0x10, 0x01}},
      {"single sample", 1, 1, {0x80}, {0x80}},
  };
}

TEST(AlphaRLE, ExamplesEncodeAndDecodeByteForByte) {
  for (const Example& e : examples()) {
    SCOPED_TRACE(e.name);
    auto source = makeBuffer(e.width, e.height, e.samples);
    const Bytes before = nonAlphaBytesOf(*source);
    EXPECT_EQ(encodeAlphaRLE(source->view()), e.file);
    EXPECT_EQ(nonAlphaBytesOf(*source), before);

    // The target starts at 0x33, a value in none of the examples, so a sample the decoder fails to
    // store shows up.
    auto target = makeBuffer(e.width, e.height, Bytes(e.samples.size(), 0x33));
    const AlphaRLEStats stats = decodeAlphaRLE(e.file.data(), e.file.size(), target->view());
    EXPECT_EQ(alphaOf(*target), e.samples);
    EXPECT_EQ(nonAlphaBytesOf(*target), before) << "colour or padding touched";
    EXPECT_EQ(stats.samples, e.samples.size());
    EXPECT_FALSE(stats.countMissing);
  }
}

TEST(AlphaRLE, EmptyImageGivesEmptyFileAndEmptyFileChangesNothing) {
  auto bitmap = makeBuffer(3, 2, {1, 2, 3, 4, 5, 6});
  BitmapView noRows = bitmap->view();
  noRows.height = 0;
  BitmapView noColumns = bitmap->view();
  noColumns.width = 0;
  EXPECT_TRUE(encodeAlphaRLE(noRows).empty());
  EXPECT_TRUE(encodeAlphaRLE(noColumns).empty());

  // This stream stands for 11 samples, the pair plus 9 copies. The view without columns shares the
  // bitmap's pixels, so a stray store would show in the final comparison.
  const Bytes file = {0x09, 0x09, 0x09};
  decodeAlphaRLE(file.data(), file.size(), noColumns);
  decodeAlphaRLE(nullptr, 0, bitmap->view());
  EXPECT_EQ(alphaOf(*bitmap), Bytes({1, 2, 3, 4, 5, 6}));
}

TEST(AlphaRLE, ReaderRulesForShortLongAndCutOffStreams) {
  struct Case {
    const char* name;
    Bytes file;
    Bytes alphaAfter;  // of a 3 x 2 buffer that held 0xEE everywhere
    // Counts what the stream stands for, not what was stored: 07 07 10 gives 2 + 16 = 18 samples
    // though the buffer takes only 6.
    uint64_t samples;
    bool countMissing;
  };
  // After a count, pairing starts afresh: in 00 00 00 00 the third byte is the count 0 and the
  // fourth a lone literal, 3 samples in all. A stream ending right after a pair is read as if 255
  // followed, giving 2 + 255 = 257, or 258 with one literal before it.
  const Case cases[] = {
      {"fewer samples keep the rest", {0x01, 0x02}, {0x01, 0x02, 0xEE, 0xEE, 0xEE, 0xEE}, 2, false},
      {"no pairing across a count", {0x00, 0x00, 0x00, 0x00}, {0, 0, 0, 0xEE, 0xEE, 0xEE}, 3, false},
      {"surplus dropped", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, {1, 2, 3, 4, 5, 6}, 8, false},
      {"surplus of a count dropped", {0x07, 0x07, 0x10}, repeat(0x07, 6), 18, false},
      {"missing count is 255", {0x03, 0x03}, repeat(0x03, 6), 257, true},
      {"missing count after literals", {0x01, 0x05, 0x05}, {0x01, 0x05, 0x05, 0x05, 0x05, 0x05}, 258, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bitmap = makeBuffer(3, 2, repeat(0xEE, 6));
    const Bytes before = nonAlphaBytesOf(*bitmap);
    const AlphaRLEStats stats = decodeAlphaRLE(c.file.data(), c.file.size(), bitmap->view());
    EXPECT_EQ(alphaOf(*bitmap), c.alphaAfter);
    EXPECT_EQ(nonAlphaBytesOf(*bitmap), before);
    EXPECT_EQ(stats.samples, c.samples);
    EXPECT_EQ(stats.countMissing, c.countMissing);
  }
  // A missing count stores only as far as the buffer reaches, and no further
  // than 255 copies when it is larger.
  auto large = makeBuffer(300, 1, repeat(0xEE, 300));
  // The pair and 255 copies fill 257 of the 300 samples, so the last 43 must still hold 0xEE.
  const Bytes cut = {0x03, 0x03};
  decodeAlphaRLE(cut.data(), cut.size(), large->view());
  EXPECT_EQ(alphaOf(*large), concat({repeat(0x03, 257), repeat(0xEE, 43)}));
}

TEST(AlphaRLE, CursorsWalkPixelsInMemoryOrderAndStopAtTheEnd) {
  auto bitmap = makeBuffer(2, 2, {10, 20, 30, 40});
  AlphaReadCursor reader(bitmap->view());
  // A call with true only rewinds and answers -1; the first sample comes from the next call with
  // false.
  EXPECT_EQ(reader.getc(true), -1);
  for (int expected : {10, 20, 30, 40}) EXPECT_EQ(reader.getc(false), expected);
  EXPECT_EQ(reader.getc(false), -1);
  EXPECT_EQ(reader.getc(false), -1) << "stays exhausted";
  EXPECT_EQ(reader.getc(true), -1);
  EXPECT_EQ(reader.getc(false), 10) << "a reset starts over";

  const Bytes before = nonAlphaBytesOf(*bitmap);
  AlphaWriteCursor writer(bitmap->view());
  // The reset takes up no sample: the value put after it lands in the first pixel.
  writer.putc(AlphaWriteCursor::kReset);
  for (int v : {0x101, 2, 3, 4, 99, 98}) writer.putc(v);  // low byte stored, surplus dropped
  EXPECT_EQ(alphaOf(*bitmap), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(nonAlphaBytesOf(*bitmap), before);
}

// Runs of random lengths and values, with equal neighbouring runs, so that
// counts, cut runs, pairs and single literals all occur.
Bytes randomAlpha(std::mt19937& rng, size_t count) {
  std::uniform_int_distribution<int> length(1, 600), value(0, 3), anyByte(0, 255);
  Bytes alpha;
  while (alpha.size() < count) {
    // Kinds 0 and 1 give long runs of 0 and 255, kind 2 a long run of a random byte, kind 3 a
    // short run of one.
    const int kind = value(rng);
    const uint8_t v = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(anyByte(rng));
    // Kind 3 gives 1 to 3 samples, the others up to 600, well past the 257 one run can hold. The
    // minimum trims the last run so that alpha ends at exactly count samples: with 100 left, a
    // length of 600 becomes 100.
    const size_t n = std::min<size_t>(kind == 3 ? 1 + length(rng) % 3 : length(rng), count - alpha.size());
    alpha.insert(alpha.end(), n, v);
  }
  return alpha;
}

TEST(AlphaRLE, RandomPlanesRoundTripExactly) {
  // The fixed seed repeats the same planes on each run of a given build, so a failure can be
  // reproduced. The generator carries on between rounds, so each round draws new data.
  std::mt19937 rng(12345);
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 700}, {16, 16}, {17, 33}, {300, 7}, {641, 129}};
  for (auto [w, h] : sizes) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << " round " << round);
      const Bytes alpha = randomAlpha(rng, size_t(w) * h);
      auto source = makeBuffer(w, h, alpha);
      const Bytes file = encodeAlphaRLE(source->view());
      auto target = makeBuffer(w, h, Bytes(alpha.size(), 0x77));
      const AlphaRLEStats stats = decodeAlphaRLE(file.data(), file.size(), target->view());
      // A mismatch ends the test here, while the checks after it only record a failure and go on.
      ASSERT_EQ(alphaOf(*target), alpha);
      EXPECT_EQ(stats.samples, alpha.size());
      EXPECT_FALSE(stats.countMissing);
    }
  }
}

TEST(AlphaRLE, FilesRoundTripAndUnopenableFilesChangeNothing) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("plane.rle").toStdString();
  std::mt19937 rng(7);
  const Bytes alpha = randomAlpha(rng, 90 * 70);
  auto source = makeBuffer(90, 70, alpha);
  ASSERT_TRUE(writeAlphaRLEToFile(source->view(), path));

  // Cleared to 0 so that the samples compared below can only match by coming from the file.
  auto target = makeBuffer(90, 70, Bytes(alpha.size(), 0));
  AlphaRLEStats stats;
  ASSERT_TRUE(readAlphaRLEFile(path, target->view(), &stats));
  EXPECT_EQ(alphaOf(*target), alpha);
  EXPECT_EQ(stats.samples, alpha.size());

  // The parent folder does not exist, so neither writing nor reading can open the path.
  const std::string nowhere = dir.filePath("no such folder/plane.rle").toStdString();
  std::string error;
  EXPECT_FALSE(writeAlphaRLEToFile(source->view(), nowhere, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(readAlphaRLEFile(nowhere, target->view(), &stats, &error));
  // The target still holds the plane from the successful read, which the failed read must leave
  // alone.
  EXPECT_EQ(alphaOf(*target), alpha);
}

}  // namespace
}  // namespace vt
