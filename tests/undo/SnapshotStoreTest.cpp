// The undo history on disk: numbering, the two positions, cutting off the
// redo states, restoring across size changes, requests queued while writing,
// failed writes, the writer's own copy of the pixels, and damaged or missing
// pairs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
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

std::unique_ptr<Bitmap> flatImage(int width, int height, Argb colour) {
  auto bitmap = Bitmap::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = colour.a, p[1] = colour.r, p[2] = colour.g, p[3] = colour.b;
    }
  return bitmap;
}

// A picture detailed enough that its JPEG takes a moment to write.
std::unique_ptr<Bitmap> busyImage(int width, int height) {
  auto bitmap = Bitmap::create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = bitmap->pixel(x, y);
      p[0] = 255, p[1] = uint8_t(x * 3 + y), p[2] = uint8_t(x * y), p[3] = uint8_t(y * 5 - x);
    }
  return bitmap;
}

// Colour within the JPEG error of a flat area, alpha exact.
void expectPixel(const Bitmap& bitmap, int x, int y, Argb want, int tolerance = 3) {
  const uint8_t* p = bitmap.pixel(x, y);
  EXPECT_EQ(p[0], want.a) << "alpha at " << x << "," << y;
  EXPECT_NEAR(p[1], want.r, tolerance);
  EXPECT_NEAR(p[2], want.g, tolerance);
  EXPECT_NEAR(p[3], want.b, tolerance);
}

class SnapshotStoreTest : public testing::Test {
 protected:
  void take(const Bitmap& image) {
    ASSERT_EQ(store.takeSnapshot(image), Request::Started);
    store.waitForWriter();
  }
  bool exists(const std::string& path) const { return QFile::exists(QString::fromStdString(path)); }
  void expectPositions(int undoRedoIndex, int undoIndex) const {
    EXPECT_EQ(store.undoRedoIndex(), undoRedoIndex);
    EXPECT_EQ(store.undoIndex(), undoIndex);
  }

  QTemporaryDir dir;
  SnapshotStore store{dir.path().toStdString()};
};

const Argb kStep[] = {{255, 200, 30, 30}, {255, 30, 200, 30}, {255, 30, 30, 200}, {255, 220, 220, 40}};

TEST_F(SnapshotStoreTest, UndoAndRedoWalkTheNumberedPairs) {
  SnapshotStore::Restore none = store.undo();
  EXPECT_EQ(none.outcome, Outcome::NothingToDo);
  expectPositions(-1, -1);  // an empty history stays empty

  for (const Argb& colour : kStep) take(*flatImage(40, 30, colour));
  for (int n = 0; n < 4; ++n) {
    EXPECT_TRUE(exists(store.jpegPath(n)) && exists(store.rlePath(n))) << n;
  }
  EXPECT_FALSE(exists(store.jpegPath(4)));
  expectPositions(3, 3);

  for (int n = 2; n >= 0; --n) {
    SnapshotStore::Restore r = store.undo();
    ASSERT_TRUE(r.ok()) << n;
    expectPixel(*r.bitmap, 20, 15, kStep[n]);
    expectPositions(n, 3);
  }
  SnapshotStore::Restore fourth = store.undo();
  EXPECT_EQ(fourth.outcome, Outcome::NothingToDo);
  EXPECT_TRUE(fourth.shouldBeep());
  EXPECT_EQ(fourth.bitmap, nullptr);
  expectPositions(0, 3);

  SnapshotStore::Restore redone = store.redo();
  ASSERT_TRUE(redone.ok());
  expectPixel(*redone.bitmap, 5, 5, kStep[1]);
  expectPositions(1, 3);
}

