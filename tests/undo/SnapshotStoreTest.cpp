// The undo history on disk: numbering and the two positions, exact pixels,
// only changed tiles written and read, cutting off the redo states, sizes
// that change, requests queued while writing, failed writes, damaged or
// missing files, the disk limit and taking over a folder left behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <tuple>
#include <vector>

#include "support/TestSupport.h"
#include "undo/SnapshotStore.h"

namespace vt {
namespace {

using Outcome = SnapshotStore::Outcome;
using Request = SnapshotStore::Request;

struct Argb {
  uint8_t a, r, g, b;
};

void fillRect(Bitmap& bitmap, int x0, int y0, int x1, int y1, Argb colour) {
  for (int y = std::max(0, y0); y < std::min(bitmap.height(), y1); ++y)
    for (int x = std::max(0, x0); x < std::min(bitmap.width(), x1); ++x) std::memcpy(bitmap.pixel(x, y), &colour, 4);
}

std::unique_ptr<Bitmap> flatImage(int width, int height, Argb colour) {
  auto bitmap = Bitmap::create(width, height);
  fillRect(*bitmap, 0, 0, width, height, colour);
  return bitmap;
}

// Every byte different from its neighbours, alpha included: what a lossy or
// off-by-one store would get wrong.
std::unique_ptr<Bitmap> noisyImage(int width, int height, uint32_t seed) {
  auto bitmap = Bitmap::create(width, height);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = uint8_t(random());
      for (int c = 1; c < 4; ++c) p[c] = uint8_t(random() % (p[0] + 1));  // premultiplied
    }
  return bitmap;
}

std::vector<uint8_t> pixelsOf(const Bitmap& b) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < b.height(); ++y) bytes.insert(bytes.end(), b.row(y), b.row(y) + 4 * b.width());
  return bytes;
}

::testing::AssertionResult sameBitmap(const Bitmap& got, const Bitmap& want) {
  if (got.width() != want.width() || got.height() != want.height())
    return ::testing::AssertionFailure() << got.width() << " x " << got.height() << " instead of " << want.width()
                                         << " x " << want.height();
  if (pixelsOf(got) != pixelsOf(want)) return ::testing::AssertionFailure() << "the pixels differ";
  return ::testing::AssertionSuccess();
}

class SnapshotStoreTest : public testing::Test {
 protected:
  SnapshotStore::Written take(const Bitmap& image, const std::string& name = {}) {
    lastWritten = {};
    EXPECT_EQ(store.takeSnapshot(image, name), Request::Started);
    store.waitForWriter();
    return lastWritten;
  }
  bool exists(const std::string& path) const { return QFile::exists(QString::fromStdString(path)); }
  void expectPositions(int undoRedoIndex, int undoIndex) const {
    EXPECT_EQ(store.undoRedoIndex(), undoRedoIndex);
    EXPECT_EQ(store.undoIndex(), undoIndex);
  }
  QStringList tileFiles() const { return QDir(dir.path()).entryList({"T_*"}, QDir::Files); }

  QTemporaryDir dir;
  SnapshotStore::Written lastWritten;  // read only after waitForWriter
  SnapshotStore store{dir.path().toStdString(), [this](const SnapshotStore::Written& w) { lastWritten = w; }};
};

const Argb kStep[] = {{255, 200, 30, 30}, {255, 30, 200, 30}, {255, 30, 30, 200}, {255, 220, 220, 40}};

