/*
 * Loads image and project files through ImageIO and tells the two kinds apart by extension. It
 * counts frames defensively and turns load exceptions into a false result with a message.
 */
#include "editor/app/documentloader.h"

#include "imaging/io/imageio.h"
#include "imaging/io/projectstream.h"

namespace kv::editor {

bool isProjectFileName(const QString& path) {
    // The check is the case-insensitive ".kvlo" suffix only; the file is not read.
    return path.endsWith(QLatin1String(".kvlo"), Qt::CaseInsensitive);
}

int imageFrameCount(const QString& path) {
    try {
        // A count of zero or below becomes 1, and so does any exception.
        return qMax(1, imaging::ImageIO::frameCount(path));
    } catch (...) {
        return 1;
    }
}

bool loadImageFile(const QString& path, int frameIndex, imaging::Image& image, QString* error,
                   const std::function<void(int)>& progress) {
    // The reader options are set on `image` before the load.
    image.io.EnableAdjustOrientation = true;
    image.io.PSD_LoadLayers = true;
    image.io.PSD_ReplaceLayers = true;
    image.io.imageIndex = frameIndex;
    bool ok = true;
    try {
        imaging::ImageIO::load(path, image, progress);
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        // After any failure the stream position is reset to 0.
        imaging::setProjectStreamPosition(0); // never retry the rest of a damaged file
        ok = false;
    }
    // Progress gets 100 on both success and failure.
    if (progress) progress(100); // done: the bar empties
    return ok;
}

} // namespace kv::editor
