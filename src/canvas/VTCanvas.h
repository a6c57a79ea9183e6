// VTCanvas: the one document and the view that shows it. It holds the image
// being edited (one 32-bit buffer), the current tool and its parameters, the
// selection and the floating selection, the undo bookkeeping, the marching
// ants and the 2x display mode. Its members live in the folder of their
// concern (canvas/, input/, selection/, undo/ ...).
#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "document/Document.h"
#include "document/VTTransform.h"
#include "input/ToolIntent.h"
#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/Path.h"
#include "undo/SnapshotStore.h"

class QAbstractButton;
class QAction;
class QColor;
class QComboBox;
class QLineEdit;
class QScrollArea;
class QSlider;
class QSpinBox;
class QTimer;

namespace vt {

struct MaskView;

enum ToolId : int {
  ShapeSelection = 0,
  Lasso = 1,
  MagicWand = 2,
  Brush = 3,
  Pencil = 4,
  Eraser = 5,
  FloodFill = 6,
  Eyedropper = 7,
  Text = 8,
  CloneStamp = 9,
};

// The controls of the main window the canvas talks to; any may be null
// (tests and the command line run canvases without a window).
struct CanvasControls {
  QComboBox* toolPopUp = nullptr;
  QAbstractButton* colorWell = nullptr;
  QComboBox* zoomPopUp = nullptr;
  QComboBox* brushPopUp = nullptr;
  QSlider* toleranceSlider = nullptr;
  QSpinBox* toleranceField = nullptr;
  QWidget* busyIndicator = nullptr;
  QLineEdit* infoField = nullptr;
  QAction* retinaMenuItem = nullptr;
  QWidget* sizeControl = nullptr;
};

// A stroke point as the pointer queue stores it.
struct StrokePoint {
  float x = 0, y = 0;
};

class VTCanvas : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPointQueueCapacity = 3'200'000;

  explicit VTCanvas(QWidget* parent = nullptr);
  ~VTCanvas() override;

  // Runs once the controls are connected: crosshair cursor, observers, 2x mode.
  void awakeFromNib(const CanvasControls& controls);
  const CanvasControls& controls() const { return mControls; }

  // ---- Creating and opening images (canvas/VTCanvas.cpp) ----
  // A blank, fully transparent image; false (with an alert) when the size is refused.
  bool newImageWithSize(SizeF size);
  // True when a picture of W x H with that colour profile fits in the
  // memory left, counting what this view shows it with; the reason in *why.
  bool pictureFits(int64_t width, int64_t height, const std::vector<uint8_t>& profile, std::string* why) const;
  // A buffer the undo store fills itself: no comment, undo left alone.
  bool newImageForMeWithSize(SizeF size);
  // What an open does with a damaged picture (a photo cut short): refuse it
  // like any unreadable file, or show the part that could be read with an
  // alert that says so. The editor's own open commands show it; jobs refuse.
  enum class DamagedPicture { Refuse, ShowWithAlert };
  // Makes path the image's file and opens it; the empty string only forgets
  // the file. A file that cannot be opened is reported and changes nothing.
  bool setImagePath(const QString& path, DamagedPicture damaged = DamagedPicture::Refuse);
  bool openIt(const QString& path, DamagedPicture damaged = DamagedPicture::Refuse);
  bool imageLoaded() const;
  bool imagePathNil();
  SizeF imageSize() const;
  const QString& imagePath() const;
  // Replaces the picture's file only (saving under a new name, tests).
  void setImagePathOnly(const QString& path);

  // The picture this canvas shows and edits.
  Document& document() { return *mDocument; }
  const Document& document() const { return *mDocument; }
  Bitmap* bitmap();
  const Bitmap* bitmap() const;
  // Takes a finished buffer as the image (geometry, undo); size follows it.
  void replaceBitmap(std::unique_ptr<Bitmap> bitmap);