TEST_F(SnapshotStoreTest, NewStepAfterUndoCutsOffTheRedoStates) {
  for (const Argb& colour : kStep) take(*flatImage(40, 30, colour));
  ASSERT_TRUE(store.undo().ok());
  ASSERT_TRUE(store.undo().ok());
  expectPositions(1, 3);

  const Argb fresh = {255, 10, 120, 250};
  take(*flatImage(40, 30, fresh));
  expectPositions(2, 2);
  EXPECT_FALSE(exists(store.jpegPath(3)));
  EXPECT_FALSE(exists(store.rlePath(3)));
  EXPECT_EQ(store.redo().outcome, Outcome::NothingToDo);

  SnapshotStore::Restore previous = store.undo();
  ASSERT_TRUE(previous.ok());
  expectPixel(*previous.bitmap, 1, 1, kStep[1]);
  SnapshotStore::Restore again = store.redo();
  ASSERT_TRUE(again.ok());
  expectPixel(*again.bitmap, 1, 1, fresh);  // C_2 was written over
}

TEST_F(SnapshotStoreTest, StalePairsFarAboveTheNewStepAreRemovedToo) {
  const int count = 112;
  for (int n = 0; n < count; ++n) take(*flatImage(4, 4, {255, uint8_t(n), 0, 0}));
  while (store.undoRedoIndex() > 5) ASSERT_TRUE(store.undo().ok());
  take(*flatImage(4, 4, {255, 1, 2, 3}));
  expectPositions(6, 6);
  for (int n = 7; n < count; ++n) EXPECT_FALSE(exists(store.jpegPath(n)) || exists(store.rlePath(n))) << n;
}

TEST_F(SnapshotStoreTest, AlphaComesBackExactlyAndColourNeverExceedsIt) {
  // Half-transparent red over a transparent half: premultiplied, so the
  // stored colour is the image over black.
  auto image = Bitmap::create(64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = image->pixel(x, y);
      p[0] = 128, p[1] = 128, p[2] = 0, p[3] = 0;
    }
  take(*image);
  SnapshotStore::Restore r = store.restoreSnapshot(0);
  ASSERT_TRUE(r.ok());
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* p = r.bitmap->pixel(x, y);
      ASSERT_EQ(p[0], x < 32 ? 128 : 0) << x << "," << y;
      ASSERT_TRUE(p[1] <= p[0] && p[2] <= p[0] && p[3] <= p[0]) << "not premultiplied at " << x << "," << y;
    }
  expectPixel(*r.bitmap, 8, 16, {128, 128, 0, 0});
  expectPositions(0, 0);
}

TEST_F(SnapshotStoreTest, UndoAcrossAResizeGivesTheStoredSize) {
  const std::pair<int, int> storedSizes[] = {{300, 200}, {300, 100}};
  for (auto [w, h] : storedSizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    store.reset();
    take(*flatImage(w, h, kStep[0]));
    take(*flatImage(150, 100, kStep[1]));
    SnapshotStore::Restore r = store.undo();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.bitmap->width(), w);
    EXPECT_EQ(r.bitmap->height(), h);
    EXPECT_EQ(r.bitmap->rowBytes(), rowBytesForWidth(w));
    expectPixel(*r.bitmap, w - 1, h - 1, kStep[0]);
  }
}

// Quick requests while the writer is busy are never dropped: each keeps the
// pixels of its moment and lands at its own number, in order.
TEST_F(SnapshotStoreTest, RequestsDuringAWriteQueueAndLandInOrder) {
  auto live = busyImage(1500, 1000);
  ASSERT_EQ(store.takeSnapshot(*live), Request::Started);
  for (int n = 0; n < 4; ++n) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) std::memcpy(live->pixel(x, y), &kStep[n], 4);
    ASSERT_EQ(store.takeSnapshot(*live), Request::Started) << n;
    expectPositions(n + 1, n + 1);
  }
  store.waitForWriter();
  EXPECT_FALSE(store.isWriting());
  expectPositions(4, 4);
  for (int n = 0; n < 4; ++n) {
    SnapshotStore::Restore r = store.restoreSnapshot(n + 1);
    ASSERT_TRUE(r.ok()) << n;
    expectPixel(*r.bitmap, 12, 12, kStep[n], 6);
  }

  store.dontTakeSnapshot();
  EXPECT_EQ(store.takeSnapshot(*live), Request::SwitchedOff);
  EXPECT_FALSE(store.isWriting());
  expectPositions(4, 4);
  EXPECT_FALSE(exists(store.jpegPath(5)));
  store.takeSnapshotAgain();
  take(*live);
  expectPositions(5, 5);

  Bitmap empty;
  EXPECT_EQ(store.takeSnapshot(empty), Request::Refused);
  expectPositions(5, 5);
  EXPECT_FALSE(store.takeFailureToReport()) << "an empty image is no failure";
}