TEST_F(SnapshotStoreTest, UndoAndRedoWalkTheNumberedSnapshotsBitForBit) {
  EXPECT_EQ(store.undo().outcome, Outcome::NothingToDo);
  expectPositions(-1, -1);  // an empty history stays empty

  std::vector<std::unique_ptr<Bitmap>> pictures;
  for (uint32_t n = 0; n < 4; ++n) {
    pictures.push_back(noisyImage(300, 280, n));
    take(*pictures.back(), "Step " + std::to_string(n));
    EXPECT_TRUE(exists(store.indexPath(int(n))));
  }
  expectPositions(3, 3);
  EXPECT_FALSE(store.canRedo());
  for (int n = 2; n >= 0; --n) {
    SnapshotStore::Restore r = store.undo();
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_TRUE(sameBitmap(*r.bitmap, *pictures[size_t(n)])) << n;
    expectPositions(n, 3);
  }
  SnapshotStore::Restore none = store.undo();
  EXPECT_EQ(none.outcome, Outcome::NothingToDo);
  EXPECT_TRUE(none.shouldBeep());
  EXPECT_FALSE(store.canUndo());
  SnapshotStore::Restore redone = store.redo();
  ASSERT_TRUE(redone.ok());
  EXPECT_TRUE(sameBitmap(*redone.bitmap, *pictures[1]));
  expectPositions(1, 3);
  ASSERT_EQ(store.steps().size(), 4u);
  EXPECT_EQ(store.steps()[2].commandName, "Step 2");
  EXPECT_EQ(store.commandName(3), "Step 3");
}

// A stroke touches a few tiles: only those are written, only those are read
// back, and the tiles of the other snapshots are shared, not copied.
TEST_F(SnapshotStoreTest, OnlyTheTilesThatChangedAreWrittenAndRead) {
  auto live = noisyImage(1000, 600, 7);  // 4 x 3 tiles, the last column and row partial
  EXPECT_EQ(take(*live).tilesWritten, 12) << "the first snapshot writes every tile";
  const std::vector<uint8_t> original = pixelsOf(*live);
  fillRect(*live, 250, 250, 262, 262, kStep[0]);  // across four tiles
  EXPECT_EQ(take(*live).tilesWritten, 4);
  fillRect(*live, 990, 590, 1000, 600, kStep[1]);  // the partial corner tile
  EXPECT_EQ(take(*live).tilesWritten, 1);
  EXPECT_EQ(take(*live).tilesWritten, 0) << "no change, no tile";
  EXPECT_EQ(tileFiles().size(), 12 + 4 + 1);

  // Given the picture shown, only the tiles in which it differs are read.
  SnapshotStore::Restore back = store.undo(live.get());  // identical snapshots: nothing to read
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.tilesRead, 0);
  back = store.undo(live.get());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.tilesRead, 1);
  back.applyTo(*live);
  back = store.undo(live.get());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.tilesRead, 4);
  EXPECT_EQ((back.changedBounds()), (std::array<int, 4>{0, 0, 512, 512}));
  back.applyTo(*live);
  EXPECT_EQ(pixelsOf(*live), original);
  SnapshotStore::Restore forward = store.redo(live.get());
  ASSERT_TRUE(forward.ok());
  EXPECT_EQ(forward.tilesRead, 4);
  forward.applyTo(*live);
  EXPECT_EQ(live->pixel(255, 255)[1], kStep[0].r);
  EXPECT_EQ(live->pixel(995, 595)[1], original[(595 * 1000 + 995) * 4 + 1]);
  // Without it, every tile.
  EXPECT_EQ(store.undo().tilesRead, 12);
}