  // ---- Saving (canvas/VTCanvas_save.cpp); each reports a failed write ----
  bool saveImage();
  // Through one panel whose kind filter or typed extension chooses the kind;
  // a typed extension is never changed (a name without one of our kinds gets
  // the chosen kind's added), and a lossy kind asks for its quality.
  bool saveImageAs();
  bool saveImageAsTIFF();  // through a save panel
  bool saveImageAsJPEG();
  bool saveImageAsTIFF(const QString& path);
  bool saveImageAsJPEG(const QString& path);
  bool saveImageAsPNG(const QString& path);
  // The kinds phones and the web make, through their own save panels.
  bool saveImageAsWebP();
  bool saveImageAsAVIF();
  bool saveImageAsJXL();
  bool quickSave(const QString& path);  // TIFF to exactly this path
  void openWithPreview();
  // path without the extension of its last component, plus "." + extension.
  static QString targetName(const QString& path, const QString& extension);
  enum class SaveFormat { Tiff, Jpeg, Png, Heif, Avif, Webp, Jxl };  // as Document::Format
  // The format a file name's extension names, in any letter case; none for
  // the kinds we only read (PSD) and for names without one.
  static std::optional<SaveFormat> formatNamedBy(const QString& path);
  // The panel's filters, one per kind we write: "TIFF (*.tiff *.tif)" ...
  static QStringList saveKindFilters();
  // The file Save As writes for a typed name and the filter's kind, and the kind it is written in.
  static QString saveAsTarget(const QString& typed, SaveFormat chosen, SaveFormat* format);
  // The file a save of this kind to path writes: path itself when its
  // extension is a spelling of the kind (photo.JPEG, scan.tif), otherwise
  // targetName with the kind's usual extension.
  static QString fileNameForKind(const QString& path, SaveFormat format);

  // JPEG quality of the saves: the user's preference, unless a job set its own.
  int jpegQuality() const;
  void setJpegQuality(std::optional<int> quality) { mJpegQuality = quality; }
  // Lossless or lossy WebP, AVIF, HEIC and JPEG XL saves, when a job asks;
  // unset, each kind's usual choice.
  void setLossless(std::optional<bool> lossless) { mLossless = lossless; }

  // ---- Document state (canvas/VTCanvas_document.cpp) ----
  // Whether the picture has changes its file does not hold: every change that
  // takes a snapshot makes it so; opening, New and saving to the picture's
  // own file clear it, and undo or redo back to the saved state clear it too.
  bool hasUnsavedChanges() const;
  // The file's name, "Untitled" for a picture without a file, empty with no picture.
  QString documentName() const;
  // The main window's title: "photo.jpg — Vantelo", "*photo.jpg — Vantelo".
  QString documentTitle() const;
  // Makes pixels the picture, as a crash left them: path is its file, and
  // the picture counts as unsaved. False, nothing changed, when refused.
  bool recoverPicture(std::unique_ptr<Bitmap> pixels, const QString& path);

  // ---- Rendering (canvas/VTCanvas_draw.cpp) ----
  void selectionTimerFired();
  void restartMarchingAnts();
  void stopMarchingAnts();
  float selectionPhase() const { return mSelectionPhase; }
  // The screen scale: mZoom, halved in 2x display mode.
  double screenScale() const;
  // The selection outline a shape drag from p1 to p2 gives with the modifiers.
  static Path shapeOutline(PointF p1, PointF p2, int modifiers);
  // The shape of the drag under way: the options bar's Square and Oval as
  // the press found them, and the keys held now (as the keys always did,
  // a key pressed or let go during the drag counts).
  int shapeModifiers() const;
  // What the current press means (set when the button goes down), and the
  // options bar's choices it was made from.
  ToolIntent mIntent;
  ToolChoices mPressChoices;
  // The pixel corner nearest to p. The shape and lasso tools build their
  // outlines from these at every zoom, so the rubber band, the stored outline
  // and the selected pixels agree exactly.
  static PointF pixelCorner(PointF p) { return {std::round(p.x), std::round(p.y)}; }
  // Asking for a redraw. The canvas keeps a reduced copy of the image for
  // zooms below 100 %, so every request through the canvas also marks that
  // part of the copy as out of date (they hide QWidget's, which only repaint);
  // updateOverlay asks for a redraw where only the ants, rubber bands or
  // previews moved and the pixels did not change.
  void update();
  void update(const QRect& widgetRect);
  void update(const QRegion& widgetRegion);
  void update(int x, int y, int w, int h) { update(QRect(x, y, w, h)); }
  void repaint();
  void updateOverlay(const QRect& widgetRect = {});
  // Marks image pixels as changed without asking for a redraw.
  void imageDirty(const RectF& imageRect);
  // The device pixels one image pixel takes on a paint device of this ratio.
  double deviceScale(double devicePixelRatio) const { return screenScale() * devicePixelRatio; }
  // Where the clone stamp copies from now: the source point, or, while
  // painting, the point under the pointer moved by the stroke's offset.
  std::optional<PointF> cloneSourceMarker() const;
  QRect cloneMarkerRect() const;
  // The brush, pencil, eraser and clone stamp show their size as a circle
  // around the pointer; where it is drawn now (widget pixels), empty if nowhere.
  bool showsSizeOutline() const;
  QRect sizeOutlineRect() const;

