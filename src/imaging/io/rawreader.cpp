/*
 * Keeps the process-wide RAW decoder choice in an atomic and sends RAW reads to the "raw" module
 * table, failing choice 3 before any module is asked.
 */
#include "imaging/io/rawreader.h"
#include "imaging/io/moduletables.h"

#include <atomic>

namespace kv::imaging {

namespace {
std::atomic<int> g_decoder{0};
} // namespace

int rawDecoder() { return g_decoder.load(); }
// Out-of-range choices are clamped into 0..4, so 7 is stored as 4 and -1 as 0.
void setRawDecoder(int decoder) { g_decoder = std::clamp(decoder, 0, 4); }

Bitmap readRawFile(const QString& path, IOParams& params) {
    if (rawDecoder() == 3)
        throw ImagingError("The system imaging codecs are not available on this platform; use the LibRaw decoder.");
    return moduleTable<RawModule>("raw").read(path, params);
}

} // namespace kv::imaging
