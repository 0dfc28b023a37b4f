#include "imaging/bitmap/boxreduce.h"
#include "imaging/parallel.h"
#include "imaging/limits.h"

#include <opencv2/core/utility.hpp>
#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <vector>

namespace kv::imaging {

namespace {

// Channels of the 8-bit formats read as they are.
int channelsOf(PixelFormat f) {
    switch (f) {
    case PixelFormat::ie8g: return 1;
    case PixelFormat::ie24RGB: return 3;
    case PixelFormat::ie32RGB: return 4;
    default: return 0;
    }
}

// Sums `rows` source rows column by column: sums stay below 16 * 16 * 255, so 16 bits hold
// them. Sixteen columns at a time over all the rows, then stored once.
void addRows(const Bitmap& src, int y0, int rows, size_t rowBytes, uint16_t* __restrict acc) {
    const uint8_t* line[16];
    for (int r = 0; r < rows; ++r) line[r] = src.constScanline(y0 + r);
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= rowBytes; i += 16) {
        __m128i lo = zero, hi = zero;
        for (int r = 0; r < rows; ++r) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line[r] + i));
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + i + 8), hi);
    }
#endif
    for (; i < rowBytes; ++i) {
        uint16_t sum = 0;
        for (int r = 0; r < rows; ++r) sum = uint16_t(sum + line[r][i]);
        acc[i] = sum;
    }
}

// Block means of one output row from the column sums. With F > 0 the factor is fixed at
// compile time (the levels' 2, 4 and 8), and so is the divisor of every whole block: a shift
// instead of a division per channel.
template <int N, int F>
void reduceRow(const uint16_t* acc, int width, int factor, int rows, uint8_t* out) {
    const int f = F > 0 ? F : factor;
    const int outWidth = (width + f - 1) / f;
    const int fullBlocks = width / f;
    const auto blocks = [&](auto divide) {
        for (int x = 0; x < fullBlocks; ++x) {
            uint32_t s[N] = {};
            const uint16_t* a = acc + size_t(x) * size_t(f) * N;
            for (int k = 0; k < f; ++k)
                for (int c = 0; c < N; ++c) s[c] += a[k * N + c];
            for (int c = 0; c < N; ++c) out[x * N + c] = uint8_t(divide(s[c]));
        }
    };
    if (F > 0 && rows == F)
        blocks([](uint32_t v) { return (v + uint32_t(F * F / 2)) / uint32_t(F * F); });
    else {
        const uint32_t area = uint32_t(f * rows);
        blocks([area](uint32_t v) { return (v + area / 2) / area; });
    }
    if (fullBlocks < outWidth) {
        const int cols = width - fullBlocks * f;
        const uint32_t edge = uint32_t(cols * rows);
        uint32_t s[N] = {};
        const uint16_t* a = acc + size_t(fullBlocks) * size_t(f) * N;
        for (int k = 0; k < cols; ++k)
            for (int c = 0; c < N; ++c) s[c] += a[k * N + c];
        for (int c = 0; c < N; ++c) out[fullBlocks * N + c] = uint8_t((s[c] + edge / 2) / edge);
    }
}

template <int N>
void reduceRowOf(const uint16_t* acc, int width, int factor, int rows, uint8_t* out) {
    switch (factor) {
    case 2: reduceRow<N, 2>(acc, width, factor, rows, out); break;
    case 4: reduceRow<N, 4>(acc, width, factor, rows, out); break;
    case 8: reduceRow<N, 8>(acc, width, factor, rows, out); break;
    default: reduceRow<N, 0>(acc, width, factor, rows, out); break;
    }
}

void reducePlane(const Bitmap& src, int factor, uint8_t* dst, size_t dstStride, int outHeight, int channels) {
    const int w = src.width(), h = src.height();
    const size_t rowBytes = size_t(w) * size_t(channels);
    kv::imaging::parallelFor(cv::Range(0, outHeight), [&](const cv::Range& range) {
        std::vector<uint16_t> acc(rowBytes);
        for (int y = range.start; y < range.end; ++y) {
            const int y0 = y * factor, rows = std::min(factor, h - y0);
            addRows(src, y0, rows, rowBytes, acc.data());
            uint8_t* o = dst + size_t(y) * dstStride;
            switch (channels) {
            case 1: reduceRowOf<1>(acc.data(), w, factor, rows, o); break;
            case 3: reduceRowOf<3>(acc.data(), w, factor, rows, o); break;
            default: reduceRowOf<4>(acc.data(), w, factor, rows, o); break;
            }
        }
    });
}

} // namespace

Bitmap boxReduce(const Bitmap& b, int factor) {
    if (factor < 1 || factor > 16) throw ImagingError("boxReduce: factor out of range");
    if (b.isNull()) return {};
    const Bitmap src = channelsOf(b.format()) ? b : b.convertedTo(PixelFormat::ie24RGB);
    const int w = (src.width() + factor - 1) / factor, h = (src.height() + factor - 1) / factor;
    Bitmap out(w, h, src.format(), Init::Uninitialized);
    reducePlane(src, factor, out.bits(), out.stride(), h, channelsOf(src.format()));
    if (src.hasAlpha() && !src.alphaIsFull()) {
        Bitmap a(w, h, PixelFormat::ie8g, Init::Uninitialized);
        reducePlane(*src.alphaPlane(), factor, a.bits(), a.stride(), h, 1);
        out.setAlpha(a);
        out.updateAlphaFull();
    }
    return out;
}

} // namespace kv::imaging