  // ---- View controls (canvas/VTCanvas_view.cpp) ----
  // Applies the pop-up's item: a step, the current scale, or "Fit".
  void zoom();
  // Shows the picture at any scale (clamped to kMinZoom...kMaxZoom); the
  // pop-up shows the step of that factor, or an item of its own ("8.3 %").
  void setZoomFactor(double factor);
  static constexpr double kMinZoom = 0.001, kMaxZoom = 8.0;
  static inline const QString kFitTitle = QStringLiteral("Fit");
  // The pop-up title of a factor: "100 %", "8.3 %".
  static QString zoomTitle(double factor);
  // The nearest step above (direction > 0) or below the current scale; none
  // past the last step.
  std::optional<double> nextZoomStep(int direction) const;
  void tool();
  void toleranceSlider();
  void retina();
  // ---- Navigation (canvas/VTCanvas_navigate.cpp) ----
  // Zoom steps as + and - take them; with a point of the scroll view's
  // viewport, the image point under it stays there.
  void zoomIn(std::optional<QPoint> anchor = std::nullopt);
  void zoomOut(std::optional<QPoint> anchor = std::nullopt);
  void actualSize();   // the 100 % step
  // The scale that shows the whole picture exactly, with no scroll bar
  // (at most the largest step).
  void fitInWindow();
  // For a picture just opened: fitted when it is larger than the window, 100 % otherwise.
  void showWholePicture();
  // Panning: the middle button, or the left one with Space held, drags the picture.
  bool panning() const { return mPanning; }
  // The image point under a widget point of the canvas.
  PointF imagePointAt(QPointF widgetPoint) const { return {widgetPoint.x() / screenScale(), widgetPoint.y() / screenScale()}; }

  // The image area the scroll view shows: its frame size divided by the scale.
  SizeF clipBoundsSize() const;
  QScrollArea* scrollArea() const;
  static double zoomFactorFromTitle(const QString& title);

  // ---- Selection state shared by many commands ----
  bool selectionNil() const { return !mSelectionPath.has_value(); }
  void setInfoText(const QString& text);
  const QString& infoText() const { return mInfoText; }

