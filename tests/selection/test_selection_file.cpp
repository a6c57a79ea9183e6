// The saved-selection file: outlines come back exactly, and anything that is
// not a whole, well-formed file of ours is refused without a crash.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "selection/SelectionFile.h"

namespace vt {
namespace {

// Checks that an outline survives encoding and decoding unchanged, and that bytes which are not a
// well-formed file are refused with a reason. twoSubpaths supplies the valid sample, with curves,
// lines and the even-odd rule, which the other tests cut short, patch or scramble. Further tests
// go through write and read in a temporary folder, and the last feeds damaged bytes to the fuzz
// entry.
Path twoSubpaths() {
  Path p = Path::oval({10, 20, 30.5, 40.25});  // curves
  p.moveTo({-3, 7});
  p.lineTo({100, 7});
  p.lineTo({100, 60.125});
  p.close();
  p.setWindingRule(WindingRule::EvenOdd);
  return p;
}

void expectSameOutline(const Path& a, const Path& b) {
  EXPECT_TRUE(a.sameElements(b));
  // Compared as well because the same elements can enclose different pixels under another rule.
  EXPECT_EQ(a.windingRule(), b.windingRule());
}

TEST(SelectionFile, OutlinesRoundTripWithTheirWindingRule) {
  Path empty;
  Path rect = Path::rect({0.5, 1.5, 20, 10});
  rect.setWindingRule(WindingRule::NonZero);
  for (const Path& outline : {empty, rect, twoSubpaths()}) {
    QString error;
    const auto back = selectionfile::decode(selectionfile::encode(outline), &error);
    ASSERT_TRUE(back) << error.toStdString();
    expectSameOutline(*back, outline);
  }
  // The layout is the documented one: magic, version 1, rule, count.
  const QByteArray bytes = selectionfile::encode(twoSubpaths());
  EXPECT_EQ(bytes.left(4), QByteArray("VTSL"));
  // The length is given because the bytes contain a zero, at which a plain C string would end.
  EXPECT_EQ(bytes.mid(4, 3), QByteArray("\x01\x00\x01", 3));
}

// Patches one byte at offset of a valid file.
QByteArray patched(QByteArray bytes, int offset, char value) {
  // The array is passed by value, so the caller's valid sample stays intact for the next case.
  bytes[offset] = value;
  return bytes;
}

QByteArray withPoint(double x) {
  Path p;
  p.moveTo({x, 0});
  return selectionfile::encode(p);
}

TEST(SelectionFile, DamagedOrForeignBytesAreRefusedWithAReason) {
  const QByteArray good = selectionfile::encode(twoSubpaths());
  // The offsets follow the layout: version at 4, rule at 6, count at 7 to 10, first element's kind
  // at 11. The count's highest byte is at 10, so 0x7f there claims over two thousand million
  // elements.
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"a PNG", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"another version", patched(good, 4, 2)},
      {"winding rule 2", patched(good, 6, 2)},
      {"count larger than the file", patched(good, 10, char(0x7f))},
      {"unknown element kind", patched(good, 11, 4)},
      {"starts with a line", patched(good, 11, 1)},
      {"a byte after the end", good + QByteArray(1, '\0')},
      {"not a number", withPoint(std::numeric_limits<double>::quiet_NaN())},
      {"infinite", withPoint(std::numeric_limits<double>::infinity())},
      {"beyond any image", withPoint(2e7)},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a reason left by an earlier one cannot hide a refusal that gives
    // none.
    QString error;
    EXPECT_FALSE(selectionfile::decode(c.bytes, &error)) << c.what;
    EXPECT_FALSE(error.isEmpty()) << c.what;
  }
  // Cut short anywhere, the file is refused.
  for (qsizetype n = 0; n < good.size(); ++n) EXPECT_FALSE(selectionfile::decode(good.left(n))) << "cut at " << n;
}

TEST(SelectionFile, AWriteReplacesTheFileWholeAndAMissingFileIsAnError) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Heart");
  ASSERT_TRUE(selectionfile::write(twoSubpaths(), path));
  // This outline encodes shorter than the first, so writing over the old file without cutting it
  // would leave stale bytes at the end.
  const Path second = Path::rect({1, 2, 3, 4});
  ASSERT_TRUE(selectionfile::write(second, path));
  const auto back = selectionfile::read(path);
  ASSERT_TRUE(back);
  expectSameOutline(*back, second);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Heart"}) << "no temporary left";

  QString error;
  EXPECT_FALSE(selectionfile::read(dir.filePath("Nothing"), &error));
  EXPECT_FALSE(error.isEmpty());
  // write does not create missing folders; it fails and gives a reason.
  EXPECT_FALSE(selectionfile::write(second, dir.filePath("no/such/folder/x"), &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(SelectionFile, TheFuzzEntryTakesAnyBytes) {
  const QByteArray good = selectionfile::encode(twoSubpaths());
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    QByteArray bytes = good;
    for (int k = 0; k < 3; ++k) bytes[int(random() % bytes.size())] = char(random());
    // Every third round also cuts the file, possibly down to nothing.
    if (round % 3 == 0) bytes.truncate(int(random() % bytes.size()));
    // The entry returns 0 for refused bytes too, so beyond that value the test only asks that no
    // input crashes it.
    EXPECT_EQ(fuzzSelectionFile(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0);
  }
}

}  // namespace
}  // namespace vt
