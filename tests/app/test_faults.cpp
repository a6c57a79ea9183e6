// What a user meets when things go wrong around the editor: a folder that
// refuses the save, a disk that fills up half-way through one, the undo
// folder taken away, damaged or full while the editor runs, a picture declaring more
// pixels than any machine holds, and a folder of damaged pictures through
// `vantelo batch`. Each must end with a clear message, the user's image and
// files intact, and no crash.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include "canvas/CanvasFixture.h"
#include "platform/codecs/Codecs.h"
#include "selection/SelectionFile.h"

namespace vt {
namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }
bool isRoot() { return ::geteuid() == 0; }

std::unique_ptr<Bitmap> noise(int width, int height, uint32_t seed) {
  auto bitmap = Bitmap::create(width, height);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bitmap->pixel(x, y);
      const uint32_t v = random();
      p[0] = 255, p[1] = uint8_t(v), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v >> 16);
    }
  return bitmap;
}

std::vector<uint8_t> pixelsOf(const Bitmap& b) { return {b.data(), b.data() + b.byteCount()}; }

std::string bytesOf(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// A folder on a 64 KB tmpfs of its own, mounted for the test: the real disk
// full and the real read-only folder, for root, whom permissions never stop.
class SmallDisk {
 public:
  SmallDisk() : mPath(mParent.path() + "/disk") {
    QDir().mkpath(mPath);
    if (::mount("tmpfs", encoded(mPath).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0)
      mMounted = true;
    else
      mWhy = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mMounted) ::umount2(encoded(mPath).constData(), MNT_DETACH);
  }
  bool mounted() const { return mMounted; }
  const std::string& why() const { return mWhy; }
  const QString& path() const { return mPath; }
  bool makeReadOnly() {
    return ::mount("tmpfs", encoded(mPath).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   "size=64k") == 0;
  }

 private:
  QTemporaryDir mParent;  // removed after the unmount
  QString mPath;
  bool mMounted = false;
  std::string mWhy;
};

// Writes past `bytes` fail with EFBIG for as long as it lives: a disk that
// fills up, for a user who may not mount one.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &mOld);
    mOldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing us
    const rlimit limit{std::min(bytes, mOld.rlim_max), mOld.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &mOld);
    std::signal(SIGXFSZ, mOldHandler);
  }

 private:
  rlimit mOld{};
  void (*mOldHandler)(int) = SIG_DFL;
};

