// libFuzzer target: thumbnails of untrusted JPEG files, as the browser makes them on its
// worker threads (camera thumbnail, reduced decoding, orientation).
#include "imaging/io/thumbnail.h"
#include "fuzzapp.h"

#include <QByteArray>
#include <QFile>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::app();
    // JPEG only: other signatures lead into third-party decoders this target is not about.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return -1;
    static const QString path = QStringLiteral("/dev/shm/fuzz_thumbnail_%1.jpg").arg(getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    for (int side : {64, 300}) {
        const QImage t = kv::imaging::loadThumbnail(path, side);
        if (!t.isNull() && (t.width() > side || t.height() > side)) __builtin_trap();
    }
    return 0;
}
