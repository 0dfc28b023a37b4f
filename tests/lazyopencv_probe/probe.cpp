// A small library that calls OpenCV the way the editor library does, through stubs and loaded
// on first use (tests/editor/test_lazyopencv.cpp). Built twice, so that each of its two calls
// can be the first of a library, the one that goes through the loader: images are passed as
// vectors, whose OpenCV wrappers are inline, so nothing else calls OpenCV before.
#include <opencv2/core.hpp>
#include <vector>

#define KV_PROBE extern "C" __attribute__((visibility("default")))

// Three doubles in vector registers.
KV_PROBE void kv_probe_weighted(const unsigned char* a, const unsigned char* b, int n, double alpha, double beta,
                                double gamma, unsigned char* out) {
    const std::vector<unsigned char> va(a, a + n), vb(b, b + n);
    std::vector<unsigned char> vo;
    cv::addWeighted(va, alpha, vb, beta, gamma, vo, -1);
    std::copy(vo.begin(), vo.end(), out);
}

// Eight arguments: the last two on the stack.
KV_PROBE void kv_probe_border(const unsigned char* src, int n, int left, int right, double value, unsigned char* out) {
    const std::vector<unsigned char> vs(src, src + n);
    std::vector<unsigned char> vo;
    cv::copyMakeBorder(vs, vo, 0, 0, left, right, cv::BORDER_CONSTANT, cv::Scalar(value));
    std::copy(vo.begin(), vo.end(), out);
}

// An OpenCV error thrown through a stub, caught here.
KV_PROBE int kv_probe_error() {
    try {
        const std::vector<unsigned char> a(4, 1), b(5, 1);
        std::vector<unsigned char> o;
        cv::addWeighted(a, 1, b, 1, 0, o, -1); // sizes differ
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}
