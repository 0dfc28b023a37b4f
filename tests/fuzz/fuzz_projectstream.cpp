// libFuzzer target: the version-stream reader on untrusted bytes, as opening a file reads it.
#include "imaging/io/projectstream.h"
#include "fuzzapp.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::app();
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
