/*
 * Each accessor opens the preferences file through a short-lived QSettings and reads or writes one
 * key. Numbers are clamped both when stored and when read, so a value edited by hand cannot leave
 * the range either.
 */
#include "platform/Settings.h"

#include <QSettings>
#include <algorithm>

#include "platform/Paths.h"

namespace vt::settings {

namespace {
const char* kJpegQualityKey = "Prefs/jpegQuality";
const char* kCheckerboardKey = "Prefs/transparencyCheckerboard";
const char* kUndoHistoryKey = "Prefs/undoHistoryGB";
const char* kDisplayProfileKey = "Prefs/useDisplayColourProfile";

// The QSettings destructor writes pending changes, so a setter's value is handed to the file when
// its statement ends.
QSettings preferences() { return QSettings(paths::preferencesFile(), QSettings::IniFormat); }
}  // namespace

int jpegQuality() {
  bool ok = false;
  const int stored = preferences().value(kJpegQualityKey, kDefaultJpegQuality).toInt(&ok);
  // A stored 250 gives 100 and a stored 0 gives 1, while text that is no number gives the default.
  return ok ? std::clamp(stored, 1, 100) : kDefaultJpegQuality;
}

void setJpegQuality(int quality) { preferences().setValue(kJpegQualityKey, std::clamp(quality, 1, 100)); }

bool showTransparencyCheckerboard() { return preferences().value(kCheckerboardKey, false).toBool(); }

void setShowTransparencyCheckerboard(bool on) { preferences().setValue(kCheckerboardKey, on); }

int undoHistoryGB() {
  bool ok = false;
  const int stored = preferences().value(kUndoHistoryKey, kDefaultUndoHistoryGB).toInt(&ok);
  return ok ? std::clamp(stored, 1, 1024) : kDefaultUndoHistoryGB;
}

void setUndoHistoryGB(int gigabytes) { preferences().setValue(kUndoHistoryKey, std::clamp(gigabytes, 1, 1024)); }
bool useDisplayColourProfile() { return preferences().value(kDisplayProfileKey, false).toBool(); }

void setUseDisplayColourProfile(bool on) { preferences().setValue(kDisplayProfileKey, on); }

}  // namespace vt::settings
