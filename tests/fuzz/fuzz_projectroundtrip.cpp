// libFuzzer target: whatever the project reader accepts, the writer writes back so that reading
// and writing again gives the same bytes (values are clamped once, on the first read).
#include "imaging/io/projectstream.h"
#include "fuzzapp.h"

#include <QBuffer>

namespace {

using namespace kv::imaging;

bool readOne(const QByteArray& bytes, Image& image) {
    size_t offset = 0;
    try {
        readVersionStream(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), offset, image);
        return true;
    } catch (const ImagingError&) {
        return false;
    }
}

QByteArray writeOne(Image& image) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    writeVersionStream(buf, image);
    return out;
}

// JPEG payloads lose a little at every generation: their bytes cannot be compared.
bool lossless(const Image& image) {
    for (int i = 0; i < image.layers.count(); ++i)
        if (const auto* l = image.layers.layerAs<ImageLayer>(i))
            if (!l->bitmap.isNull() && storedCompression(l->pixelCompression, l->bitmap) == kFileTypeJpeg) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::app();
    Image first;
    if (!readOne(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), first)) return 0;
    QByteArray written;
    try {
        written = writeOne(first);
    } catch (const ImagingError&) {
        return 0; // e.g. a layer too large for a record
    }
    Image second;
    if (!readOne(written, second)) __builtin_trap(); // we cannot read what we wrote
    if (second.layers.count() != first.layers.count()) __builtin_trap();
    if (!lossless(first)) return 0;
    if (writeOne(second) != written) __builtin_trap();
    return 0;
}
