// OpenCV loaded on first use through stubs: libraries built like the editor library (without
// OpenCV among their needed libraries) get the same results as OpenCV called directly, when the
// first calls come from several threads at once, with arguments in vector registers and on the
// stack, and with an error thrown through a stub.
#include <atomic>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

#ifdef KV_LAZYCV_PROBE_A
namespace {
using Weighted = void (*)(const unsigned char*, const unsigned char*, int, double, double, double, unsigned char*);
using Border = void (*)(const unsigned char*, int, int, int, double, unsigned char*);
using Error = int (*)();

std::vector<unsigned char> pattern(int n, int seed) {
    std::vector<unsigned char> v(size_t(n), 0);
    cv::RNG rng(uint64_t(seed) + 1);
    rng.fill(v, cv::RNG::UNIFORM, 0, 256);
    return v;
}

void* probe(const char* path) {
    void* h = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << ::dlerror();
    return h;
}

// Runs `call(i)` on `n` threads released together, so that their first calls meet the loader.
void together(int n, const std::function<void(int)>& call) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < n) std::this_thread::yield();
            call(i);
        });
    for (auto& t : threads) t.join();
}
} // namespace

TEST(LazyOpenCv, FirstCallsWithVectorRegisterArgumentsGetTheRealResults) {
    void* lib = probe(KV_LAZYCV_PROBE_A);
    ASSERT_NE(lib, nullptr);
    const auto weighted = reinterpret_cast<Weighted>(::dlsym(lib, "kv_probe_weighted"));
    const auto error = reinterpret_cast<Error>(::dlsym(lib, "kv_probe_error"));
    ASSERT_TRUE(weighted && error);
    constexpr int kThreads = 6, kSize = 301;
    std::vector<std::vector<unsigned char>> got(kThreads, std::vector<unsigned char>(kSize));
    together(kThreads, [&](int i) {
        weighted(pattern(kSize, i).data(), pattern(kSize, i + 10).data(), kSize, 0.3 + 0.1 * i, 0.9 - 0.1 * i,
                 5.0 * i, got[size_t(i)].data());
    });
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        std::vector<unsigned char> expected;
        cv::addWeighted(pattern(kSize, i), 0.3 + 0.1 * i, pattern(kSize, i + 10), 0.9 - 0.1 * i, 5.0 * i, expected);
        EXPECT_EQ(got[size_t(i)], expected);
    }
    EXPECT_EQ(error(), 1);
}

TEST(LazyOpenCv, FirstCallsWithArgumentsOnTheStackGetTheRealResults) {
    void* lib = probe(KV_LAZYCV_PROBE_B);
    ASSERT_NE(lib, nullptr);
    const auto border = reinterpret_cast<Border>(::dlsym(lib, "kv_probe_border"));
    ASSERT_TRUE(border);
    constexpr int kThreads = 6, kSize = 50;
    std::vector<std::vector<unsigned char>> got(kThreads);
    for (int i = 0; i < kThreads; ++i) got[size_t(i)].resize(size_t(kSize + i + 2 * i + 1));
    together(kThreads, [&](int i) { border(pattern(kSize, i).data(), kSize, i, 2 * i + 1, 40.0 * i, got[size_t(i)].data()); });
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        std::vector<unsigned char> expected;
        cv::copyMakeBorder(pattern(kSize, i), expected, 0, 0, i, 2 * i + 1, cv::BORDER_CONSTANT, cv::Scalar(40.0 * i));
        EXPECT_EQ(got[size_t(i)], expected);
    }
}
#endif