  // ---- Undo (undo/VTCanvas_undo.cpp) ----
  // Records the picture as the next undo step. It is never dropped: while
  // earlier snapshots are still being written it is queued behind them, and
  // waits at most for one of them to be encoded. A snapshot that cannot be
  // written is told to the user (once) and leaves the history as it was.
  void takeSnapshot();
  // The opened picture's snapshot, a moment after opening, unless a change
  // has recorded it already.
  void takeSnapshotT();
  // Takes that snapshot now, before a change would be mixed into it.
  void takeFirstSnapshotIfPending();
  void dontTakeSnapshot();
  void takeSnapshotAgain();
  void undo();
  void redo();
  void restoreSnapshot(int index);
  // The History window's choice: to step index, as many undos or redos as it takes.
  void goToStep(int index);
  // Snapshots are being written (the busy indicator shows).
  bool undoThreadRunning() const;
  // Undo has a step to go back to: an older snapshot, or the last one written
  // when the changes after it could not be recorded.
  bool canUndo() const;
  int undoIndex() const;      // the newest snapshot, the limit of redo
  int undoRedoIndex() const;  // the snapshot that matches the image shown
  SnapshotStore* snapshotStore() const;
  // The private folder of this canvas's snapshots (made when first needed).
  void setUndoFolder(const QString& folder);
  const QString& undoFolder() const;
  void resetUndo();
  // Continues the history a process that ended left in `folder`: the folder
  // becomes this canvas's undo folder, `pixels` (snapshot `position`) the
  // picture, unsaved unless it is the snapshot `savedPosition` that the
  // file holds (-2: none). False when the folder cannot be taken over.
  bool recoverHistory(const QString& folder, int position, std::unique_ptr<Bitmap> pixels, const QString& path,
                      int savedPosition);

  // ---- Fields, named as the rest of the editor knows them ----
  // The picture and its selection. First: the selection's names below are
  // the document's own fields, under the names the editor knows them by.
  std::unique_ptr<Document> mDocument = std::make_unique<Document>();
  Color mColor = Color::black();
  int mTool = ShapeSelection;
  float mSize = 20.0f;
  float mZoom = 1.0f;
  std::atomic<bool> mIsMouseDown{false};
  std::atomic<bool> mDrawFinishedFlag{true};
  std::unique_ptr<StrokePoint[]> _ptArray;  // allocated once, with the canvas
  std::atomic<uint32_t> _ptIndex{0};
  QImage mBrushImage;
  PointF mPt1, mPt2;
  PointF mCloneStampRefPt;
  PointF mCloneLastDab;       // where the clone stamp's last dab of this drag is
  bool mCloneDabbed = false;  // this drag has laid a dab
  bool mCloneSourceSet = false;
  QRect mCloneMarkerShown;  // where the source marker was last drawn
  bool mMove = false;
  bool mPolygonLasso = false;
  std::optional<Path> mAuxSelectionPath;
  std::optional<Path>& mSelectionPath = mDocument->selection().outline;
  std::unique_ptr<uint8_t[]>& mSelectionMaskData = mDocument->selection().maskData;  // W x H, 0 = selected
  bool& mSelectionMaskClear = mDocument->selection().maskClear;
  float mSelectionPhase = 0.0f;
  QTimer* mSelectionTimer = nullptr;
  std::unique_ptr<Bitmap>& mSelectionImage = mDocument->selection().floating;  // the floating pixels
  std::unique_ptr<Bitmap>& mSelectionImageAdjusted = mDocument->selection().floatingAdjusted;
  std::optional<Path> mPencilPath;
  struct UndoRect {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
  } mUndoRect;
  VTTransform& mTransformRecord = mDocument->selection().placement;
  std::array<RectF, 5> mRect{};  // pending redraw rectangles of the stroke renderer
  std::optional<Path>& mPasteIntoSelectionPath = mDocument->selection().pasteInto;
  bool m2xRetina = false;

  // ---- Selection mask (selection/VTCanvas_mask.cpp) ----
  void createSelectionMask();
  void releaseSelectionMask();
  void clearSelectionMask();
  void clearSelectionMaskINVERT();
  // Paint the inside of mSelectionPath as 0 (selected) or 255 into the mask,
  // even-odd and anti-aliased; the outline keeps the even-odd rule. Nothing
  // happens without an outline or a mask. Callers clear the mask first.
  void selectionPathToMask();
  void selectionPathToMaskINVERT();
  // The mask, made now when an earlier attempt found no memory for it. False
  // without an image, or after an alert that the picture is too large for a
  // selection here; the caller then changes nothing.
  bool ensureSelectionMask();
  // The mask of exactly this outline (none: nothing selected), whatever the
  // mask held before: cleared, then the outline painted in.
  void rebuildSelectionMask(Path* outline);
  MaskView selectionMaskView() const;

