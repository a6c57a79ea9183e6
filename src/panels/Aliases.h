// Alias files of the image library and the batch processor: symbolic links
// named after the picture they stand for.
#pragma once
#include <QString>

namespace vt {

// The picture an alias finally refers to, following a chain of links; the
// empty string when path is no link, or the chain dangles or loops.
QString resolveAlias(const QString& path);

// Makes folder/name a link to target. Never replaces an existing entry.
bool makeAlias(const QString& target, const QString& folder, const QString& name);

}  // namespace vt
