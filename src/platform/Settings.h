// The user's preferences that the editor reads, kept in the preferences file
// (~/.config/Vantelo/Vantelo.conf). One accessor per setting, so every reader
// agrees on the key, the range and the default.
#pragma once

namespace vt::settings {

constexpr int kDefaultJpegQuality = 70;

// JPEG quality (1-100) for Save, Save as JPEG, the batch and the command line.
int jpegQuality();
void setJpegQuality(int quality);

// Whether transparent pixels are shown as a checkerboard instead of gray.
bool showTransparencyCheckerboard();
void setShowTransparencyCheckerboard(bool on);

constexpr int kDefaultUndoHistoryGB = 4;

// "Undo history on disk": the most the undo folder may hold, in gigabytes
// (1-1024); past it the oldest undo steps are dropped.
int undoHistoryGB();
void setUndoHistoryGB(int gigabytes);
// Whether pictures are shown in the display's own colour profile (the X
// server's _ICC_PROFILE) rather than as on an sRGB screen.
bool useDisplayColourProfile();
void setUseDisplayColourProfile(bool on);

}  // namespace vt::settings