// A tile's fingerprint is what tells a changed tile from a shared one: any
// one byte changed, rows swapped or a tile flipped must change it, at every
// place a row is read in a different way (whole stripes, the words and the
// last pixel of an edge tile), and packed bytes must give the buffer's value.
TEST(TileHashTest, EveryChangeOfATilesBytesChangesItsFingerprint) {
  // Tiles 256, 256 and 89 wide (an odd width leaves a last 4-byte word), 256 and 44 high.
  auto picture = noisyImage(601, 300, 11);
  const TileGrid grid(601, 300);
  for (int tile : {0, 2, 5}) {
    SCOPED_TRACE(testing::Message() << "tile " << tile);
    const int x0 = grid.left(tile), y0 = grid.top(tile), w = grid.tileWidth(tile), h = grid.tileHeight(tile);
    const uint64_t original = tileHash(picture->view(), grid, tile);
    std::vector<uint8_t> packed(grid.rawBytes(tile));
    copyTileOut(picture->view(), grid, tile, packed.data());
    EXPECT_EQ(packedTileHash(packed.data(), grid, tile), original);
    for (auto [x, y, channel] : {std::tuple{0, 0, 0}, {w - 1, 0, 3}, {w - 2, h - 1, 1}, {15, h / 2, 2}, {16, 1, 0}}) {
      uint8_t& byte = picture->pixel(x0 + x, y0 + y)[channel];
      for (uint8_t flip : {uint8_t(1), uint8_t(0x80)}) {
        byte ^= flip;
        EXPECT_NE(tileHash(picture->view(), grid, tile), original) << x << ", " << y << " channel " << channel;
        byte ^= flip;
      }
    }
    auto swapRows = [&](int a, int b) {
      std::vector<uint8_t> row(size_t(w) * 4);
      std::memcpy(row.data(), picture->pixel(x0, y0 + a), row.size());
      std::memcpy(picture->pixel(x0, y0 + a), picture->pixel(x0, y0 + b), row.size());
      std::memcpy(picture->pixel(x0, y0 + b), row.data(), row.size());
    };
    swapRows(0, h - 1);
    EXPECT_NE(tileHash(picture->view(), grid, tile), original) << "rows swapped";
    swapRows(0, h - 1);
    EXPECT_EQ(tileHash(picture->view(), grid, tile), original);
  }
  // Two tiles of one flat colour at different places: the same bytes, the same value.
  auto flat = flatImage(601, 300, kStep[0]);
  EXPECT_EQ(tileHash(flat->view(), grid, 0), tileHash(flat->view(), grid, 1));
  EXPECT_NE(tileHash(flat->view(), grid, 0), tileHash(flat->view(), grid, 2)) << "another size";
}

// A word's own term must not be able to cancel its change. With x = w ^ key,
// a word whose x has a high half of 1 gains as much in w as lo(x) * hi(x)
// loses when a bit set in the key is set in w too, so a fingerprint adding
// both to one accumulator misses that one-bit change. The key is the first
// stripe key, derived as the fingerprint derives it (splitmix64, fixed seed).
TEST(TileHashTest, AOneBitChangeTheWordsOwnTermCouldHideIsSeen) {
  uint64_t z = 0x6A09E667F3BCC909ull + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  const uint64_t key = z ^ (z >> 31);
  const uint64_t bit = uint64_t(1) << std::countr_zero(uint32_t(key));  // set in the key's low half
  const uint64_t before = uint64_t((key >> 32) ^ 1) << 32, after = before | bit;
  auto picture = flatImage(256, 256, {0, 0, 0, 0});
  const TileGrid grid(256, 256);
  std::memcpy(picture->pixel(0, 0), &before, 8);
  const uint64_t original = tileHash(picture->view(), grid, 0);
  std::memcpy(picture->pixel(0, 0), &after, 8);
  EXPECT_NE(tileHash(picture->view(), grid, 0), original);
}