  // ---- Selection commands (selection/VTCanvas_selection.cpp) ----
  // Menu actions. selectNoneAction is selectNone and then the sound "Frog";
  // anchorSelectionAction floats when nothing floats and anchors otherwise.
  void selectAll();
  void selectNoneAction();
  void selectInverse();  // beeps without an outline
  void anchorSelectionAction();
  // Drops the floating image unseen, the outline and the paste-into outline.
  // A floating image that was there is a change: dropping it is an undo
  // step of its own ("Remove Floating").
  void selectNone();
  // Lifts a copy of the whole pixels covering the outline's bounding rectangle
  // (pixelBounds) into the floating image and plays "Pop". Nothing without an
  // outline; a beep when the rectangle is empty or too large for memory.
  void floatSelection();
  // The same without an undo step: the Adjust and Transform dialogs lift the
  // pixels and record them as they apply.
  void liftSelection();
  // Records the floating image as it is placed now as one undo step called
  // name: the picture is unsaved, and undo removes the floating image.
  void recordFloating(const QString& name);
  bool floatingRecorded() const { return mDocument->selection().floatingRecorded; }
  // Anchors a floating image before a command that would lose it or leave
  // it out (saving, a new selection, geometry, smart fill): one undo step;
  // the outline stays. False when nothing floats.
  bool anchorFloatingFirst();
  // The Adjust dialog's buttons: Apply records the adjusted floating image
  // as a step; Cancel keeps the values and records a floating image that
  // no step holds yet.
  void applyAdjustments();
  void dontApplyAdjustments();
  // Draws the floating image into the canvas at its placement, clipped to the
  // outline and the paste-into outline, ends it and takes one snapshot. With
  // Shift held the outline and its ants stay.
  void anchorSelection();
  // Clears the pixels inside the outline to transparent, as one undo step.
  // An empty name marks the change without a step (a cut-and-move records
  // the hole and the floating image as one step).
  void clearSelection(const QString& name = "Clear");
  // The floating image's size in image pixels, that of the rectangle it was
  // lifted or pasted from; it may be fractional, and the bitmap then has the
  // whole pixels that cover it.
  SizeF selectionImageSize() const;
  SizeF& mSelectionImageSize = mDocument->selection().floatingSize;
  // Makes pixels the floating image of the rectangle `from` (its size is the
  // image's size): scale 1, no rotation, centred on the rectangle.
  void startFloating(std::unique_ptr<Bitmap> pixels, const RectF& from);
  // Drops the floating image and its adjusted version without drawing them.
  void dropFloatingImage();
  // The floating image as it is shown: its adjusted version when there is one.
  const Bitmap* shownSelectionImage() const;
  // Draws the floating image with its placement, at the paint colour's
  // alpha, through ctx's transform and clip (anchoring and copying).
  void drawFloatingImage(class DrawContext& ctx) const;
  // The outline's bounds, with coordinates a hair beside a whole pixel (as a
  // turn there and back leaves them) put on it.
  static RectF snappedBounds(const Path& outline);
  // Those bounds enlarged to whole pixels (origin rounded down, far edges
  // up): the pixels that float, copy, crop and the information field take.
  static RectF pixelBounds(const Path& outline);
  // The outline's bounds enlarged to whole pixels, as {{x, y}, {w, h}}; empty
  // text without an outline.
  static QString selectionInfoText(const std::optional<Path>& outline);
  void showSelectionInfo() { setInfoText(selectionInfoText(mSelectionPath)); }
  // Brings the information field up to date with the outline, whatever changed it.
  void refreshSelectionInfo() {
    if (const QString now = selectionInfoText(mSelectionPath); now != mInfoText) setInfoText(now);
  }
  // The information text as the bounds field shows it: "x 40, y 40, 220 × 220 px".
  static QString infoTextInWords(const QString& info);
  // Parses a typed position and size: four numbers in the order x, y, width,
  // height ("x 40, y 40, 220 × 220 px", "40 40 220 220"); none otherwise.
  static std::optional<RectF> parseBounds(const QString& typed);
  // Makes the rectangle, clipped to the image, the selection, as the bounds
  // field's Return does. A beep and no change when nothing of it is on the image.
  bool setSelectionBounds(const RectF& bounds);

