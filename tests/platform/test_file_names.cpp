// File names as the file system has them: bytes that are not UTF-8 survive
// the trip through a QString and back, and show as U+FFFD.
#include <gtest/gtest.h>

#include "platform/Paths.h"

namespace vt {
namespace {

TEST(FileNames, EveryByteComesBackAndValidUtf8DecodesAsUtf8) {
  const QByteArray names[] = {
      "plain.jpg",
      "caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg",  // valid: é and a 4-byte character
      "caf\xe9.jpg",                        // Latin-1
      "\xff\xfe",                           // never UTF-8
      "over\xc0\xaflong",                   // an overlong '/'
      "\xed\xa0\x80surrogate",              // a surrogate spelt in UTF-8
      "cut\xe2\x82",                        // a sequence cut short at the end
      "\xe2\x82 cut",                       // ... and in the middle
      "\xf4\x90\x80\x80 beyond",            // above U+10FFFF
      "\xc3\xa9\xe9\xc3\xa9",               // valid, invalid, valid
  };
  for (const QByteArray& bytes : names) {
    const QString name = paths::decodeName(bytes);
    EXPECT_EQ(paths::encodeName(name), bytes) << bytes.toHex().toStdString();
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
      EXPECT_EQ(name, QString::fromUtf8(bytes)) << bytes.toHex().toStdString();
    } else {
      EXPECT_TRUE(paths::displayName(name).contains(QChar(0xFFFD))) << bytes.toHex().toStdString();
      EXPECT_EQ(paths::encodeName(paths::displayName(name)), paths::displayName(name).toUtf8());
    }
  }
  EXPECT_EQ(paths::displayName(paths::decodeName("caf\xe9.jpg")), QString::fromUtf8("caf\xef\xbf\xbd.jpg"));
}

}  // namespace
}  // namespace vt