class FaultTest : public test::CanvasTest {
 protected:
  // Lets a snapshot writer finish and its report reach the canvas.
  void settle() {
    if (canvas->snapshotStore()) canvas->snapshotStore()->waitForWriter();
    QCoreApplication::processEvents();
  }
  QStringList filesIn(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  struct Save {
    QString name;
    std::function<bool(const QString& path)> save;
  };
  std::vector<Save> saves() {
    return {{"keep.tiff", [this](const QString& p) { return canvas->saveImageAsTIFF(p); }},
            {"new.jpg", [this](const QString& p) { return canvas->saveImageAsJPEG(p); }},
            {"new.png", [this](const QString& p) { return canvas->saveImageAsPNG(p); }}};
  }
  // Each save into folder fails with one alert that names the file and says
  // why; the existing keep.tiff and the image on screen are untouched and
  // nothing is left behind.
  void expectEverySaveRefused(const QString& folder, const std::string& keptBytes, const QString& cause) {
    const std::vector<uint8_t> before = pixelsOf(*canvas->bitmap());
    for (const Save& s : saves()) {
      SCOPED_TRACE(s.name.toStdString());
      ui.alerts.clear();
      EXPECT_FALSE(s.save(folder + "/" + s.name));
      ASSERT_EQ(ui.alerts.size(), 1u);
      EXPECT_TRUE(ui.alerts[0].title.contains(s.name)) << ui.alerts[0].title.toStdString();
      EXPECT_TRUE(ui.alerts[0].message.contains(cause)) << ui.alerts[0].message.toStdString();
      EXPECT_EQ(test::readFile((folder + "/keep.tiff").toStdString()), keptBytes);
      EXPECT_EQ(filesIn(folder), QStringList{"keep.tiff"});
    }
    EXPECT_EQ(pixelsOf(*canvas->bitmap()), before);
  }
};

TEST_F(FaultTest, SavingIntoAReadOnlyFolderAlertsAndLosesNothing) {
  canvas->replaceBitmap(noise(64, 48, 1));
  std::optional<SmallDisk> disk;
  QString folder = home.path() + "/locked";
  if (isRoot()) {
    disk.emplace();
    if (!disk->mounted()) GTEST_SKIP() << "root writes into any folder, and mounting a tmpfs failed: " << disk->why();
    folder = disk->path();
  }
  QDir().mkpath(folder);
  ASSERT_TRUE(test::writeFile((folder + "/keep.tiff").toStdString(), "precious"));
  if (disk)
    ASSERT_TRUE(disk->makeReadOnly()) << std::strerror(errno);
  else
    ASSERT_EQ(::chmod(encoded(folder).constData(), 0555), 0);

  expectEverySaveRefused(folder, "precious", QString::fromLocal8Bit(std::strerror(disk ? EROFS : EACCES)));
  if (!disk) ::chmod(encoded(folder).constData(), 0755);
}

TEST_F(FaultTest, ADiskThatFillsUpMidSaveAlertsAndLosesNothing) {
  std::optional<SmallDisk> disk;
  std::optional<FileSizeLimit> limit;
  QString folder = home.path() + "/full";
  if (isRoot()) {
    disk.emplace();
    if (!disk->mounted()) GTEST_SKIP() << "mounting a 64 KB tmpfs failed: " << disk->why();
    folder = disk->path();
  }
  QDir().mkpath(folder);
  const std::string kept = bytesOf(codecs::encodeTiff(*noise(8, 8, 2)));
  ASSERT_TRUE(test::writeFile((folder + "/keep.tiff").toStdString(), kept));
  if (!disk) limit.emplace(64 * 1024);
  // Noise: its TIFF, JPEG and PNG are each several times 64 KB.
  canvas->replaceBitmap(noise(400, 400, 3));

  expectEverySaveRefused(folder, kept, QString::fromLocal8Bit(std::strerror(disk ? ENOSPC : EFBIG)));
  // The space the failed saves took is free again: a small picture fits.
  canvas->replaceBitmap(noise(16, 16, 4));
  EXPECT_TRUE(canvas->saveImageAsTIFF(folder + "/small.tiff"));
  EXPECT_TRUE(codecs::decodeFile((folder + "/small.tiff").toStdString()).ok());
}

// An image with two snapshots: C_0 transparent, C_1 red and on screen.
class UndoFaultTest : public FaultTest {
 protected:
  void makeHistory() {
    ASSERT_TRUE(canvas->newImageWithSize({40, 30}));
    settle();
    fill(255, 255, 0, 0);
    canvas->takeSnapshot();
    settle();
    ASSERT_EQ(canvas->undoRedoIndex(), 1);
    ASSERT_TRUE(QFile::exists(indexFile(0)) && QFile::exists(tileFile(0)));
  }
  QString indexFile(int index) const { return canvas->undoFolder() + QString("/C_%1.tiles").arg(index); }
  QString tileFile(int index) const { return canvas->undoFolder() + QString("/T_%1_0.zst").arg(index); }
  // Undo beeps, and the image and the position stay as they were.
  void expectUndoRefused() {
    const std::vector<uint8_t> before = pixelsOf(*canvas->bitmap());
    const int position = canvas->undoRedoIndex(), beeps = ui.beeps;
    canvas->undo();
    EXPECT_EQ(ui.beeps, beeps + 1);
    EXPECT_EQ(pixelsOf(*canvas->bitmap()), before);
    EXPECT_EQ(canvas->undoRedoIndex(), position);
  }
};

TEST_F(UndoFaultTest, UndoFolderRemovedWhileRunningBeepsAndKeepsTheImage) {
  makeHistory();
  ASSERT_TRUE(QDir(canvas->undoFolder()).removeRecursively());
  expectUndoRefused();
  // Editing goes on; the next snapshot has nowhere to go, and says why.
  fill(255, 0, 0, 255);
  canvas->takeSnapshot();
  settle();
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_TRUE(ui.alerts[0].message.contains(QString::fromLocal8Bit(std::strerror(ENOENT))));
  expectUndoRefused();
  EXPECT_EQ(canvas->bitmap()->pixel(5, 5)[3], 255);
}

// Snapshots of a large picture no longer fit: the user is told once, the
// positions stay at the last snapshot written, and undo reaches each older one.
TEST_F(UndoFaultTest, AFullDiskIsToldOnceAndUndoStillReachesEveryOlderSnapshot) {
  std::optional<SmallDisk> disk;
  std::optional<FileSizeLimit> limit;
  if (isRoot()) {
    disk.emplace();
    if (!disk->mounted()) GTEST_SKIP() << "mounting a 64 KB tmpfs failed: " << disk->why();
    const QString undo = disk->path() + "/undo";
    ASSERT_TRUE(QDir().mkpath(undo));
    ::chmod(encoded(undo).constData(), 0700);
    canvas->setUndoFolder(undo);
  }
  makeHistory();
  if (!disk) limit.emplace(64 * 1024);
  for (uint32_t seed : {5u, 6u}) {
    canvas->replaceBitmap(noise(400, 400, seed));  // its JPEG alone is several times 64 KB
    canvas->takeSnapshot();
    settle();
  }
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_EQ(ui.alerts[0].title, "The last change cannot be undone.");
  EXPECT_TRUE(ui.alerts[0].message.contains(QString::fromLocal8Bit(std::strerror(disk ? ENOSPC : EFBIG))))
      << ui.alerts[0].message.toStdString();
  EXPECT_EQ(canvas->undoIndex(), 1);
  EXPECT_EQ(canvas->undoRedoIndex(), 1);

  canvas->undo();
  EXPECT_EQ(canvas->imageSize(), (SizeF{40, 30}));
  EXPECT_GT(canvas->bitmap()->pixel(5, 5)[1], 240) << "the red snapshot";
  canvas->undo();
  EXPECT_EQ(canvas->bitmap()->pixel(5, 5)[0], 0) << "the new, transparent image";
  EXPECT_EQ(canvas->undoRedoIndex(), 0);
}

TEST_F(UndoFaultTest, DamagedUndoFilesBeepAndKeepTheImage) {
  auto truncate = [](const QString& path, qint64 size) { QFile(path).resize(size); };
  auto write = [](const QString& path, const std::string& bytes) { test::writeFile(path.toStdString(), bytes); };
  const struct {
    const char* what;
    std::function<void(const QString& index, const QString& tile)> damage;
  } cases[] = {
      {"index file removed", [](const QString& index, const QString&) { QFile::remove(index); }},
      {"tile file removed", [](const QString&, const QString& tile) { QFile::remove(tile); }},
      {"tile file empty", [&](const QString&, const QString& tile) { truncate(tile, 0); }},
      {"tile file cut in half", [&](const QString&, const QString& tile) { truncate(tile, QFile(tile).size() / 2); }},
      {"tile file overwritten", [&](const QString&, const QString& tile) { write(tile, "not a tile at all"); }},
      {"tile file with bytes to spare",
       [&](const QString&, const QString& tile) {
         write(tile, test::readFile(tile.toStdString()) + std::string(64, '\x7f'));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeHistory();
    c.damage(indexFile(0), tileFile(0));
    expectUndoRefused();
    EXPECT_EQ(canvas->bitmap()->pixel(5, 5)[1], 255);  // still red
  }
}

// --- pictures that declare 100,000 x 100,000 pixels in a few bytes ----------

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }

std::string pngChunk(const std::string& type, const std::string& data) {
  return be32(uint32_t(data.size())) + type + data + be32(crc32(type + data));
}

constexpr uint32_t kHuge = 100000;

std::string hugePng() {
  const std::string ihdr = be32(kHuge) + be32(kHuge) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", "\x78\x9c\x03\x00") +
         pngChunk("IEND", "");
}

std::string hugeTiff() {
  auto entry = [](uint16_t tag, uint16_t type, uint32_t value) {
    return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(uint16_t(value)) + le16(0) : le32(value));
  };
  const std::string entries = entry(256, 4, kHuge) + entry(257, 4, kHuge) + entry(258, 3, 8) + entry(259, 3, 1) +
                              entry(262, 3, 1) + entry(273, 4, 8) + entry(277, 3, 1) + entry(278, 4, kHuge) +
                              entry(279, 4, 16);
  return std::string("II*\0", 4) + le32(8) + le16(9) + entries + le32(0);
}

std::string hugePsb() {
  return std::string("8BPS", 4) + std::string("\x00\x02", 2) + std::string(6, '\0') + std::string("\x00\x03", 2) +
         be32(kHuge) + be32(kHuge) + std::string("\x00\x08\x00\x03", 4) + std::string(16, '\0');
}

// JPEG can declare at most 65535 a side: as much as it can, and no data.
std::string hugeJpeg() {
  return std::string("\xff\xd8\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xd9", 23);
}

TEST_F(FaultTest, APictureDeclaringHugeSizeInATinyFileIsRefusedClearly) {
  ASSERT_TRUE(canvas->newImageWithSize({20, 10}));
  settle();
  fill(255, 10, 20, 30);
  canvas->setImagePathOnly(home.path() + "/Pictures/mine.tiff");
  const std::vector<uint8_t> before = pixelsOf(*canvas->bitmap());
  const struct {
    const char* name;
    std::string bytes;
    const char* mentions;  // the size the message must name, if any
  } cases[] = {{"huge.png", hugePng(), "100000"},
               {"huge.tif", hugeTiff(), "100000"},
               {"huge.psb", hugePsb(), "100000"},
               {"huge.jpg", hugeJpeg(), ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.path() + "/" + c.name;
    ASSERT_TRUE(test::writeFile(path.toStdString(), c.bytes));
    ui.alerts.clear();
    EXPECT_FALSE(canvas->setImagePath(path));
    ASSERT_EQ(ui.alerts.size(), 1u);
    EXPECT_TRUE(ui.alerts[0].title.contains(c.name));
    EXPECT_TRUE(ui.alerts[0].message.contains(c.mentions)) << ui.alerts[0].message.toStdString();
    EXPECT_FALSE(ui.alerts[0].message.isEmpty());
    EXPECT_EQ(pixelsOf(*canvas->bitmap()), before);
    EXPECT_EQ(canvas->imagePath(), home.path() + "/Pictures/mine.tiff");
    EXPECT_EQ(canvas->undoRedoIndex(), 0);
  }
}

// --- inputs the fuzzers once failed on -------------------------------------

QStringList keptInputs(const QString& kind) {
  const QString folder = QString::fromStdString(test::fixturePath("regressions/" + kind.toStdString()));
  QStringList paths;
  for (const QString& name : QDir(folder).entryList(QDir::Files)) paths << folder + "/" + name;
  return paths;
}

TEST(KeptFuzzInputs, DamagedPicturesAreRefusedWithAReason) {
  QStringList paths;
  for (const char* kind : {"tiff", "jpeg", "png", "psd"}) paths << keptInputs(kind);
  ASSERT_FALSE(paths.isEmpty());
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    const codecs::DecodeResult result = codecs::decodeFile(path.toStdString());
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error.empty());
  }
}