  // ---- Clipboard (selection/VTCanvas_clipboard.cpp) ----
  // Copy offers the selection as it looks (placement and adjustment included),
  // or the whole image without an outline, as TIFF and PNG. Paste makes the
  // clipboard's picture the floating selection at the top-left corner; paste
  // into centres it on the current outline and clips it to it when anchored.
  // A picture that cannot be decoded, or none, beeps and changes nothing.
  void copy();
  void cut();  // beeps without an outline
  void paste();
  void pasteInto();  // beeps without an outline
  void deleteSelection();  // clears the selected pixels; beeps without an outline

  // ---- Floating transform (selection/VTCanvas_transform.cpp) ----
  // The current (scale, rotation in degrees); floats the selection first when
  // nothing floats.
  PointF transform();
  // Sets scale and rotation (exactly (-1, -1): back to 1 and 0) and turns and
  // scales the outline by the change about the floating image's centre. A
  // scale of zero or less, a value that is not finite, or no floating image:
  // a beep, nothing changed.
  void transform_set(PointF scaleAndRotation);
  // The dialog's OK and Cancel: the values last set stay in force either way.
  void applyTransform();
  void dontApplyTransform();

  // ---- Colour adjustments (selection/VTCanvas_adjust.cpp) ----
  // Floats the selection when nothing floats (the adjust dialog opens).
  void adjust();
  // Recomputes the adjusted version of the floating image from its pixels;
  // the neutral record leaves none. Beeps without a floating image.
  void adjust_set(const struct VTFilters& filters);

  // ---- Image geometry (selection/VTCanvas_geometry.cpp) ----
  // Each gives the image a new buffer, drops the outline, makes the mask anew
  // and takes one snapshot; false when refused (beep or alert), nothing changed.
  // A size below one pixel or too large for memory is refused with an alert.
  bool setImageSize(SizeF size, bool scale);
  bool cropToSelection();  // beeps without an outline or when it is under 4 x 4
  bool rotateCW();
  bool rotateCCW();
  bool flipV();
  bool flipH();

  // ---- Stroke, fill and smart fill (input/VTCanvas_strokefill.cpp) ----
  // Menu actions on the selection outline; each only beeps without one, or
  // while a smart fill runs. stroke draws the outline mSize wide in mColor,
  // fill paints its inside (even-odd) in mColor, both source-over, and both
  // take a snapshot. smartFill makes the inverted mask (255 = to fill) and
  // hands the image to the smart fill window; it changes no pixel itself.
  void stroke();
  void fill();
  void smartFill();
  // A smart fill is working on this image: until its result has landed,
  // commands and mouse input that would change or replace the buffer or the
  // mask are refused with a beep (the result would land on another picture).
  std::atomic<bool> mSmartFillRunning{false};
  bool smartFillRunning() const { return mSmartFillRunning.load(); }
  // The refusal in one line: beeps and answers true while a smart fill runs.
  bool refuseWhileSmartFilling();

  // ---- Text tool (panels/VTCanvas_text.cpp) ----
  // Rebuilds the selection from the text panel's outline at mPt1, mirrored
  // about the baseline so the letters stand upright in the y-down canvas.
  void textEditorNotif();
  // The Text tool's press away from a selection: sets the panel's size from
  // mSize, runs the panel, keeps the outline on OK and drops it on Cancel.
  void runTextPanel(PointF point);
  // Paints the text's outline (the selection) in color as the step "Text".
  void fillText(const QColor& color);
  // Draws the picture at path at its own size, its lower-left corner at point
  // (y up from the image's bottom edge), at alpha 0...1 over the image
  // (panels/VTCanvas_watermark.cpp). False, nothing drawn, when it cannot be read.
  bool placeWatermark(const QString& path, PointF point, double alpha);