// A large snapshot is read from the live buffer while it is written, not
// copied when asked for: a change that hands its rectangle over first keeps
// the snapshot exact; one that does not fails it (and is told) rather than
// have the history hold pixels no step asked for.
TEST_F(SnapshotStoreTest, ASnapshotReadFromTheLiveBufferHoldsThePixelsOfItsRequest) {
  struct LiveReadsForAll {
    LiveReadsForAll() { SnapshotStore::setLiveReadBytesForTesting(1); }
    ~LiveReadsForAll() { SnapshotStore::setLiveReadBytesForTesting(0); }
  } liveReads;
  auto live = noisyImage(600, 300, 21);  // 3 x 2 tiles
  const std::vector<uint8_t> asked = pixelsOf(*live);
  store.pauseWriter();
  ASSERT_EQ(store.takeSnapshot(*live), Request::Started);
  store.beforeChange(250, 250, 12, 12);  // across four tiles
  fillRect(*live, 250, 250, 262, 262, kStep[0]);
  const std::vector<uint8_t> changed = pixelsOf(*live);
  store.resumeWriter();
  ASSERT_EQ(store.takeSnapshot(*live), Request::Started) << "the next one, maybe while the first still reads";
  store.waitForWriter();
  EXPECT_FALSE(store.takeFailureToReport());
  SnapshotStore::Restore first = store.restoreSnapshot(0);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(pixelsOf(*first.bitmap), asked);
  SnapshotStore::Restore second = store.restoreSnapshot(1);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(pixelsOf(*second.bitmap), changed);

  store.reset();
  store.pauseWriter();
  ASSERT_EQ(store.takeSnapshot(*live), Request::Started);
  fillRect(*live, 0, 0, 5, 5, kStep[1]);  // not handed over
  store.resumeWriter();
  store.waitForWriter();
  const std::optional<SnapshotStore::Written> told = store.takeFailureToReport();
  ASSERT_TRUE(told);
  EXPECT_EQ(told->reason, "the picture changed while its snapshot was written");
  expectPositions(-1, -1);
  EXPECT_FALSE(exists(store.indexPath(0)));
}

// Pixels changed with no step (or by anything that told no one) are found by
// their tiles' fingerprints: the next step writes them, and undo puts back
// what the snapshot holds there, not what the picture shows.
TEST_F(SnapshotStoreTest, ChangesNoOneAnnouncedAreStillFoundTileByTile) {
  auto live = noisyImage(600, 300, 5);  // 3 x 2 tiles
  take(*live);
  const std::vector<uint8_t> first = pixelsOf(*live);
  live->pixel(300, 10)[2] ^= 1;  // one bit of one tile
  EXPECT_EQ(take(*live).tilesWritten, 1);
  const std::vector<uint8_t> second = pixelsOf(*live);
  live->pixel(10, 290)[3] ^= 0x80;  // a change the history does not hold
  SnapshotStore::Restore back = store.undo(live.get());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.tilesRead, 2) << "the step's tile and the unrecorded one";
  back.applyTo(*live);
  EXPECT_EQ(pixelsOf(*live), first);
  SnapshotStore::Restore forward = store.redo(live.get());
  ASSERT_TRUE(forward.ok());
  forward.applyTo(*live);
  EXPECT_EQ(pixelsOf(*live), second);
}

// Flat shapes, which a lossy store rings around, through fifty random undo
// and redo steps interleaved with new changes: every state comes back exact.
TEST_F(SnapshotStoreTest, FlatShapesSurviveFiftyRandomStepsExactly) {
  auto live = flatImage(700, 500, {0, 0, 0, 0});
  fillRect(*live, 50, 40, 400, 300, {255, 250, 250, 250});
  fillRect(*live, 300, 200, 650, 470, {128, 0, 0, 128});  // half-transparent blue
  std::vector<std::vector<uint8_t>> states{pixelsOf(*live)};
  take(*live);
  std::mt19937 random(42);
  for (int step = 0; step < 50; ++step) {
    const int action = int(random() % 3);
    SnapshotStore::Restore r;
    if (action == 0) r = store.undo(live.get());
    if (action == 1) r = store.redo(live.get());
    if (r.ok()) r.applyTo(*live);
    if (action == 2) {
      const int x = int(random() % 650), y = int(random() % 450);
      fillRect(*live, x, y, x + 40, y + 30, {255, uint8_t(random()), uint8_t(random()), 255});
      take(*live);
      states.resize(size_t(store.undoRedoIndex()));
      states.push_back(pixelsOf(*live));
    }
    ASSERT_EQ(pixelsOf(*live), states[size_t(store.undoRedoIndex())]) << "step " << step;
  }
}

