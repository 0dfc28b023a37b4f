#pragma once
#include <QString>
#include <cstdint>

namespace kv::imaging {

// ImageMagick, LibRaw, exiv2 and libtiff bring some forty shared libraries between them, most of
// a start-up's cost, yet only some files need them. Their code is built as modules (kv_magick.so,
// kv_raw.so, kv_exiv2.so, kv_tiff.so; also kv_photo.so for the healing brush, kv_http.so with Qt
// Network for the AI client, and the command-line tool's kv_cliai.so) that are loaded the first
// time they are needed. A module looks for engine symbols in the executable or the editor
// library, which export them (CMakeLists.txt, editor/app/entry.map).

// Every module table starts with its size, so a module left from another build is refused
// instead of called through the wrong layout.
struct ModuleTableHeader {
    uint32_t size = 0;
};

// Where the module `name` (file kv_<name>.so) is looked for: beside the executable, then in
// ../lib/kavelio.
QStringList moduleCandidates(const QString& name);

// Loads the module once and returns the table its entry point `kv_<name>_module` gives.
// Throws ImagingError naming the files tried when it is missing or cannot be loaded.
const void* loadModuleTable(const char* name, uint32_t tableSize);

template <class Table> const Table& moduleTable(const char* name) {
    return *static_cast<const Table*>(loadModuleTable(name, uint32_t(sizeof(Table))));
}

} // namespace kv::imaging

// The entry point every module defines (C linkage, so dlsym finds it by this name).
#define KV_MODULE_ENTRY(name, table)                                                   \
    extern "C" __attribute__((visibility("default"))) const void* kv_##name##_module() { \
        return &(table);                                                               \
    }