// Snapshot 2 is slow and fails only at its very end (a directory sits where
// its alpha file must go), while snapshot 3 waits behind it. Both positions
// go back to 1, nothing past it is left, undo first returns to C_1 (the
// picture shown is newer) and then reaches C_0; the failure is told once,
// with its reason, until a snapshot is written again.
TEST_F(SnapshotStoreTest, AFailedWriteLeavesTheHistoryWholeAndIsToldOnce) {
  take(*flatImage(40, 30, kStep[0]));
  take(*flatImage(40, 30, kStep[1]));
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store.rlePath(2)) + "/blocker"));
  auto detailed = busyImage(3000, 2000);
  ASSERT_EQ(store.takeSnapshot(*detailed), Request::Started);
  ASSERT_EQ(store.takeSnapshot(*detailed), Request::Started);
  store.waitForWriter();

  expectPositions(1, 1);
  EXPECT_TRUE(store.shownIsNewerThanPosition());
  EXPECT_FALSE(exists(store.jpegPath(2)));
  EXPECT_FALSE(exists(store.jpegPath(3)) || exists(store.rlePath(3)));
  const std::optional<SnapshotStore::Written> told = store.takeFailureToReport();
  ASSERT_TRUE(told);
  EXPECT_EQ(told->index, 2);
  EXPECT_EQ(told->reason, std::strerror(EISDIR));
  EXPECT_FALSE(store.takeFailureToReport()) << "told once";

  SnapshotStore::Restore back = store.undo();
  ASSERT_TRUE(back.ok());
  expectPixel(*back.bitmap, 3, 3, kStep[1]);
  expectPositions(1, 1);
  ASSERT_TRUE(store.undo().ok());
  expectPositions(0, 1);
  ASSERT_TRUE(store.redo().ok());
  expectPositions(1, 1);

  // A failure after a snapshot that was written is a new run, told again.
  ASSERT_TRUE(QDir(QString::fromStdString(store.rlePath(2))).removeRecursively());
  take(*flatImage(40, 30, kStep[2]));
  expectPositions(2, 2);
  EXPECT_FALSE(store.takeFailureToReport());
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store.rlePath(3)) + "/blocker"));
  take(*flatImage(40, 30, kStep[3]));
  expectPositions(2, 2);
  EXPECT_TRUE(store.takeFailureToReport());
}

TEST_F(SnapshotStoreTest, ResetEmptiesTheHistoryButKeepsForeignFiles) {
  take(*flatImage(8, 8, kStep[0]));
  take(*flatImage(8, 8, kStep[1]));
  const QStringList foreign = {"C_.jpg", "C_2.jpg.bak", "notes.txt"};
  for (const QString& name : foreign) ASSERT_TRUE(test::writeFile(dir.filePath(name).toStdString(), "keep me"));
  ASSERT_TRUE(test::writeFile(dir.filePath("C_5.rle.part").toStdString(), "left by a crash"));
  // Writes still going on end before the files go, and leave none behind.
  auto detailed = busyImage(1500, 1000);
  ASSERT_EQ(store.takeSnapshot(*detailed), Request::Started);
  ASSERT_EQ(store.takeSnapshot(*detailed), Request::Started);
  store.reset();
  EXPECT_FALSE(store.isWriting());
  expectPositions(-1, -1);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), foreign);
  take(*flatImage(8, 8, kStep[2]));
  expectPositions(0, 0);
  EXPECT_TRUE(exists(store.jpegPath(0)));
}