TEST_F(SnapshotStoreTest, NewStepAfterUndoCutsOffTheRedoStatesAndTheirTiles) {
  auto live = flatImage(600, 300, kStep[0]);
  take(*live);
  for (int n = 1; n < 4; ++n) {
    fillRect(*live, 0, 0, 10, 10, kStep[n]);
    take(*live);
  }
  ASSERT_TRUE(store.undo().ok());
  ASSERT_TRUE(store.undo().ok());
  expectPositions(1, 3);
  fillRect(*live, 0, 0, 10, 10, kStep[3]);
  fillRect(*live, 590, 290, 600, 300, kStep[3]);
  take(*live);
  expectPositions(2, 2);
  EXPECT_FALSE(exists(store.indexPath(3)));
  EXPECT_FALSE(exists(store.tilePath(3, 0)));
  EXPECT_EQ(tileFiles().size(), 6 + 1 + 2) << "first snapshot, step 1, new step 2";
  EXPECT_EQ(store.redo().outcome, Outcome::NothingToDo);
  SnapshotStore::Restore previous = store.undo();
  ASSERT_TRUE(previous.ok());
  EXPECT_EQ(previous.bitmap->pixel(595, 295)[1], kStep[0].r);
  SnapshotStore::Restore again = store.redo();
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(sameBitmap(*again.bitmap, *live));
}

TEST_F(SnapshotStoreTest, UndoAcrossAResizeGivesTheStoredSize) {
  for (auto [w, h] : {std::pair{300, 200}, std::pair{257, 100}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    store.reset();
    auto before = noisyImage(w, h, 3);
    take(*before);
    EXPECT_EQ(take(*flatImage(150, 100, kStep[1])).tilesWritten, 1);
    SnapshotStore::Restore r = store.undo();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.bitmap->rowBytes(), rowBytesForWidth(w));
    EXPECT_TRUE(sameBitmap(*r.bitmap, *before));
  }
}

// Quick requests while the writer is busy are never dropped: each keeps the
// pixels of its moment and lands at its own number, in order.
TEST_F(SnapshotStoreTest, RequestsDuringAWriteQueueAndLandInOrder) {
  auto live = noisyImage(1500, 1000, 9);
  ASSERT_EQ(store.takeSnapshot(*live), Request::Started);
  std::vector<std::vector<uint8_t>> states{pixelsOf(*live)};
  for (int n = 0; n < 4; ++n) {
    fillRect(*live, 0, 0, 32, 32 + 300 * n, kStep[n]);
    ASSERT_EQ(store.takeSnapshot(*live), Request::Started) << n;
    states.push_back(pixelsOf(*live));
    expectPositions(n + 1, n + 1);
  }
  store.waitForWriter();
  EXPECT_FALSE(store.isWriting());
  for (int n = 4; n >= 0; --n) {
    SnapshotStore::Restore r = store.restoreSnapshot(n);
    ASSERT_TRUE(r.ok()) << n;
    EXPECT_EQ(pixelsOf(*r.bitmap), states[size_t(n)]) << n;
  }

  store.dontTakeSnapshot();
  EXPECT_EQ(store.takeSnapshot(*live), Request::SwitchedOff);
  EXPECT_FALSE(store.isWriting());
  expectPositions(4, 4);
  store.takeSnapshotAgain();
  take(*live);
  expectPositions(5, 5);

  Bitmap empty;
  EXPECT_EQ(store.takeSnapshot(empty), Request::Refused);
  expectPositions(5, 5);
  EXPECT_FALSE(store.takeFailureToReport()) << "an empty image is no failure";
}

