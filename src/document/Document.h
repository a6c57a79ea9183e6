// Document: one picture without widgets. It owns the buffer and the lock that
// guards it, the picture's file, kind, colour profile and metadata, the undo
// history on disk and the unsaved state, and it opens and saves the picture.
// The editor's canvas, the command line and crash recovery all work on one.
//
// Every change of pixels goes through edit(): it ends a brush stroke still
// being drawn, runs the change under the buffer lock, tells the view which
// rectangle changed, marks the picture unsaved and records one named undo
// step. Observers hear of it through the signals; nothing here paints.
//
// The selection lives here too: the outline, its mask, and the floating
// image with its placement, which anchoring draws into the picture.
#pragma once
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "document/VTTransform.h"
#include "platform/AtomicFileWriter.h"
#include "platform/Bitmap.h"
#include "platform/Geometry.h"
#include "platform/Path.h"
#include "selection/SelectionMask.h"
#include "platform/codecs/Codecs.h"
#include "undo/SnapshotStore.h"

namespace vt {

class DrawContext;

// The whole pixels that cover r, grown by pad on every side.
QRect enclosingPixels(const RectF& r, double pad = 0);

class Document : public QObject {
  Q_OBJECT

 public:
  explicit Document(QObject* parent = nullptr);
  ~Document() override;  // ends the snapshot writer, then removes the undo folder

  // ---- The buffer ----
  Bitmap* bitmap() { return mBitmap.get(); }
  const Bitmap* bitmap() const { return mBitmap.get(); }
  bool hasPicture() const { return mBitmap && !mBitmap->empty(); }
  int width() const { return mBitmap ? mBitmap->width() : 0; }
  int height() const { return mBitmap ? mBitmap->height() : 0; }
  QRect bounds() const { return {0, 0, width(), height()}; }
  // Held while pixels are read or written where the brush's draw thread may
  // be stamping; the draw thread holds it per segment, the display per
  // conversion. Recursive: a change run by edit() may take it again.
  std::unique_lock<std::recursive_mutex> lockBuffer() const { return std::unique_lock(mBufferLock); }
  // Makes bitmap the buffer (a new size: geometry, a restored snapshot of
  // another size). A running stroke is ended first: its thread must not
  // outlive the buffer it stamps into. Takes no undo step.
  void installBitmap(std::unique_ptr<Bitmap> bitmap);

  // ---- The picture's file ----
  const QString& path() const { return mPath; }
  void setPath(const QString& path);
  codecs::FileKind kind() const { return mKind; }
  const std::vector<uint8_t>& iccProfile() const { return mIccProfile; }
  const codecs::PictureMetadata& metadata() const { return mMetadata; }
  int bitsPerChannel() const { return mBitsPerChannel; }
  // True when another program changed or replaced the picture's file since
  // it was opened or last saved here.
  bool fileChangedOnDisk() const;
  // The file's name, "Untitled" for a picture without a file, empty with no picture.
  QString name() const;
  // The main window's title: "photo.jpg — Vantelo", "*photo.jpg — Vantelo".
  QString title() const;

  // ---- Making and opening ----
  // A blank, fully transparent picture with a fresh history; false with the
  // reason in *why when the size is refused (nothing changed then).
  bool newBlank(int width, int height, std::string* why = nullptr);
  // Decodes path and makes it the picture with a fresh history: its first
  // snapshot waits (takeFirstSnapshotIfPending) so a window shows it first.
  // A file that cannot be read changes nothing. The path is not set: the
  // caller makes it the picture's file once it accepts the picture.
  struct OpenResult {
    bool ok = false;
    std::string error;   // why it could not be read, for the user
    bool damaged = false;  // only when allowed: part of the picture is filled in
    std::string damage;
    std::string notice;  // a remark for the status bar
    bool cancelled = false;  // the user stopped it: nothing to tell
  };
  // reducedAtLeast (upright; empty: the natural size) lets a reader that
  // can decode at a reduced scale (JPEG) return the picture smaller, never
  // below that size: for work that shrinks it anyway.
  OpenResult open(const QString& path, bool allowDamaged = false, QSize reducedAtLeast = {});
  // Runs the decode of open(path), returning when it has ended; `cancel` may be
  // set meanwhile to stop it. A window installs one that decodes on another
  // thread while it keeps painting and offers Cancel; the default decodes
  // here (the command line).
  using OpenWorkRunner =
      std::function<void(const QString& path, const std::function<void()>& decode, std::atomic<bool>& cancel)>;
  void setOpenWorkRunner(OpenWorkRunner runner) { mOpenWork = std::move(runner); }
  // Makes pixels the picture as a crash left them: unsaved, path its file.
  bool recover(std::unique_ptr<Bitmap> pixels, const QString& path);
  // Continues the history a process that ended left in `folder`: the folder
  // becomes this document's undo folder (it must hold its lock), `pixels`,
  // read from snapshot `position`, the picture, unsaved unless `position` is
  // `savedPosition`, the snapshot its file holds (-2: none).
  bool recoverHistory(const QString& folder, int position, std::unique_ptr<Bitmap> pixels, const QString& path,
                      int savedPosition);
  // Forgets the selection-independent state of the picture for a new one:
  // kind, profile and metadata (set again by open).
  void clearFileData();

