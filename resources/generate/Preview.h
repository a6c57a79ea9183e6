// A contact sheet for checking the resources by eye: every tool icon and the
// application icon on a light and a dark background, and every brush tip tinted.
#pragma once

#include <QString>

namespace gen {

// Reads the SVGs and tips under resourcesDir and writes the sheet to outputPng.
// Returns false (with a message on stderr) when an SVG does not load.
bool writePreview(const QString& resourcesDir, const QString& outputPng);

} // namespace gen