// Snapshot 2 fails at a tile (a directory sits where it must go) while
// snapshot 3, which shares its tiles, waits behind it. Both positions go back
// to 1, nothing past it is left, undo first returns to 1 (the picture shown
// is newer) and then reaches 0; the failure is told once, with its reason.
TEST_F(SnapshotStoreTest, AFailedWriteLeavesTheHistoryWholeAndIsToldOnce) {
  auto live = flatImage(600, 300, kStep[0]);
  take(*live);
  fillRect(*live, 0, 0, 600, 300, kStep[1]);
  take(*live);
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store.tilePath(2, 1)) + "/blocker"));
  auto detailed = noisyImage(600, 300, 1);
  ASSERT_EQ(store.takeSnapshot(*detailed), Request::Started);
  fillRect(*detailed, 0, 0, 5, 5, kStep[2]);
  ASSERT_EQ(store.takeSnapshot(*detailed), Request::Started);
  store.waitForWriter();

  expectPositions(1, 1);
  EXPECT_TRUE(store.shownIsNewerThanPosition());
  EXPECT_TRUE(store.canUndo());
  EXPECT_FALSE(exists(store.indexPath(2)) || exists(store.indexPath(3)));
  EXPECT_FALSE(exists(store.tilePath(2, 0)) || exists(store.tilePath(3, 0)));
  const std::optional<SnapshotStore::Written> told = store.takeFailureToReport();
  ASSERT_TRUE(told);
  EXPECT_EQ(told->index, 2);
  EXPECT_EQ(told->reason, std::strerror(EISDIR));
  EXPECT_FALSE(store.takeFailureToReport()) << "told once";

  SnapshotStore::Restore back = store.undo();
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(sameBitmap(*back.bitmap, *live));
  expectPositions(1, 1);
  ASSERT_TRUE(store.undo().ok());
  expectPositions(0, 1);
  ASSERT_TRUE(store.redo().ok());

  // The next snapshot writes whole again and is exact.
  ASSERT_TRUE(QDir(QString::fromStdString(store.tilePath(2, 1))).removeRecursively());
  take(*detailed);
  expectPositions(2, 2);
  EXPECT_FALSE(store.takeFailureToReport());
  ASSERT_TRUE(store.undo().ok());
  SnapshotStore::Restore redone = store.redo();
  ASSERT_TRUE(redone.ok());
  EXPECT_TRUE(sameBitmap(*redone.bitmap, *detailed));
}

TEST_F(SnapshotStoreTest, ResetEmptiesTheHistoryButKeepsForeignFiles) {
  take(*flatImage(8, 8, kStep[0]));
  take(*flatImage(8, 8, kStep[1]));
  const QStringList foreign = {"C_.tiles", "C_2.tiles.bak", "T_1.zst", "notes.txt"};
  for (const QString& name : foreign) ASSERT_TRUE(test::writeFile(dir.filePath(name).toStdString(), "keep me"));
  ASSERT_TRUE(test::writeFile(dir.filePath("C_5.tiles.part").toStdString(), "left by a crash"));
  auto detailed = noisyImage(1500, 1000, 2);
  ASSERT_EQ(store.takeSnapshot(*detailed), Request::Started);
  ASSERT_EQ(store.takeSnapshot(*detailed), Request::Started);
  store.reset();
  EXPECT_FALSE(store.isWriting());
  expectPositions(-1, -1);
  EXPECT_EQ(store.diskBytes(), 0);
  QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
  QStringList want = foreign;
  want.sort();
  EXPECT_EQ(left, want);
  take(*flatImage(8, 8, kStep[2]));
  expectPositions(0, 0);
}