  // ---- Tools (input/VTCanvas_mouse.cpp, VTCanvas_brush.cpp, VTCanvas_keys.cpp) ----
  // Press, drag and release of the ten tools at a canvas point; the widget's
  // mouse events convert the pointer and call these. Modifier keys are read
  // from the keyboard state when they are used (platform/Keyboard.h).
  void mouseDown(PointF point);
  void mouseDragged(PointF point);
  void mouseUp(PointF point);
  // One key of the canvas by its character code (arrows 0xF700...0xF703,
  // Return 0x0D, Escape 0x1B, '+', '-', the digits, 's'); others are ignored.
  void keyDown(int character);
  // The brush stroke. The press tints the tip (prepareBrushStroke) and starts
  // drawThread on a thread of its own; the mouse events queue the pointer's
  // positions on the main thread, in image coordinates.
  void prepareBrushStroke();
  void drawThread();
  // Starts the draw thread alone on the points already queued (_ptArray from
  // index 1, _ptIndex of them), for benchmarks; the stroke ends as any other.
  void renderQueuedStroke();
  // Ends a stroke that is still being rendered: ends the point queue, waits for the
  // draw thread and takes the stroke's snapshot; nothing happens without a
  // stroke. The window's menu commands call it before they run; any other
  // command that replaces or rewrites the buffer must call it first too.
  void finishBrushStroke();
  bool brushStrokeRendering() const { return !mDrawFinishedFlag.load(); }
  // The widget pixels that show a canvas rectangle at the zoom, rounded outwards.
  QRect widgetRectOf(const RectF& canvasRect) const;
  // Held while pixels of the buffer are read or written on the main thread
  // where the brush's draw thread may be stamping; the draw thread holds it
  // per segment and the display per conversion.
  std::unique_lock<std::recursive_mutex> lockBuffer() const;

  // ---- Saved selections (selection/VTCanvas_savedselections.cpp) ----
  // Writes mSelectionPath to path, replacing a file there; beeps without a
  // selection or a path, alerts when the write fails.
  bool saveSelection(const QString& path);
  // Clears the selection (a floating one is dropped unseen) and makes the
  // outline saved at path the selection, with marching ants. A file that is
  // damaged or not a saved selection is reported and leaves no selection;
  // an empty path beeps.
  bool loadSelection(const QString& path);
  // The selections folder, made with its parents when missing.
  static bool ensureSelectionsFolder();
  // Where the selection of this name is saved; empty for a name that would
  // leave the folder (a path separator, "." or "..") or is empty.
  static QString savedSelectionPath(const QString& name);
  // The names saved in the selections folder, sorted ignoring case.
  static QStringList savedSelectionNames();
  // Removes the saved selection of this name; false when there is none.
  static bool deleteSavedSelection(const QString& name);

 signals:
  // The image was replaced (new, opened, restored, resized ...).
  void imageChanged();
  // Old undo steps were dropped to keep the folder under its limit.
  void undoStepsDropped(const QString& message);
  // A remark about the picture just opened, for the status bar ("only its
  // first frame is shown").
  void openNotice(const QString& message);
  // The busy state of the snapshot writer changed.
  void busyChanged(bool busy);
  // The picture's file or its unsaved state changed (documentTitle() follows).
  void documentStateChanged();
  // A clone stamp press set the source point.
  void cloneSourceSet();
  // A floating image appeared or went.
  void floatingChanged(bool floating);
  // The scale the picture is shown at changed (mZoom).
  void zoomChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // ---- Tools (input/...): the widget's events ----
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool installBitmap(std::unique_ptr<Bitmap> bitmap);
  void resetDocumentState();
  void updateCanvasSize();
  void applyZoom();
  void showZoomInPopUp();
  void drawImageRegion(class QPainter& painter, const QRect& widgetRect, bool overBackground);
  void drawCloneMarker(class QPainter& painter);
  void drawSizeOutline(class QPainter& painter);
  void moveSizeOutline(std::optional<PointF> at);
  std::optional<PointF> mSizeOutlineAt;  // the pointer over the canvas
  void drawToolPreview(class QPainter& painter);
  void drawSelection(class QPainter& painter);
  void drawAnts(class QPainter& painter, const Path& outline, double phase);
  void reportOpenFailure(const QString& path, const std::string& reason);
  void applyUndoDiskLimit();  // the preference, and tells of steps it dropped
  bool writeEncoding(SaveFormat format, const QString& target);
  bool saveThroughPanel(SaveFormat format);
  void connectDocument();
  bool saveAs(SaveFormat format, const QString& path);
  std::optional<bool> confirmSaveOverOwnFile(SaveFormat format);
  // The file the picture was opened from when it was damaged (only part of
  // it could be read); Save asks before replacing it. Empty otherwise.
  QString mOpenedDamaged;

