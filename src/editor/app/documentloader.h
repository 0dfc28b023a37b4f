#pragma once
#include "imaging/image.h"

#include <QString>
#include <functional>

namespace kv::editor {

// The one place the editor loads documents by file name, so the decoder behind it can change
// without touching the tabs.

// Frames or pages stored in the file; 1 for single images and project files, and when the
// file cannot tell.
int imageFrameCount(const QString& path);

// Loads frame `frameIndex` of `path` into `image`, replacing its layers; EXIF orientation is
// applied. Project files read the version stream at the process-wide project stream position
// and move it on (to 0 after the last version or a failure). `progress` hears the reading's
// percentages, and 100 once it is over.
bool loadImageFile(const QString& path, int frameIndex, imaging::Image& image,
                   QString* error = nullptr, const std::function<void(int percent)>& progress = {});

bool isProjectFileName(const QString& path);

} // namespace kv::editor