// The pair of position 1 is damaged in each way: undo from 2 and redo from 0
// must beep and leave both positions where they were.
TEST_F(SnapshotStoreTest, MissingOrDamagedPairsBeepAndLeaveThePositions) {
  struct Case {
    const char* name;
    std::function<void(const std::string& jpeg, const std::string& rle)> spoil;
    Outcome outcome;
  };
  auto truncate = [](const std::string& path, size_t keep) {
    const std::string bytes = test::readFile(path);
    test::writeFile(path, bytes.substr(0, std::min(keep, bytes.size())));
  };
  const Case cases[] = {
      {"colour file gone", [](auto& jpeg, auto&) { std::remove(jpeg.c_str()); }, Outcome::Missing},
      {"alpha file gone", [](auto&, auto& rle) { std::remove(rle.c_str()); }, Outcome::Missing},
      {"colour file cut", [&](auto& jpeg, auto&) { truncate(jpeg, 300); }, Outcome::Damaged},
      {"colour file not a JPEG", [](auto& jpeg, auto&) { test::writeFile(jpeg, std::string(900, 'x')); }, Outcome::Damaged},
      {"alpha file empty", [&](auto&, auto& rle) { truncate(rle, 0); }, Outcome::Damaged},
      {"alpha file short", [](auto&, auto& rle) { test::writeFile(rle, "\x80\x81\x82"); }, Outcome::Damaged},
      {"alpha file long", [](auto&, auto& rle) { test::writeFile(rle, test::readFile(rle) + "\x01"); }, Outcome::Damaged},
      {"alpha file ends after a pair", [](auto&, auto& rle) { test::writeFile(rle, "\x80\x80"); }, Outcome::Damaged},
  };
  auto takeThree = [&] {
    store.reset();
    for (int n = 0; n < 3; ++n) take(*flatImage(20, 20, {128, 100, 50, uint8_t(40 * n)}));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    takeThree();
    c.spoil(store.jpegPath(1), store.rlePath(1));
    SnapshotStore::Restore undone = store.undo();
    EXPECT_EQ(undone.outcome, c.outcome);
    EXPECT_TRUE(undone.shouldBeep());
    EXPECT_EQ(undone.bitmap, nullptr);
    expectPositions(2, 2);

    takeThree();
    ASSERT_TRUE(store.undo().ok());
    ASSERT_TRUE(store.undo().ok());
    c.spoil(store.jpegPath(1), store.rlePath(1));
    EXPECT_EQ(store.redo().outcome, c.outcome);
    expectPositions(0, 2);
  }
  EXPECT_EQ(store.restoreSnapshot(7).outcome, Outcome::Missing) << "beyond the newest snapshot";
  EXPECT_EQ(store.restoreSnapshot(-1).outcome, Outcome::Missing);
}

// The writer must work from the copy made at the request: the live buffer is
// scribbled on and then freed while it writes, and the snapshot still shows
// the picture as it was. (Under ThreadSanitizer any shared access shows too.)
TEST_F(SnapshotStoreTest, WriterUsesItsOwnCopyOfThePixels) {
  std::atomic<int> calls{0};
  std::atomic<bool> writingAtCallback{true};
  std::atomic<bool> onMainThread{true};
  std::mutex resultLock;
  SnapshotStore::Written written;
  const std::thread::id mainThread = std::this_thread::get_id();
  SnapshotStore watched(dir.path().toStdString(), [&](const SnapshotStore::Written& w) {
    writingAtCallback = watched.isWriting();
    onMainThread = std::this_thread::get_id() == mainThread;
    std::lock_guard<std::mutex> lock(resultLock);
    written = w;
    ++calls;
  });

  const Argb original = {255, 60, 160, 90};
  auto live = flatImage(1200, 900, original);
  ASSERT_EQ(watched.takeSnapshot(*live), Request::Started);
  for (int y = 0; y < live->height(); ++y) std::fill(live->row(y), live->row(y) + live->rowBytes(), uint8_t(7));
  live.reset();
  watched.waitForWriter();

  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(writingAtCallback.load());
  EXPECT_FALSE(onMainThread.load());
  {
    std::lock_guard<std::mutex> lock(resultLock);
    EXPECT_TRUE(written.ok) << written.error;
    EXPECT_EQ(written.index, 0);
  }
  SnapshotStore::Restore r = watched.restoreSnapshot(0);
  ASSERT_TRUE(r.ok());
  expectPixel(*r.bitmap, 600, 450, original);
  expectPixel(*r.bitmap, 0, 0, original);
}

