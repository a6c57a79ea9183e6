// The picture without widgets: buffer, file, history and unsaved state.
//
// The unsaved state follows the undo history: the position whose snapshot
// matches the file is remembered, so undoing back to it makes the picture
// clean again, and a new snapshot that replaces it in the history forgets it.
#include "document/Document.h"

#include <QFile>
#include <algorithm>
#include <QFileInfo>
#include <QMetaObject>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "document/DocumentInfo.h"
#include "platform/ColorProfile.h"
#include "platform/codecs/Metadata.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/SystemResources.h"

namespace vt {

namespace {

// A restore that read this much gives the freed memory back to the system.
constexpr size_t kLargeRestoreBytes = size_t(32) << 20;

}  // namespace

QRect enclosingPixels(const RectF& r, double pad) {
  if (r.isEmpty() && pad <= 0) return {};
  const int left = int(std::floor(r.x - pad)), top = int(std::floor(r.y - pad));
  const int right = int(std::ceil(r.maxX() + pad)), bottom = int(std::ceil(r.maxY() + pad));
  return {left, top, right - left, bottom - top};
}

Document::Document(QObject* parent) : QObject(parent) {}

Document::~Document() {
  // Let a snapshot writer finish while the document is whole, then remove
  // the private snapshot folder: nobody else can use it.
  mSnapshots.reset();
  paths::removeFolder(mUndoFolder);
}

// ---- the buffer and the file ----

void Document::installBitmap(std::unique_ptr<Bitmap> bitmap) {
  if (!bitmap) return;
  finishStroke();
  {
    auto lock = lockBuffer();
    const std::lock_guard notWhileWritten(mBeingWritten);
    if (mSnapshots) mSnapshots->beforeChange();  // the old buffer goes
    mBitmap = std::move(bitmap);
  }
  emit bitmapReplaced();
}

namespace {

std::string onDisk(const QString& path) { return paths::encodeName(paths::expandTilde(path)).toStdString(); }

}  // namespace

void Document::setPath(const QString& path) {
  // The version of a file the picture is given now counts as the one it holds.
  if (path != mPath) mStamp = fileStamp(onDisk(path));
  mPath = path;
  publishState();
}

QString Document::name() const {
  if (width() == 0 || height() == 0) return {};
  return mPath.isEmpty() ? QString("Untitled") : QFileInfo(mPath).fileName();
}

QString Document::title() const {
  const QString shown = name();
  if (shown.isEmpty()) return "Vantelo";
  return (mUnsaved ? "*" : "") + shown + " \u2014 Vantelo";
}

void Document::clearFileData() {
  mKind = codecs::FileKind::Unknown;
  mIccProfile.clear();
  mMetadata = {};
  mBitsPerChannel = 8;
  mStamp = {};
}

// ---- making and opening ----

bool Document::newBlank(int width, int height, std::string* why) {
  auto blank = Bitmap::create(width, height, why);
  if (!blank) return false;
  installBitmap(std::move(blank));
  clearFileData();
  resetUndo();
  replaced();
  takeSnapshot("New");
  return true;
}

Document::OpenResult Document::open(const QString& path, bool allowDamaged, QSize reducedAtLeast) {
  codecs::DecodeResult decoded;
  std::atomic<bool> cancel{false};
  const std::function<void()> decode = [&] {
    codecs::DecodeOptions options{allowDamaged, &cancel};
    options.minWidth = reducedAtLeast.width();
    options.minHeight = reducedAtLeast.height();
    decoded = codecs::decodeFile(paths::encodeName(path).toStdString(), options);
  };
  if (mOpenWork)
    mOpenWork(path, decode, cancel);
  else
    decode();
  // A Cancel that came as the last row was read still means "leave it".
  if (cancel.load()) return {false, codecs::kDecodeCancelled, false, {}, {}, true};
  if (!decoded.ok()) return {false, decoded.error, false, {}, {}};
  installBitmap(std::move(decoded.bitmap));
  mKind = decoded.kind;
  mIccProfile = std::move(decoded.iccProfile);
  mMetadata = std::move(decoded.metadata);
  mBitsPerChannel = decoded.bitsPerChannel;
  mStamp = fileStamp(onDisk(path));
  resetUndo();
  replaced();
  mFirstSnapshotPending = true;
  return {true, {}, decoded.damaged, decoded.damage, decoded.notice};
}

bool Document::recover(std::unique_ptr<Bitmap> pixels, const QString& path) {
  if (!pixels || pixels->empty()) return false;
  installBitmap(std::move(pixels));
  clearFileData();
  // The picture's file says what its numbers mean: its profile and metadata
  // come back with the pixels, so a save after recovery keeps them.
  if (!path.isEmpty()) {
    codecs::PictureExtras extras = codecs::readPictureExtrasOfFile(onDisk(path));
    if (color::profileColourSpace(extras.iccProfile) == color::kRgbSpace) mIccProfile = std::move(extras.iccProfile);
    mMetadata = std::move(extras.metadata);
  }
  resetUndo();
  mPath = path;
  // Unsaved from the start, and no snapshot matches the file.
  mSavedUndoPosition = kNoSavedPosition;
  mUnsaved = true;
  takeSnapshot("Recovered Picture");
  publishState();
  return true;
}

bool Document::recoverHistory(const QString& folder, int position, std::unique_ptr<Bitmap> pixels,
                              const QString& path, int savedPosition) {
  if (!pixels || pixels->empty()) return false;
  installBitmap(std::move(pixels));
  clearFileData();
  mFirstSnapshotPending = false;
  setUndoFolder(folder);
  mPath = path;
  mStamp = fileStamp(onDisk(path));
  if (!mSnapshots || mSnapshots->adoptHistory(position) != position) {
    // Its files went meanwhile: the picture stays, with a history of its own.
    resetUndo();
    mSavedUndoPosition = kNoSavedPosition;
    mUnsaved = true;
    takeSnapshot("Recovered Picture");
    publishState();
    return true;
  }
  // Read once more, so that the store learns the fingerprints of the picture
  // shown and the next step writes only the tiles it changes.
  mSnapshots->restoreSnapshot(position, mBitmap.get());
  mSavedUndoPosition = savedPosition;
  mUnsaved = position != savedPosition;
  publishState();
  return true;
}

// ---- saving ----

namespace {

codecs::FileKind kindOf(Document::Format format) {
  switch (format) {
    case Document::Format::Tiff: return codecs::FileKind::Tiff;
    case Document::Format::Jpeg: return codecs::FileKind::Jpeg;
    case Document::Format::Png: break;
    case Document::Format::Heif: return codecs::FileKind::Heif;
    case Document::Format::Avif: return codecs::FileKind::Avif;
    case Document::Format::Webp: return codecs::FileKind::Webp;
    case Document::Format::Jxl: return codecs::FileKind::Jxl;
  }
  return codecs::FileKind::Png;
}

}  // namespace

bool Document::fileChangedOnDisk() const {
  return !mPath.isEmpty() && changedSince(onDisk(mPath), mStamp);
}

// What a file of the picture in that kind carries: its profile and metadata,
// as the export options allow.
codecs::EncodeRequest Document::encodeRequest(Format format, int quality) const {
  codecs::EncodeRequest request;
  request.kind = kindOf(format);
  request.quality = quality;
  request.iccProfile = mIccProfile;
  request.metadata = mMetadata;
  request.toSrgb = mExportToSrgb;
  request.strip = mExportStrip;
  return request;
}

bool Document::convertToSrgb() {
  if (!hasPicture() || color::isSrgb(mIccProfile)) return true;
  bool converted = false;
  editWithoutStep(bounds(), [&] { return converted = color::convertRgb(*mBitmap, mIccProfile, {}); });
  if (!converted) return false;
  mIccProfile = color::srgbProfile();
  return true;
}

codecs::SaveResult Document::encodeInto(OutputFile& file, Format format, int quality,
                                       std::optional<bool> lossless) const {
  if (!hasPicture()) return {false, false, "There is no picture to save.", {}};
  codecs::EncodeRequest request = encodeRequest(format, quality);
  auto lock = lockBuffer();
  request.lossless = lossless.value_or(codecs::usuallyLossless(request.kind, *mBitmap));
  return codecs::encodePictureInto(*mBitmap, request, file);
}

Document::SaveResult Document::save(Format format, const QString& target, int jpegQuality,
                                    std::optional<bool> lossless) {
  if (!hasPicture()) return {false, "There is no picture to save."};
  finishStroke();  // before the position below: it may record a step
  // The file holds the state of now, even when a change lands while it is written.
  const int writtenPosition = undoRedoIndex();
  codecs::EncodeRequest request = encodeRequest(format, jpegQuality);
  const std::string path = paths::encodeName(target).toStdString();
  codecs::SaveResult written;
  auto write = [&](const Bitmap& pixels) {
    request.lossless = lossless.value_or(codecs::usuallyLossless(request.kind, pixels));
    written = codecs::savePicture(pixels, request, path);  // encoded straight into the file
  };
  // The picture is encoded from the buffer itself, not a copy. A window
  // keeps painting meanwhile (the display only reads), and a change that
  // lands meanwhile (a queued result; user input waits) waits at the edit
  // gate until the writer is done (a stroke still being drawn was ended
  // above). The writer's thread holds the guard, so a wait on the main
  // thread ends.
  if (mLongWork) {
    mLongWork([&] {
      const std::lock_guard beingWritten(mBeingWritten);
      write(*mBitmap);
    });
  } else {
    write(*mBitmap);  // nothing else runs that could change it
  }
  if (!written.ok) return {false, QString::fromStdString(written.error), written.locked};
  mPath = target;
  mKind = request.kind;
  mBitsPerChannel = 8;  // the file now holds what the buffer does
  mStamp = fileStamp(path);
  saved(writtenPosition);
  return {true, {}};
}

// ---- the edit gate ----

void Document::finishStroke() {
  // Whatever comes next may change the picture: an opened picture still
  // waiting for its first snapshot gets it now, unchanged.
  takeFirstSnapshotIfPending();
  if (!mStrokeFinisher || mFinishingStroke) return;
  mFinishingStroke = true;
  mStrokeFinisher();
  mFinishingStroke = false;
}

void Document::recordDrawnStep(const QRect& rect, const QString& name) {
  runEdit(rect, name, true, [] { return true; }, Announced::DrawnAlready);
}

void Document::beforeChange(const QRect& rect) {
  if (mSnapshots) mSnapshots->beforeChange(rect.x(), rect.y(), rect.width(), rect.height());
}

bool Document::runEdit(const QRect& rect, const QString& name, bool takeStep, const std::function<bool()>& change,
                       Announced announced) {
  finishStroke();
  if (!hasPicture()) return false;
  if (takeStep) {
    ensureUndoFolder();
    if (mSnapshots) mSnapshots->waitForRoom();  // before the lock: the display keeps painting
  }
  bool changed;
  {
    auto lock = lockBuffer();
    const std::lock_guard notWhileWritten(mBeingWritten);
    // A change may write anywhere, whatever rectangle it reports.
    if (mSnapshots && announced == Announced::No) mSnapshots->beforeChange();
    changed = change();
  }
  if (!changed) return false;
  const QRect dirty = rect.intersected(bounds());
  if (!dirty.isEmpty()) emit pixelsChanged(dirty);
  if (takeStep && !mNoHistory) takeSnapshot(name);
  else markChangedWithoutStep();
  return true;
}

// ---- unsaved state ----

void Document::replaced() {
  mSavedUndoPosition = -1;  // the first snapshot, number 0, will be the picture as it came
  mUnsaved = false;
  publishState();
}

void Document::changedAt(int positionBefore) {
  const int position = undoRedoIndex();
  const bool firstOfFreshPicture = positionBefore == -1 && mSavedUndoPosition == -1 && !mUnsaved;
  if (firstOfFreshPicture) {
    // The snapshot of a picture just opened or made holds what its file holds.
    if (position == 0) mSavedUndoPosition = 0;
  } else {
    // A snapshot numbered at or below the saved one has cut that one out of
    // the history; a change that got no snapshot of its own matches none.
    if (position == positionBefore || position <= mSavedUndoPosition) mSavedUndoPosition = kNoSavedPosition;
    mUnsaved = true;
  }
  publishState();
}

void Document::markChangedWithoutStep() {
  // The picture now differs from its snapshot, but that snapshot still holds
  // what it held: undoing or redoing back to the saved one is clean again.
  mUnsaved = true;
  publishState();
}

void Document::undoPositionMoved() {
  mUnsaved = undoRedoIndex() != mSavedUndoPosition;
  publishState();
}

void Document::saved(int writtenPosition) {
  mSavedUndoPosition = writtenPosition;
  mUnsaved = undoRedoIndex() != writtenPosition;
  publishState();
}

void Document::publishState() {
  emit stateChanged();
  if (mSnapshots) mSnapshots->setSavedIndex(mSavedUndoPosition);
  if (mUndoFolder.isEmpty() || !hasPicture()) return;
  DocumentInfo info{mPath, mUnsaved, undoRedoIndex(), mSavedUndoPosition};
  info.setStamp(mStamp);
  const QByteArray encoded = info.encode();
  // Written only when it says something new.
  const QByteArray published = mUndoFolder.toUtf8() + '\n' + encoded;
  if (published == mPublishedInfo) return;
  if (DocumentInfo::write(mUndoFolder, encoded)) mPublishedInfo = published;
}

// ---- undo ----

void Document::setUndoFolder(const QString& folder) {
  mSnapshots.reset();  // finishes writing into the old folder
  // The folder is this document's alone: one it no longer uses would only be left behind.
  if (!mUndoFolder.isEmpty() && mUndoFolder != folder) paths::removeFolder(mUndoFolder);
  mUndoFolder = folder;
  mPublishedInfo.clear();
  if (folder.isEmpty()) return;
  // The writer reports on its own thread; the document hears of it on its
  // own, through a call queued by name (see VTCanvas::postCanvasUpdate).
  mSnapshots = std::make_unique<SnapshotStore>(folder.toStdString(), [this](const SnapshotStore::Written&) {
    QMetaObject::invokeMethod(this, "snapshotWritten", Qt::QueuedConnection);
  });
  if (mDontTakeSnapshot) mSnapshots->dontTakeSnapshot();  // a new store keeps the setting
  mSnapshots->setDiskLimit(mUndoDiskLimit);
}

void Document::setUndoDiskLimit(int64_t bytes) {
  mUndoDiskLimit = bytes;
  if (!mSnapshots) return;
  mSnapshots->setDiskLimit(bytes);
  if (const int dropped = mSnapshots->takeDroppedSteps()) {
    emit undoStepsDropped(dropped);
    publishState();
  }
}

void Document::snapshotWritten() {
  if (!mSnapshots) return;
  mSnapshots->collectWritten();
  const bool busy = mSnapshots->isWriting();
  emit busyChanged(busy);
  emit snapshotFailed();
  if (const int dropped = mSnapshots->takeDroppedSteps()) {
    emit undoStepsDropped(dropped);
    publishState();
  }
  // A writer that is done may have moved the undo position the info file records.
  if (!busy) publishState();
}

std::optional<SnapshotStore::Written> Document::takeFailureToReport() {
  if (!mSnapshots) return std::nullopt;
  return mSnapshots->takeFailureToReport();
}

void Document::ensureUndoFolder() {
  if (!mSnapshots && !mNoHistory) setUndoFolder(paths::makePrivateUndoFolder());
}

void Document::keepNoHistory() {
  mNoHistory = true;
  dontTakeSnapshot();
}

void Document::resetUndo() {
  ensureUndoFolder();
  if (mSnapshots) mSnapshots->reset();
}

bool Document::undoThreadRunning() const { return mSnapshots && mSnapshots->isWriting(); }

// The positions as the snapshots written so far have settled them.
int Document::undoIndex() const {
  if (!mSnapshots) return -1;
  mSnapshots->collectWritten();
  return mSnapshots->undoIndex();
}

int Document::undoRedoIndex() const {
  if (!mSnapshots) return -1;
  mSnapshots->collectWritten();
  return mSnapshots->undoRedoIndex();
}

void Document::dontTakeSnapshot() {
  mDontTakeSnapshot = true;
  if (mSnapshots) mSnapshots->dontTakeSnapshot();
}

void Document::takeSnapshotAgain() {
  mDontTakeSnapshot = false;
  if (mSnapshots) mSnapshots->takeSnapshotAgain();
}

void Document::takeSnapshot(const QString& name) {
  mFirstSnapshotPending = false;
  ensureUndoFolder();
  if (mNoHistory) return;
  if (!mSnapshots || !hasPicture()) return;
  const int positionBefore = undoRedoIndex();
  // A full queue is waited for before the lock, so the brush's draw thread
  // keeps painting meanwhile; the copy itself is made under the lock.
  mSnapshots->waitForRoom();
  SnapshotStore::Request request;
  {
    auto lock = lockBuffer();
    request = mSnapshots->takeSnapshot(*mBitmap, name.toStdString());
  }
  if (request == SnapshotStore::Request::Started) emit busyChanged(true);
  if (request == SnapshotStore::Request::Refused) emit snapshotFailed();
  changedAt(positionBefore);
}

void Document::takeSnapshotShowing(const QString& name, const QRect& region,
                                   const std::function<void(Bitmap&)>& overlay) {
  finishStroke();
  if (!hasPicture()) return;
  const QRect kept = region.intersected(bounds());
  auto lock = lockBuffer();
  // The rows under the overlay are kept and put back, so the display (which
  // takes the lock) never sees the overlay in the buffer.
  const size_t rowBytes = size_t(kept.width()) * 4;
  std::vector<uint8_t> saved(rowBytes * size_t(std::max(0, kept.height())));
  for (int y = 0; y < kept.height(); ++y)
    std::memcpy(saved.data() + size_t(y) * rowBytes, mBitmap->pixel(kept.left(), kept.top() + y), rowBytes);
  if (mSnapshots) mSnapshots->beforeChange(kept.x(), kept.y(), kept.width(), kept.height());
  if (!kept.isEmpty()) overlay(*mBitmap);
  takeSnapshot(name);
  // The step may still be read from the buffer: it gets the overlaid rows first.
  if (mSnapshots) mSnapshots->beforeChange(kept.x(), kept.y(), kept.width(), kept.height());
  for (int y = 0; y < kept.height(); ++y)
    std::memcpy(mBitmap->pixel(kept.left(), kept.top() + y), saved.data() + size_t(y) * rowBytes, rowBytes);
}

void Document::takeFirstSnapshotIfPending() {
  if (!mFirstSnapshotPending) return;
  VT_LOG("takeSnapshot of the opened picture");
  takeSnapshot("Open");
}

bool Document::canUndo() const {
  if (!mSnapshots) return false;
  mSnapshots->collectWritten();
  return mSnapshots->canUndo();
}

bool Document::canRedo() const {
  if (!mSnapshots) return false;
  mSnapshots->collectWritten();
  return mSnapshots->canRedo();
}

// The names travel with the snapshots, so a recovered history keeps them.
QString Document::stepName(int index) const {
  if (!mSnapshots) return {};
  return QString::fromStdString(mSnapshots->commandName(index));
}

QStringList Document::stepNames() const {
  QStringList names;
  for (int i = 0; i <= undoIndex(); ++i) names << stepName(i);
  return names;
}

// Steps dropped for the disk limit leave gaps in the numbers.
std::vector<int> Document::stepIndices() const {
  std::vector<int> indices;
  if (!mSnapshots) return indices;
  mSnapshots->collectWritten();
  for (const SnapshotStore::Step& step : mSnapshots->steps()) indices.push_back(step.index);
  return indices;
}

// Each ends a stroke still rendering first, so that its snapshot is in the
// history before the position moves.
bool Document::undo() {
  if (!mSnapshots) return false;
  finishStroke();
  return applyRestored(mSnapshots->undo(mBitmap.get()));
}

bool Document::redo() {
  if (!mSnapshots) return false;
  finishStroke();
  return applyRestored(mSnapshots->redo(mBitmap.get()));
}

bool Document::restoreSnapshot(int index) {
  if (!mSnapshots) return false;
  finishStroke();
  return applyRestored(mSnapshots->restoreSnapshot(index, mBitmap.get()));
}

bool Document::goToStep(int index) {
  if (!mSnapshots || index < 0 || index > undoIndex()) return false;
  const std::vector<int> steps = stepIndices();
  if (std::find(steps.begin(), steps.end(), index) == steps.end()) return false;  // dropped
  while (undoRedoIndex() > index)
    if (!undo()) return false;
  while (undoRedoIndex() < index)
    if (!redo()) return false;
  return true;
}

// A restored snapshot replaces the tiles in which the pixels differ; a
// snapshot of another size makes a new buffer as for any new picture.
bool Document::applyRestored(SnapshotStore::Restore result) {
  mLastOutcome = result.outcome;
  if (!result.ok()) {
    if (result.outcome != SnapshotStore::Outcome::NothingToDo)
      VT_LOG("restoreSnapshot: snapshot %d is missing or damaged", mSnapshots->undoRedoIndex());
    return false;
  }
  const bool sameSize = mBitmap && !result.bitmap;
  if (!sameSize) {
    installBitmap(std::move(result.bitmap));
  } else {
    {
      auto lock = lockBuffer();
      const std::lock_guard notWhileWritten(mBeingWritten);
      mSnapshots->beforeChange();
      result.applyTo(*mBitmap);
    }
    const std::array<int, 4> changed = result.changedBounds();
    size_t readBytes = 0;
    for (const SnapshotStore::Restore::Tile& tile : result.tiles) readBytes += tile.packed.size();
    result = {};
    if (readBytes >= kLargeRestoreBytes) system::returnFreedMemory();
    emit restored();
    if (changed[2] > 0 && changed[3] > 0) emit pixelsChanged(QRect(changed[0], changed[1], changed[2], changed[3]));
  }
  undoPositionMoved();
  return true;
}

}  // namespace vt