// Snapshot 1 spoiled in each way: undo from 2 and redo from 0 must beep and
// leave both positions where they were.
TEST_F(SnapshotStoreTest, MissingOrDamagedFilesBeepAndLeaveThePositions) {
  struct Case {
    const char* name;
    std::function<void(const std::string& index, const std::string& tile)> spoil;
    Outcome outcome;
  };
  const Case cases[] = {
      {"index gone", [](auto& index, auto&) { std::remove(index.c_str()); }, Outcome::Missing},
      {"tile gone", [](auto&, auto& tile) { std::remove(tile.c_str()); }, Outcome::Missing},
      {"tile empty", [](auto&, auto& tile) { test::writeFile(tile, ""); }, Outcome::Damaged},
      {"tile cut", [](auto&, auto& tile) { test::writeFile(tile, test::readFile(tile).substr(0, 20)); }, Outcome::Damaged},
      {"tile flipped",
       [](auto&, auto& tile) {
         std::string bytes = test::readFile(tile);
         bytes[bytes.size() / 2] ^= 0x5a;
         test::writeFile(tile, bytes);
       },
       Outcome::Damaged},
  };
  auto takeThree = [&] {
    store.reset();
    for (uint32_t n = 0; n < 3; ++n) take(*noisyImage(20, 20, n));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    takeThree();
    c.spoil(store.indexPath(1), store.tilePath(1, 0));
    SnapshotStore::Restore undone = store.undo();
    EXPECT_EQ(undone.outcome, c.outcome);
    EXPECT_EQ(undone.bitmap, nullptr);
    expectPositions(2, 2);

    takeThree();
    ASSERT_TRUE(store.undo().ok());
    ASSERT_TRUE(store.undo().ok());
    c.spoil(store.indexPath(1), store.tilePath(1, 0));
    EXPECT_EQ(store.redo().outcome, c.outcome);
    expectPositions(0, 2);
  }
  EXPECT_EQ(store.restoreSnapshot(7).outcome, Outcome::Missing) << "beyond the newest snapshot";
  EXPECT_EQ(store.restoreSnapshot(-1).outcome, Outcome::Missing);
}