TEST(KeptFuzzInputs, SavedSelectionsAreRefusedOrReadBackExactly) {
  const QStringList paths = keptInputs("selection");
  ASSERT_FALSE(paths.isEmpty());
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QString error;
    if (const auto outline = selectionfile::decode(bytes, &error))
      EXPECT_EQ(selectionfile::encode(*outline), bytes);
    else
      EXPECT_FALSE(error.isEmpty());
  }
}

// --- the batch command over a folder of damaged pictures -------------------

test::BinaryRun runVantelo(const QStringList& args) { return test::runVantelo(args, 15 * 60 * 1000); }

QByteArray folderDigest(const QString& folder) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
    QFile f(folder + "/" + name);
    f.open(QIODevice::ReadOnly);
    hash.addData(name.toUtf8());
    hash.addData(f.readAll());
  }
  return hash.result();
}

// Ways a picture gets damaged: cut off, emptied, overwritten, or a header
// whose size or offsets lie. Every one must fail to decode.
std::string damaged(int i, const std::string& jpeg, const std::string& tiff) {
  std::mt19937 random{uint32_t(i)};
  auto cut = [&](const std::string& s) { return s.substr(0, s.size() * (20 + i % 50) / 100); };
  switch (i % 8) {
    case 0: return cut(jpeg);
    case 1: return cut(tiff);
    case 2: return "";
    case 3: {
      std::string junk(64 + i, '\0');
      for (char& c : junk) c = char(random());
      return junk;
    }
    case 4: return jpeg.substr(0, 2) + std::string(200, '\xff');  // markers without end
    case 5: return hugeTiff();
    case 6: {  // the directory lies past the end of the file
      std::string t = tiff;
      t.replace(4, 4, le32(uint32_t(t.size() + 1000 + i)));
      return t;
    }
    default: return hugeJpeg();
  }
}

