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
#include <memory>
#include <optional>

#include "canvas/VTTransform.h"
#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/Path.h"
#include "undo/SnapshotStore.h"

class QAbstractButton;
class QAction;
class QComboBox;
class QLineEdit;
class QScrollArea;
class QSlider;
class QSpinBox;
class QTimer;

namespace vt {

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
  // A buffer the undo store fills itself: no comment, undo left alone.
  bool newImageForMeWithSize(SizeF size);
  // Makes path the image's file and opens it; the empty string only forgets
  // the file. A file that cannot be opened is reported and changes nothing.
  bool setImagePath(const QString& path);
  bool openIt(const QString& path);
  bool imageLoaded() const;
  bool imagePathNil();
  SizeF imageSize() const;
  const QString& imagePath() const { return mImagePath; }
  // Replaces mImagePath only (saving under a new name, tests).
  void setImagePathOnly(const QString& path) { mImagePath = path; }

  Bitmap* bitmap() { return mBitmapRep.get(); }
  const Bitmap* bitmap() const { return mBitmapRep.get(); }
  // Takes a finished buffer as the image (geometry, undo); size follows it.
  void replaceBitmap(std::unique_ptr<Bitmap> bitmap);

  // ---- Saving (canvas/VTCanvas_save.cpp); each reports a failed write ----
  bool saveImage();
  bool saveImageAsTIFF();  // through a save panel
  bool saveImageAsJPEG();
  bool saveImageAsTIFF(const QString& path);
  bool saveImageAsJPEG(const QString& path);
  bool saveImageAsPNG(const QString& path);
  bool quickSave(const QString& path);  // TIFF to exactly this path
  void openWithPreview();
  // path without the extension of its last component, plus "." + extension.
  static QString targetName(const QString& path, const QString& extension);

  // ---- Rendering (canvas/VTCanvas_draw.cpp) ----
  void selectionTimerFired();
  void restartMarchingAnts();
  void stopMarchingAnts();
  float selectionPhase() const { return mSelectionPhase; }
  // The screen scale: mZoom, halved in 2x display mode.
  double screenScale() const;
  // The selection outline a shape drag from p1 to p2 gives with the modifiers.
  static Path shapeOutline(PointF p1, PointF p2, int modifiers);

  // ---- View controls (canvas/VTCanvas_view.cpp) ----
  void zoom();
  void tool();
  void toleranceSlider();
  void retina();
  // The image area the scroll view shows: its frame size divided by the scale.
  SizeF clipBoundsSize() const;
  QScrollArea* scrollArea() const;
  static double zoomFactorFromTitle(const QString& title);

  // ---- Selection state shared by many commands ----
  bool selectionNil() const { return !mSelectionPath.has_value(); }
  void setInfoText(const QString& text);
  const QString& infoText() const { return mInfoText; }

  // ---- Undo (undo/VTCanvas_undo.cpp) ----
  void takeSnapshot();
  void takeSnapshotT();
  void dontTakeSnapshot();
  void takeSnapshotAgain();
  void undo();
  void redo();
  void restoreSnapshot(int index);
  // A snapshot is being written: mouse input is refused meanwhile.
  bool undoThreadRunning() const;
  int undoIndex() const;      // the newest snapshot, the limit of redo
  int undoRedoIndex() const;  // the snapshot that matches the image shown
  SnapshotStore* snapshotStore() const { return mSnapshots.get(); }
  // The private folder of this canvas's snapshots (made when first needed).
  void setUndoFolder(const QString& folder);
  const QString& undoFolder() const { return mUndoFolder; }
  void resetUndo();

  // ---- Fields, named as the rest of the editor knows them ----
  Color mColor = Color::black();
  int mTool = ShapeSelection;
  float mSize = 20.0f;
  float mZoom = 1.0f;
  QString mImagePath;
  // The image: the bitmap owns the buffer and is the only store of the picture.
  std::unique_ptr<Bitmap> mBitmapRep;
  std::atomic<bool> mIsMouseDown{false};
  std::atomic<bool> mDrawFinishedFlag{true};
  std::unique_ptr<StrokePoint[]> _ptArray;  // allocated once, with the canvas
  std::atomic<uint32_t> _ptIndex{0};
  QImage mBrushImage;
  PointF mPt1, mPt2;
  PointF mCloneStampRefPt;
  bool mMove = false;
  bool mPolygonLasso = false;
  std::optional<Path> mAuxSelectionPath;
  std::optional<Path> mSelectionPath;
  std::unique_ptr<uint8_t[]> mSelectionMaskData;  // W x H, 0 = selected
  bool mSelectionMaskClear = true;
  float mSelectionPhase = 0.0f;
  QTimer* mSelectionTimer = nullptr;
  std::unique_ptr<Bitmap> mSelectionImage;          // the floating pixels
  std::unique_ptr<Bitmap> mSelectionImageAdjusted;  // their colour-adjusted version
  std::optional<Path> mPencilPath;
  struct UndoRect {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
  } mUndoRect;
  VTTransform mTransformRecord;
  std::array<RectF, 5> mRect{};  // pending redraw rectangles of the stroke renderer
  std::optional<Path> mPasteIntoSelectionPath;
  bool mDontTakeSnapshot = false;
  bool m2xRetina = false;

  // ---- Selection mask (selection/VTCanvas_mask.cpp) ----
  void createSelectionMask();
  void releaseSelectionMask();
  void clearSelectionMask();
  void clearSelectionMaskINVERT();

 signals:
  // The image was replaced (new, opened, restored, resized ...).
  void imageChanged();
  // The busy state of the snapshot writer changed.
  void busyChanged(bool busy);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool installBitmap(std::unique_ptr<Bitmap> bitmap);
  void resetDocumentState();
  void updateCanvasSize();
  void drawImageRegion(class QPainter& painter, const QRect& deviceRect, bool overGray);
  void drawToolPreview(class QPainter& painter);
  void drawSelection(class QPainter& painter);
  void drawAnts(class QPainter& painter, const Path& outline, double phase);
  void reportOpenFailure(const QString& path, const std::string& reason);
  void ensureUndoFolder();
  enum class SaveFormat { Tiff, Jpeg, Png };
  bool writeEncoding(SaveFormat format, const QString& target);
  bool saveThroughPanel(SaveFormat format);
  void applyRestored(SnapshotStore::Restore restored);

  CanvasControls mControls;
  QString mInfoText;
  std::unique_ptr<SnapshotStore> mSnapshots;
  QString mUndoFolder;
};

}  // namespace vt