TEST_F(SnapshotStoreTest, LiveAlphaIsNeverRaisedWhileWriting) {
  auto live = flatImage(1500, 1000, {128, 64, 64, 64});
  const std::vector<uint8_t> before(live->data(), live->data() + live->byteCount());
  ASSERT_EQ(store.takeSnapshot(*live), Request::Started);
  bool changed = false;
  while (store.isWriting() && !changed)
    changed = std::memcmp(live->data(), before.data(), before.size()) != 0;
  store.waitForWriter();
  changed = changed || std::memcmp(live->data(), before.data(), before.size()) != 0;
  EXPECT_FALSE(changed);
}

TEST_F(SnapshotStoreTest, WriteFailureIsReportedAndLeavesNoPair) {
  SnapshotStore::Written written;  // read only after the writer is joined
  const std::string gone = dir.filePath("removed").toStdString();
  ASSERT_TRUE(QDir(dir.path()).mkdir("removed"));
  SnapshotStore broken(gone, [&](const SnapshotStore::Written& w) { written = w; });
  ASSERT_TRUE(QDir(QString::fromStdString(gone)).removeRecursively());
  ASSERT_EQ(broken.takeSnapshot(*flatImage(8, 8, kStep[0])), Request::Started);
  broken.waitForWriter();
  EXPECT_FALSE(written.ok);
  EXPECT_EQ(written.index, 0);
  EXPECT_NE(written.error.find("removed"), std::string::npos) << written.error;
  EXPECT_EQ(written.reason, std::strerror(ENOENT));
  EXPECT_EQ(broken.undoRedoIndex(), -1) << "the first snapshot failed: no history";
  EXPECT_EQ(broken.undoIndex(), -1);
  EXPECT_EQ(broken.undo().outcome, Outcome::NothingToDo);
  EXPECT_EQ(broken.restoreSnapshot(0).outcome, Outcome::Missing);
}

// Undo right after a request must not race the writer: it waits, and redo
// then reads the pair that was being written, complete. The first snapshot
// is tiny so that undoing to it is over long before the second is written.
TEST_F(SnapshotStoreTest, UndoAndRedoWaitForTheWriter) {
  take(*flatImage(8, 8, kStep[0]));
  auto detailed = busyImage(3000, 2000);
  ASSERT_EQ(store.takeSnapshot(*detailed), Request::Started);
  SnapshotStore::Restore undone = store.undo();
  EXPECT_FALSE(store.isWriting());
  EXPECT_TRUE(exists(store.jpegPath(1)) && exists(store.rlePath(1)));
  ASSERT_TRUE(undone.ok());
  expectPixel(*undone.bitmap, 4, 4, kStep[0]);
  SnapshotStore::Restore redone = store.redo();
  ASSERT_TRUE(redone.ok());
  EXPECT_EQ(redone.bitmap->width(), 3000);
  expectPositions(1, 1);
}

// Pictures above a few megabytes are copied and restored in slices by
// several threads; every slice must arrive, also into a reused copy.
TEST_F(SnapshotStoreTest, LargePicturesArriveWhole) {
  const int width = 2200, height = 2000;  // about 17 MB
  for (int n = 0; n < 2; ++n) take(*flatImage(width, height, kStep[n]));
  for (int n = 0; n < 2; ++n) {
    SnapshotStore::Restore r = store.restoreSnapshot(n);
    ASSERT_TRUE(r.ok());
    for (int y : {0, height / 4 - 1, height / 4, height / 2, 3 * height / 4 + 1, height - 1})
      expectPixel(*r.bitmap, width / 2, y, kStep[n]);
  }
}

}  // namespace
}  // namespace vt
