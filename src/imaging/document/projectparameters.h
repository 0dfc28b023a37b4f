#pragma once
#include "imaging/image.h"

#include <QString>

namespace kv::imaging {

// The per-version text a project file stores in the version's description:
// "VersionName=%s;LockAspectRatio=%s;SnapToGrid=%s;GridCellSize=%s;DPI=%s;".
QString projectParametersText(const Image& image);
// Applies the keys found in `description` (first occurrence of each at the start or after a ";",
// value up to the next ";"); missing keys and unreadable values leave the setting alone.
void applyProjectParameters(const QString& description, Image& image);

// A version name must survive the parameter text: no ";" (it ends the value) and no line breaks
// or other control characters.
bool isStorableVersionName(const QString& name);
// The name with every character the text cannot hold made "_".
QString storableVersionName(QString name);

} // namespace kv::imaging
