#pragma once
#include "imaging/image.h"

#include <QString>

namespace kv::editor {

// The per-version text a project file stores in the version's description:
// "VersionName=%s;LockAspectRatio=%s;SnapToGrid=%s;GridCellSize=%s;DPI=%s;".
QString projectParametersText(const imaging::Image& image);
// Applies the keys found in `description` (first occurrence of each at the start or after a ";",
// value up to the next ";"); missing keys and unreadable values leave the setting alone.
void applyProjectParameters(const QString& description, imaging::Image& image);

class VersionView;
void SaveProjectParametersIntoFileDescription(VersionView& view);
void ReadProjectParametersFromFileDescription(VersionView& view);

} // namespace kv::editor
