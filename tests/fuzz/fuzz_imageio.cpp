// libFuzzer target: ImageIO::load on untrusted files, as opening a file does: the decoders we
// drive ourselves (JPEG, TIFF, the Qt formats, DICOM, projects). Formats that go to ImageMagick
// or LibRaw are left out: their faults are not ours and they are slow.
#include "imaging/io/imageio.h"
#include "fuzzapp.h"

#include <QFile>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::app();
    using namespace kv::imaging;
    static const QString path = QStringLiteral("/dev/shm/fuzz_imageio_%1.img").arg(getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    switch (ImageIO::detect(path)) {
    case FileType::JPEG:
    case FileType::TIFF:
    case FileType::PNG:
    case FileType::BMP:
    case FileType::GIF:
    case FileType::SVG:
    case FileType::PNM:
    case FileType::ICO:
    case FileType::WEBP:
    case FileType::XPM:
    case FileType::DICOM:
    case FileType::Project: break;
    default: return -1;
    }
    IOParams params;
    params.EnableAdjustOrientation = true;
    try {
        const Bitmap b = ImageIO::load(path, params);
        if (b.isNull() || b.width() != params.width || b.height() != params.height) __builtin_trap();
    } catch (const ImagingError&) {
    }
    return 0;
}
