/*
 * Forwards each call to the kv_magick module's table, loaded on first use, so the first call can
 * throw ImagingError when that module cannot be loaded.
 */
#include "imaging/io/magickcodec.h"
#include "imaging/io/moduletables.h"

namespace kv::imaging {

namespace {
// Every call goes through the loader's lock and finds the table cached after the first load.
const MagickModule& magick() { return moduleTable<MagickModule>("magick"); }
} // namespace

int magickFrameCount(const QByteArray& data, const char* coder) { return magick().frameCount(data, coder); }

Bitmap magickRead(const QByteArray& data, const char* coder, int frame, MagickFrameInfo* info) {
    return magick().read(data, coder, frame, info);
}

std::vector<MagickLayer> magickReadLayers(const QByteArray& data, const char* coder, QSize* canvas) {
    return magick().readLayers(data, coder, canvas);
}

QByteArray magickWrite(const std::vector<MagickLayer>& frames, const char* coder, const MagickWriteOptions& options) {
    return magick().write(frames, coder, options);
}

} // namespace kv::imaging