  // ---- Saving ----
  enum class Format { Tiff, Jpeg, Png, Heif, Avif, Webp, Jxl };
  struct SaveResult {
    bool ok = false;
    QString error;  // for the user: why the write failed
    bool locked = false;  // the target is read-only: offer Save As…
  };
  // Encodes the picture with its profile and metadata (through the one
  // encoder entry) and writes it to exactly target through the one atomic
  // writer, so a failed save leaves the old file. On success target becomes
  // the picture's file, in the kind and depth written, and the undo position
  // written counts as saved. `lossless` applies to WebP, AVIF, HEIC and JPEG
  // XL; unset, each kind's usual choice (codecs::usuallyLossless).
  SaveResult save(Format format, const QString& target, int jpegQuality, std::optional<bool> lossless = std::nullopt);
  // The picture's file in that kind as save() would write it, written into
  // `file` as it is encoded, never whole in memory (the batch's outputs,
  // inside their destination folder); the caller puts the file in place when ok.
  codecs::SaveResult encodeInto(OutputFile& file, Format format, int quality,
                                std::optional<bool> lossless = std::nullopt) const;
  // For exports: convert to sRGB on save, and write no metadata but the JPEG comment.
  void setExportOptions(bool toSrgb, bool strip) { mExportToSrgb = toSrgb, mExportStrip = strip; }
  // For one-shot exports asked for sRGB (--export, the batch): converts the
  // pixels to sRGB in place, without an undo step, and makes sRGB the
  // picture's profile, so the save needs no converted copy of the picture.
  // False, nothing changed, when the picture's profile cannot be used.
  bool convertToSrgb();
  // Runs long work (encoding a large picture) and returns when it is done;
  // a window installs one that keeps painting. The default runs it here.
  using LongWorkRunner = std::function<void(const std::function<void()>&)>;
  void setLongWorkRunner(LongWorkRunner runner) { mLongWork = std::move(runner); }

  // ---- The edit gate ----
  // The one way pixels change. Ends a running brush stroke (the finisher),
  // records an opened picture's first snapshot if it is still pending, runs
  // change under the buffer lock, reports rect (image pixels, clipped to the
  // picture) as changed, marks the picture unsaved and takes one undo step
  // called name. A change that returns false changed nothing: no step.
  template <class Change>
  bool edit(const QRect& rect, const QString& name, Change&& change) {
    return runEdit(rect, name, true, wrapChange(std::forward<Change>(change)));
  }
  // The same for a change the history does not record (the clone stamp's
  // source moves): it still marks the picture unsaved.
  template <class Change>
  bool editWithoutStep(const QRect& rect, Change&& change) {
    return runEdit(rect, {}, false, wrapChange(std::forward<Change>(change)));
  }
  // The step of what a brush stroke's thread drew into the buffer already
  // (announcing each rectangle to beforeChange first): as edit() with a
  // change that writes nothing more.
  void recordDrawnStep(const QRect& rect, const QString& name);
  // Called by a thread about to draw into the buffer outside edit() (the
  // brush), under the buffer lock, with the pixels it will touch: the undo
  // writer may still be reading them for the last snapshot.
  void beforeChange(const QRect& rect);
  // The stroke renderer's end: called by edit() before any change. It must
  // join its threads and then record its own step through edit().
  void setStrokeFinisher(std::function<void()> finisher) { mStrokeFinisher = std::move(finisher); }
  void finishStroke();

