// The two enabling tables of the menus.
#include "app/VTMenuValidation.h"

namespace vt {

// Covers each enumerator without a default, so a new ShellCommand needs its own case here;
// otherwise it falls through to true and is enabled.
bool shellItemEnabled(ShellCommand command, const ShellMenuState& s) {
  switch (command) {
    case ShellCommand::Resize: return s.imageLoaded && s.editorWindowIsMain;
    case ShellCommand::Save:
    // Asks for a file rather than a loaded image: imagePathNil is also true when the file has
    // gone, so both items go off then.
    case ShellCommand::OpenWithPreview: return !s.imagePathNil;
    case ShellCommand::SaveAsTIFF:
    case ShellCommand::SaveAsJPEG:
    case ShellCommand::SaveAsWebP:
    case ShellCommand::SaveAsAVIF:
    case ShellCommand::SaveAsJXL:
    case ShellCommand::LoadSelection: return s.imageLoaded;
    case ShellCommand::Transform:
    case ShellCommand::Adjust:
    case ShellCommand::SaveSelection: return s.imageLoaded && s.hasSelection;
    case ShellCommand::Other: return true;
  }
  return true;
}

bool canvasItemEnabled(CanvasCommand command, const CanvasMenuState& s) {
  switch (command) {
    case CanvasCommand::Fill:
    case CanvasCommand::Stroke:
    case CanvasCommand::SmartFill: return s.hasOutline;
    case CanvasCommand::SelectAll: return true;
    case CanvasCommand::SelectNone:
    case CanvasCommand::SelectInverse:
    case CanvasCommand::AnchorSelection:
    case CanvasCommand::Cut:
    case CanvasCommand::Copy:
    case CanvasCommand::Delete:
    case CanvasCommand::CropToSelection: return s.hasOutline;
    case CanvasCommand::Paste: return s.clipboardHoldsPicture;
    // Needs both the picture to paste and an outline to paste it into.
    case CanvasCommand::PasteInto: return s.clipboardHoldsPicture && s.hasOutline;
    case CanvasCommand::Undo: return s.canUndo;
    // Redo works while the snapshot shown is older than the newest. With undoIndex 5, showing 3
    // enables it and showing 5 does not; the initial -1 and -1 leave it off.
    case CanvasCommand::Redo: return s.undoRedoIndex < s.undoIndex;
    case CanvasCommand::Other: return true;
  }
  return true;
}

QString anchorItemTitle(bool floating) { return floating ? "Anchor Selection" : "Float Selection"; }
// Qt takes the "&" as the mnemonic mark, so "Fill" gives "&Undo Fill", with U as the key.
QString undoItemTitle(const QString& stepName) { return stepName.isEmpty() ? "&Undo" : "&Undo " + stepName; }
QString redoItemTitle(const QString& stepName) { return stepName.isEmpty() ? "&Redo" : "&Redo " + stepName; }

}  // namespace vt