// The writer must work from the copy made at the request: the live buffer is
// scribbled on and then freed while it writes.
TEST_F(SnapshotStoreTest, WriterUsesItsOwnCopyOfThePixels) {
  auto live = noisyImage(1200, 900, 5);
  const auto original = pixelsOf(*live);
  ASSERT_EQ(store.takeSnapshot(*live), Request::Started);
  for (int y = 0; y < live->height(); ++y) std::fill(live->row(y), live->row(y) + live->rowBytes(), uint8_t(7));
  live.reset();
  store.waitForWriter();
  EXPECT_TRUE(lastWritten.ok) << lastWritten.error;
  SnapshotStore::Restore r = SnapshotStore::readFolderSnapshot(dir.path().toStdString(), 0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(pixelsOf(*r.bitmap), original);
}

TEST_F(SnapshotStoreTest, WriteFailureIsReportedAndLeavesNoSnapshot) {
  SnapshotStore::Written written;  // read only after the writer is done
  const std::string gone = dir.filePath("removed").toStdString();
  ASSERT_TRUE(QDir(dir.path()).mkdir("removed"));
  SnapshotStore broken(gone, [&](const SnapshotStore::Written& w) { written = w; });
  ASSERT_TRUE(QDir(QString::fromStdString(gone)).removeRecursively());
  ASSERT_EQ(broken.takeSnapshot(*flatImage(8, 8, kStep[0])), Request::Started);
  broken.waitForWriter();
  EXPECT_FALSE(written.ok);
  EXPECT_NE(written.error.find("removed"), std::string::npos) << written.error;
  EXPECT_EQ(written.reason, std::strerror(ENOENT));
  EXPECT_EQ(broken.undoRedoIndex(), -1) << "the first snapshot failed: no history";
  EXPECT_EQ(broken.undo().outcome, Outcome::NothingToDo);
  EXPECT_EQ(broken.restoreSnapshot(0).outcome, Outcome::Missing);
}

// Past the limit the oldest steps go, but never the saved one nor the one
// shown; undo then skips the steps that went, and the folder shrinks.
TEST_F(SnapshotStoreTest, TheDiskLimitDropsTheOldestStepsButNeverTheSavedOne) {
  auto live = noisyImage(512, 512, 11);  // 4 tiles of about 256 KB each
  take(*live);
  const std::vector<uint8_t> saved = pixelsOf(*live);
  store.setSavedIndex(0);
  std::vector<int64_t> used{store.diskBytes()};
  for (int n = 1; n <= 6; ++n) {
    const auto other = noisyImage(256, 256, 100 + uint32_t(n));
    for (int y = 0; y < 256; ++y) std::memcpy(live->row(y), other->row(y), 256 * 4);  // tile 0 only
    take(*live);
    used.push_back(store.diskBytes());
  }
  EXPECT_EQ(store.takeDroppedSteps(), 0);
  EXPECT_GT(used[1] - used[0], 150 * 1000) << "a changed tile costs its own bytes";
  EXPECT_LT(used[1] - used[0], 300 * 1000) << "and no more";
  store.setDiskLimit(used[6] - (used[3] - used[0]));  // steps 1 to 3 must go
  EXPECT_EQ(store.takeDroppedSteps(), 3);
  EXPECT_LE(store.diskBytes(), store.diskLimit());
  std::vector<int> kept;
  for (const SnapshotStore::Step& s : store.steps()) kept.push_back(s.index);
  EXPECT_EQ(kept, (std::vector<int>{0, 4, 5, 6}));
  EXPECT_EQ(tileFiles().size(), 4u + 3u);
  ASSERT_TRUE(store.undo().ok());
  ASSERT_TRUE(store.undo().ok());
  SnapshotStore::Restore oldest = store.undo();
  ASSERT_TRUE(oldest.ok());
  EXPECT_EQ(pixelsOf(*oldest.bitmap), saved);
  expectPositions(0, 6);
  EXPECT_FALSE(store.canUndo());

  store.setDiskLimit(0);  // nothing but the saved and the shown one: both stay
  EXPECT_EQ(store.takeDroppedSteps(), 3);
  SnapshotStore::Restore newest = store.restoreSnapshot(0);
  ASSERT_TRUE(newest.ok());
  EXPECT_EQ(pixelsOf(*newest.bitmap), saved);
}

// A folder left by a process that ended: its readable snapshots become the
// history; a damaged newest one and a position far past the files fall back
// to the newest readable one.
TEST_F(SnapshotStoreTest, AnotherStoreTakesOverTheHistoryLeftInAFolder) {
  std::vector<std::vector<uint8_t>> states;
  auto live = noisyImage(300, 300, 4);
  for (int n = 0; n < 4; ++n) {
    fillRect(*live, 0, 0, 20 + 40 * n, 20, kStep[n]);
    take(*live, "Brush Stroke");
    states.push_back(pixelsOf(*live));
  }
  ASSERT_TRUE(test::writeFile(store.indexPath(3), ""));
  EXPECT_EQ(SnapshotStore::readableSnapshots(dir.path().toStdString()), (std::vector<int>{0, 1, 2}));

  SnapshotStore heir(dir.path().toStdString());
  EXPECT_EQ(heir.adoptHistory(2000000000), 2);
  EXPECT_EQ(heir.undoRedoIndex(), 2);
  EXPECT_EQ(heir.commandName(1), "Brush Stroke");
  EXPECT_GT(heir.diskBytes(), 0);
  SnapshotStore::Restore shown = heir.restoreSnapshot(2);
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(pixelsOf(*shown.bitmap), states[2]);
  // Its fingerprints are learnt from that read: undo reads one tile.
  Bitmap& picture = *shown.bitmap;
  SnapshotStore::Restore older = heir.undo(&picture);
  ASSERT_TRUE(older.ok());
  older.applyTo(picture);
  EXPECT_EQ(pixelsOf(picture), states[1]);
  EXPECT_EQ(older.tilesRead, 1);
  EXPECT_EQ(heir.adoptHistory(1), 1) << "the position as written";
  // Taken over again, nothing is known: every tile is read, and those that
  // hold what the picture shows already are not handed back.
  SnapshotStore::Restore same = heir.restoreSnapshot(1, &picture);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same.tilesRead, 4);
  EXPECT_TRUE(same.tiles.empty());
  EXPECT_EQ(same.changedBounds(), (std::array<int, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vt