  // ---- The selection ----
  // The outline (none: nothing selected), the mask of one byte per pixel
  // (0 = selected, 255 = not), and the floating image: its pixels, their
  // colour-adjusted version, the size of the rectangle it came from, its
  // placement, the paste-into outline that also clips it, and whether an
  // undo step holds it as placed. The view's commands edit the outline and
  // the placement in place; the operations below keep the floating image's
  // parts and the mask consistent.
  struct Selection {
    std::optional<Path> outline;
    std::unique_ptr<uint8_t[]> maskData;  // width() x height(), 0 = selected; null: made when needed
    bool maskClear = true;                // the mask holds nothing but its cleared state
    std::unique_ptr<Bitmap> floating;          // the floating pixels
    std::unique_ptr<Bitmap> floatingAdjusted;  // their colour-adjusted version
    SizeF floatingSize;
    VTTransform placement;
    std::optional<Path> pasteInto;
    bool floatingRecorded = false;
  };
  Selection& selection() { return mSelection; }
  const Selection& selection() const { return mSelection; }
  bool hasOutline() const { return mSelection.outline.has_value(); }
  bool floating() const { return mSelection.floating != nullptr; }

  // A mask the size of the picture, cleared; none without a picture or
  // memory for it (logged; the commands that need one say so). It is made
  // with a selection (rebuildSelectionMask) or by a command that needs one
  // (the wand, Select Inverse, a fill in a selection) and goes with the
  // selection: no mask means nothing in it.
  void createSelectionMask();
  void releaseSelectionMask() {
    mSelection.maskData.reset();
    mSelection.maskClear = true;
  }
  // Every pixel unselected (255); INVERT: every pixel selected (0).
  void clearSelectionMask();
  void clearSelectionMaskINVERT();
  // Paints the inside of the outline as 0 (selected), or 255 for INVERT,
  // into the mask; nothing without an outline or a mask.
  void selectionPathToMask();
  void selectionPathToMaskINVERT();
  // The mask of exactly this outline, made when there is none; no outline:
  // nothing selected, and the mask goes.
  void rebuildSelectionMask(Path* outline);
  MaskView selectionMaskView() const;

  // The outline's bounds, with coordinates a hair beside a whole pixel (as
  // a turn there and back leaves them) put on it; and those bounds enlarged
  // to whole pixels: the pixels that float, copy and crop take.
  static RectF snappedBounds(const Path& outline);
  static RectF pixelBounds(const Path& outline);
  // Makes pixels the floating image of the rectangle `from` (its size is
  // the image's size): scale 1, no rotation, centred on the rectangle.
  void startFloating(std::unique_ptr<Bitmap> pixels, const RectF& from);
  // Lifts a copy of the whole pixels covering the outline's bounds
  // (pixelBounds) into the floating image. False, nothing changed, without
  // an outline or when the rectangle is empty or too large for memory.
  bool liftOutline();
  // Drops the floating image and its adjusted version without drawing them.
  void dropFloatingImage();
  // The floating image's size in image pixels (possibly fractional); a
  // bitmap other than the one made for it stands for its own pixel size.
  SizeF selectionImageSize() const;
  // The floating image as it is shown: its adjusted version when there is one.
  const Bitmap* shownSelectionImage() const;
  // Draws the floating image with its placement at opacity, through ctx's
  // transform and clip.
  void drawFloatingImage(DrawContext& ctx, float opacity) const;
  // Records the floating image as placed now as one undo step called name,
  // leaving the buffer as it was. Nothing without an outline or a floating image.
  void recordFloating(const QString& name, float opacity);
  // Draws the floating image into the picture at its placement, clipped to
  // the outline and the paste-into outline, as the step "Anchor", and ends
  // it. The outline stays with keepOutline; otherwise it and the mask are
  // cleared. False (nothing changed) without an outline or a floating image.
  bool anchorFloating(bool keepOutline, float opacity);

  // ---- Unsaved state ----
  // Changes the file does not hold: every recorded change makes it so;
  // opening, New and saving clear it, and undo or redo back to the saved
  // state clears it too.
  bool unsaved() const { return mUnsaved; }