  std::optional<int> mJpegQuality;
  std::optional<bool> mLossless;
  void tellOfFailedSnapshot();  // an alert, once per run of failures
  void tellOfDroppedSteps(int dropped);  // the status bar's message

  CanvasControls mControls;
  QString mInfoText;

  // ---- Tools (input/...): private state ----
  // What a brush stroke's threads share with the canvas. The press fills it
  // before starting them, and the main thread reads it again only after
  // joining them; in between they meet through the atomics.
  struct BrushStroke {
    std::unique_ptr<Bitmap> tip;  // the tinted tip, S x S
    Bitmap* target = nullptr;     // the buffer at the press; kept while the threads run
    int width = 0, height = 0;
    float toolSize = 0;
    double colorAlpha = 1;
    uint64_t last = 0;      // main thread only: the last queued point (x, y as floats)
    bool haveLast = false;
    std::atomic<int> modifiers{0};         // the modifier keys as the main thread last read them
    std::atomic<bool> pollFinished{true};  // no more points come: the button went up
    std::atomic<bool> abandon{false};      // the canvas is going away: stop now, no snapshot
    std::thread draw;
    bool active = false;  // main thread only: started and not yet finished
    int serial = 0;       // main thread only: which stroke a finishing thread belongs to
    void join() {
      if (draw.joinable()) draw.join();
    }
    ~BrushStroke() {
      abandon = true;
      join();
    }
  };
  void startBrushStroke(PointF point, int modifiers);
  void publishPointer(PointF point);
  void queuePoint(PointF point);  // main thread: the next point of the stroke
  void endPointQueue();           // the button went up: the queue is complete
  Q_INVOKABLE void completeBrushStroke(int serial);  // the main thread's end of a stroke
  void endRunningBrushStroke();          // the document's stroke finisher
  QRect strokeRect() const;
  void startDrawThread();
  void postCanvasUpdate(const RectF& canvasRect);  // from any thread
  Q_INVOKABLE void updateImageRect(double x, double y, double width, double height);  // its main-thread end
  int mCombineMode = 0;  // the combination chosen at the press: 0 none, kShiftKey or kOptionKey
  std::unique_ptr<class ReducedView> mReducedView;  // the image below 100 %, kept up to date
  std::unique_ptr<class DisplayColorCopy> mDisplayColor;  // the image in the screen's colours
  std::vector<uint8_t> mScreenProfile;                    // empty: an sRGB screen
  void readScreenProfile();
  const Bitmap& shownPixels(const Bitmap& bitmap, const QRect& device, double sd);
  bool mCheckerboard = false;  // transparency shown as a checkerboard (a preference)
  // ---- Navigation (canvas/VTCanvas_navigate.cpp) ----
  void zoomStep(int direction, std::optional<QPoint> anchor);
  bool startPan(QMouseEvent* event);  // true when the press starts a pan
  bool continuePan(QMouseEvent* event);
  bool endPan(QMouseEvent* event);
  bool handleSpace(QKeyEvent* event, bool down);
  bool mSpaceHeld = false, mPanning = false;
  QPoint mPanFrom, mPanScroll;
  int mWheelRest = 0;  // wheel movement short of a whole step
  void placeFloating(bool keepOutline);
  // Last member: destroyed first, so its threads stop while the canvas is whole.
  BrushStroke mBrush;
};

}  // namespace vt
