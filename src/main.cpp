// kavelio: the editor's launcher. The editor itself is a shared library beside this program;
// loading it and its dozens of libraries takes a while, so a JPEG named on the command line
// starts decoding first, on a thread of its own, and the editor takes the pixels.
#include "imaging/bitmap/startheap.h"
#include "imaging/io/earlyjpeg.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The file the editor opens at start, read from the arguments as the editor reads them. Only
// a guess: the editor takes the read for the file it really opens and for no other.
const char* fileArgument(int argc, char** argv) {
    int i = 1;
    if (argc > 2 && std::strcmp(argv[1], "--bench-open") == 0) i = 2;
    else if (argc > 2 && std::strcmp(argv[1], "--test-script") == 0) i = 3;
    if (i >= argc || argv[i][0] == '-' || argv[i][0] == 0) return nullptr;
    return argv[i];
}

std::string absolutePath(const char* path) {
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return {};
    return std::string(cwd) + '/' + path;
}

std::string programFolder() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    const std::string path(exe, size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Qt reads the font configuration as it makes its first widget: ~8 ms of XML parsing on the
// main thread. Read here, on a thread, while the editor loads; Qt finds it read. The library
// (one of Qt's own, which the editor would load anyway) is loaded first, here: loaded on the
// thread, it would wait for the editor's loading or hold it up. Fontconfig is safe to
// initialise from any thread; without it, nothing happens.
class FontConfigWarmup {
public:
    FontConfigWarmup() {
        void* fc = ::dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_LOCAL);
        const auto init = fc ? reinterpret_cast<int (*)()>(::dlsym(fc, "FcInit")) : nullptr;
        if (!init) return;
        try {
            m_thread = std::thread(init);
        } catch (const std::system_error&) {
        }
    }
    ~FontConfigWarmup() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv) {
    std::unique_ptr<kv::imaging::EarlyJpegRead> early;
    if (const char* file = fileArgument(argc, argv)) early = std::make_unique<kv::imaging::EarlyJpegRead>(absolutePath(file));
    kv::imaging::StartHeap heap; // ended by the editor once it has started
    const FontConfigWarmup fonts;

    // Beside the program, or in ../lib/kavelio/ as the engine's modules. Global, so that those
    // modules, loaded later, find the engine's symbols.
    const std::string folder = programFolder();
    std::string library = folder + "/libkavelio_editor.so";
    if (::access(library.c_str(), F_OK) != 0) library = folder + "/../lib/kavelio/libkavelio_editor.so";
    void* editor = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!editor) {
        std::fprintf(stderr, "kavelio: cannot load the editor: %s\n", ::dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**, kv::imaging::EarlyJpegRead*, void (*)(void*), void*);
    const auto entry = reinterpret_cast<Entry>(::dlsym(editor, "kv_editor_main"));
    if (!entry) {
        std::fprintf(stderr, "kavelio: %s has no entry point\n", library.c_str());
        return 1;
    }
    const auto started = [](void* h) { static_cast<kv::imaging::StartHeap*>(h)->end(); };
    const int code = entry(argc, argv, early && early->active() ? early.get() : nullptr, started, &heap);
    early.reset(); // before the editor's statics go
    return code;
}