  // ---- Undo ----
  // Records the picture as it is as the next step (name says what made it).
  void takeSnapshot(const QString& name = {});
  // Records the picture with overlay drawn over it (a floating image at its
  // place) as the next step, and leaves the buffer as it was: the step holds
  // what the user sees. region bounds what overlay may touch.
  void takeSnapshotShowing(const QString& name, const QRect& region, const std::function<void(Bitmap&)>& overlay);
  void takeFirstSnapshotIfPending();
  bool firstSnapshotPending() const { return mFirstSnapshotPending; }
  void dontTakeSnapshot();
  void takeSnapshotAgain();
  // For a one-shot job (the command line, a batch picture): no history at
  // all, so no undo folder, no snapshot and no recovery note are made.
  void keepNoHistory();
  // Each moves through the history and makes that snapshot the buffer; a
  // step that cannot be restored beeps nothing here: false, nothing changed.
  bool undo();
  bool redo();
  bool restoreSnapshot(int index);
  // Moves to step index by as many undos or redos as it takes; false, at the
  // step reached, when one of them fails.
  bool goToStep(int index);
  // How the last undo, redo or restore went (for a beep or a log line).
  SnapshotStore::Outcome lastRestoreOutcome() const { return mLastOutcome; }
  bool undoThreadRunning() const;
  bool canUndo() const;
  bool canRedo() const;
  int undoIndex() const;
  int undoRedoIndex() const;
  // The name of the step that made snapshot index ("Fill"); empty when unknown.
  QString stepName(int index) const;
  // The names of every step in the history, oldest first.
  QStringList stepNames() const;
  // The numbers of the steps the history holds, oldest first.
  std::vector<int> stepIndices() const;
  SnapshotStore* snapshotStore() const { return mSnapshots.get(); }
  void setUndoFolder(const QString& folder);
  const QString& undoFolder() const { return mUndoFolder; }
  void resetUndo();
  // The most the undo folder may hold ("Undo history on disk"); past it the
  // oldest steps go (undoStepsDropped), never the one shown or the saved one.
  void setUndoDiskLimit(int64_t bytes);
  // The first failed snapshot of a run, handed out once (the view tells the user).
  std::optional<SnapshotStore::Written> takeFailureToReport();

 signals:
  // Pixels of rect (image coordinates) changed.
  void pixelsChanged(const QRect& rect);
  // The buffer was replaced (new, opened, restored at another size, geometry).
  void bitmapReplaced();
  // A restored snapshot changed the pixels (same size).
  void restored();
  void busyChanged(bool busy);
  // The file, its unsaved state or the undo position changed.
  void stateChanged();
  // A snapshot could not be written, or was refused.
  void snapshotFailed();
  // The oldest `count` steps were dropped to keep within the disk limit.
  void undoStepsDropped(int count);
  // A floating image appeared (true) or went (false).
  void floatingChanged(bool floating);

 private:
  template <class Change>
  static std::function<bool()> wrapChange(Change&& change) {
    if constexpr (std::is_void_v<std::invoke_result_t<Change&>>)
      return [&change] {
        change();
        return true;
      };
    else
      return [&change] { return bool(change()); };
  }
  // No: the change may write anywhere, so the undo writer is first handed
  // the whole buffer; DrawnAlready: each rectangle was announced
  // (beforeChange) as it was drawn.
  enum class Announced { No, DrawnAlready };
  bool runEdit(const QRect& rect, const QString& name, bool takeStep, const std::function<bool()>& change,
               Announced announced = Announced::No);
  codecs::EncodeRequest encodeRequest(Format format, int quality) const;
  void ensureUndoFolder();
  Q_INVOKABLE void snapshotWritten();  // queued by name from the writer thread
  bool applyRestored(SnapshotStore::Restore result);
  void replaced();                           // opened or new: nothing unsaved
  void changedAt(int positionBefore);        // a snapshot was asked for
  void markChangedWithoutStep();
  void undoPositionMoved();
  void saved(int writtenPosition);
  void publishState();  // the signal and the recovery info file, when it changed

  std::unique_ptr<Bitmap> mBitmap;
  mutable std::recursive_mutex mBufferLock;
  // Held by a save's writer thread while it encodes from the buffer; changes
  // of pixels and buffers wait for it. Taken after mBufferLock (callers may
  // hold that already); the writer takes only this one, so a wait ends.
  std::recursive_mutex mBeingWritten;  // an edit may install a new buffer
  QString mPath;
  codecs::FileKind mKind = codecs::FileKind::Unknown;
  std::vector<uint8_t> mIccProfile;
  codecs::PictureMetadata mMetadata;
  int mBitsPerChannel = 8;
  FileStamp mStamp;  // the file's version when opened or last saved
  bool mExportToSrgb = false;
  bool mExportStrip = false;

  std::unique_ptr<SnapshotStore> mSnapshots;
  QString mUndoFolder;
  bool mDontTakeSnapshot = false;
  bool mNoHistory = false;  // a one-shot job's picture: see keepNoHistory()
  int64_t mUndoDiskLimit = SnapshotStore::kDefaultDiskLimit;
  bool mFirstSnapshotPending = false;
  SnapshotStore::Outcome mLastOutcome = SnapshotStore::Outcome::NothingToDo;

  static constexpr int kNoSavedPosition = -2;
  int mSavedUndoPosition = -1;  // the undo position that matches the file
  bool mUnsaved = false;
  QByteArray mPublishedInfo;

  Selection mSelection;

  std::function<void()> mStrokeFinisher;
  bool mFinishingStroke = false;
  LongWorkRunner mLongWork;
  OpenWorkRunner mOpenWork;
};

}  // namespace vt
