// Which menu commands are enabled: the controller's commands (files, dialogs,
// saved selections) and the canvas's (editing, selection, undo), each decided
// from a snapshot of the state they depend on. Pure functions, no widgets.
#pragma once
#include <QString>

namespace vt {

// The controller's commands whose enabling depends on the state.
enum class ShellCommand {
  Resize,
  Save,
  OpenWithPreview,
  SaveAsTIFF,
  SaveAsJPEG,
  SaveAsWebP,
  SaveAsAVIF,
  SaveAsJXL,
  LoadSelection,
  Transform,
  Adjust,
  SaveSelection,
  Other,  // always enabled
};

struct ShellMenuState {
  bool imageLoaded = false;
  bool imagePathNil = true;        // the image has no file (or its file has gone)
  bool hasSelection = false;       // there is a selection outline
  bool editorWindowIsMain = true;  // the editor, not a side window, is in front
};

bool shellItemEnabled(ShellCommand command, const ShellMenuState& state);

// The canvas's commands whose enabling depends on the state.
enum class CanvasCommand {
  Fill,
  Stroke,
  SmartFill,
  SelectAll,
  SelectNone,
  SelectInverse,
  AnchorSelection,
  Cut,
  Copy,
  Delete,
  CropToSelection,
  Paste,
  PasteInto,
  Undo,
  Redo,
  Other,  // always enabled
};

struct CanvasMenuState {
  bool hasOutline = false;         // mSelectionPath exists
  bool floating = false;           // mSelectionImage exists
  bool clipboardHoldsPicture = false;
  int undoIndex = -1;              // the newest snapshot
  int undoRedoIndex = -1;          // the snapshot shown
  bool canUndo = false;            // an older snapshot, or changes after the last one that failed to be recorded
};

bool canvasItemEnabled(CanvasCommand command, const CanvasMenuState& state);

// The title of the float/anchor item: what choosing it would do now.
QString anchorItemTitle(bool floating);
// "Undo Brush Stroke", "Redo Fill": the step the item would undo or redo;
// plain "Undo" / "Redo" when that step has no name.
QString undoItemTitle(const QString& stepName);
QString redoItemTitle(const QString& stepName);

}  // namespace vt