TEST(BatchFaultTest, TwoHundredDamagedPicturesAreEachReportedAndTheRestConverted) {
  test::ScopedHome home;  // the child's undo folder goes under this cache folder
  const QString source = home.path() + "/in", destination = home.path() + "/out";
  QDir().mkpath(source);
  QDir().mkpath(destination);
  const std::string jpeg = bytesOf(codecs::encodeJpeg(*noise(48, 32, 5)));
  const std::string tiff = bytesOf(codecs::encodeTiff(*noise(48, 32, 6)));
  ASSERT_TRUE(test::writeFile((source + "/good-1.jpg").toStdString(), jpeg));
  ASSERT_TRUE(test::writeFile((source + "/good-2.tiff").toStdString(), tiff));
  QStringList broken;
  for (int i = 0; i < 200; ++i) {
    const std::string bytes = damaged(i, jpeg, tiff);
    ASSERT_FALSE(codecs::decodeMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).ok())
        << "damage " << i << " left a readable picture";
    broken << QString("broken-%1.%2").arg(i, 3, 10, QChar('0')).arg(i % 2 ? "tiff" : "jpg");
    ASSERT_TRUE(test::writeFile((source + "/" + broken.last()).toStdString(), bytes));
  }
  const QByteArray sourceBefore = folderDigest(source);

  const test::BinaryRun run = runVantelo({"batch", source, destination, "--tiff", "--jpeg"});
  ASSERT_FALSE(run.crashed) << run.err.toStdString();
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.contains("2 pictures written, 0 entries skipped, 200 pictures failed")) << run.err.toStdString();
  for (const QString& name : broken) EXPECT_TRUE(run.err.contains("] " + name + ": failed: ")) << name.toStdString();
  EXPECT_EQ(folderDigest(source), sourceBefore);
  const QStringList written = QDir(destination).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(written, QStringList({"good-1.jpg", "good-1.tiff", "good-2.jpg", "good-2.tiff"}));
  for (const QString& name : written)
    EXPECT_TRUE(codecs::decodeFile((destination + "/" + name).toStdString()).ok()) << name.toStdString();
  EXPECT_TRUE(QDir(home.path() + "/.cache/Vantelo").entryList({"Vantelo Undo Support*"}, QDir::Dirs | QDir::Hidden).isEmpty())
      << "the batch left an undo folder behind";
}

}  // namespace
}  // namespace vt
