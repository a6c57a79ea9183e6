#include "platform/Settings.h"

#include <QSettings>
#include <algorithm>

#include "platform/Paths.h"

namespace vt::settings {

namespace {
const char* kJpegQualityKey = "Prefs/jpegQuality";
const char* kCheckerboardKey = "Prefs/transparencyCheckerboard";
const char* kDisplayProfileKey = "Prefs/useDisplayColourProfile";

QSettings preferences() { return QSettings(paths::preferencesFile(), QSettings::IniFormat); }
}  // namespace

int jpegQuality() {
  bool ok = false;
  const int stored = preferences().value(kJpegQualityKey, kDefaultJpegQuality).toInt(&ok);
  return ok ? std::clamp(stored, 1, 100) : kDefaultJpegQuality;
}

void setJpegQuality(int quality) { preferences().setValue(kJpegQualityKey, std::clamp(quality, 1, 100)); }

bool showTransparencyCheckerboard() { return preferences().value(kCheckerboardKey, false).toBool(); }

void setShowTransparencyCheckerboard(bool on) { preferences().setValue(kCheckerboardKey, on); }

bool useDisplayColourProfile() { return preferences().value(kDisplayProfileKey, false).toBool(); }

void setUseDisplayColourProfile(bool on) { preferences().setValue(kDisplayProfileKey, on); }

}  // namespace vt::settings
