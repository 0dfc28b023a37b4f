/*
 * Loads OpenCV's libraries and fills the stub jump table, at most once per process. kv_cv_resolve
 * and preloadOpenCv share one once_flag, so whichever runs first does the load and any other
 * caller waits for it to finish. load opens every library in the null-terminated list with
 * RTLD_NOW | RTLD_GLOBAL. It then looks up each of the kv_cv_count names across the handles in
 * list order. Any failure writes to stderr and aborts.
 */
#include "editor/app/lazyopencv.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <vector>

// From the stubs file cmake/lazyopencv.cmake writes.
extern "C" {
__attribute__((visibility("hidden"))) extern const char* const kv_cv_libraries[];
__attribute__((visibility("hidden"))) extern const char* const kv_cv_names[];
__attribute__((visibility("hidden"))) extern const std::size_t kv_cv_count;
__attribute__((visibility("hidden"))) extern void* kv_cv_table[];
__attribute__((visibility("hidden"))) void* kv_cv_resolve(unsigned index);
}

namespace {

std::once_flag g_loaded;

[[noreturn]] void fail(const char* what, const char* name, const char* why) {
    std::fprintf(stderr, "kavelio: %s %s: %s\n", what, name, why ? why : "");
    std::abort();
}

void load() {
    std::vector<void*> handles;
    for (const char* const* library = kv_cv_libraries; *library; ++library) {
        void* h = ::dlopen(*library, RTLD_NOW | RTLD_GLOBAL);
        if (!h) fail("cannot load", *library, ::dlerror());
        handles.push_back(h);
    }
    for (std::size_t i = 0; i < kv_cv_count; ++i) {
        void* fn = nullptr;
        for (void* h : handles)
            if ((fn = ::dlsym(h, kv_cv_names[i]))) break;
        if (!fn) fail("OpenCV lacks", kv_cv_names[i], "");
        // Other threads may be jumping through the table meanwhile: each entry changes in one store.
        std::atomic_ref<void*>(kv_cv_table[i]).store(fn, std::memory_order_release);
    }
}

} // namespace

extern "C" void* kv_cv_resolve(unsigned index) {
    std::call_once(g_loaded, load);
    // Once call_once returns, the load has finished on some thread, so this entry already holds
    // the resolved function.
    return kv_cv_table[index];
}

namespace kv::editor {

void preloadOpenCv() { std::call_once(g_loaded, load); }

} // namespace kv::editor
