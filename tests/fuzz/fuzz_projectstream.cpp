// libFuzzer target: the version-stream reader on untrusted bytes, as opening a file reads it.
#include "imaging/io/projectstream.h"

#include <QGuiApplication>
#include <cstdlib>

namespace {
QGuiApplication* app() {
    static int argc = 1;
    static char name[] = "fuzz_projectstream";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return a;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    app();
    using namespace kv::imaging;
    size_t offset = 0;
    Image image;
    for (int version = 0; version < 4 && offset < size; ++version) {
        ProjectReadOptions options;
        options.decodeThumbnail = version == 0;
        // Every other version lands on top of the previous one, as Open and Place does.
        options.append = version % 2 == 1;
        try {
            readVersionStream(data, size, offset, image, options);
        } catch (const ImagingError&) {
            break;
        }
    }
    return 0;
}
