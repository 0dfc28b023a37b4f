#include "imaging/bitmap/boxreduce.h"

#include "imaging/limits.h"
#include "imaging/parallel.h"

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

// t[i] += t[i + off] for i < n, in place and in increasing order, so every read is of a value
// not yet changed. Reads up to n + off + 7: the buffer is padded (kAccPad).
void addShifted(uint16_t* t, size_t n, size_t off) {
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + off));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), _mm_add_epi16(a, b));
    }
#endif
    for (; i < n; ++i) t[i] = uint16_t(t[i] + t[i + off]);
}
constexpr size_t kAccPad = 16 * 4 + 8;

// Block means of one output row from the column sums, which it overwrites. With F > 0 the
// factor is fixed at compile time (the levels' 2, 4 and 8), and so is the divisor of every whole
// block: a shift instead of a division per channel. The whole blocks' sums are then made by
// adding the sums shifted by 1, 2, 4... pixels, whole vectors at a time (block sums stay below
// 16 * 16 * 255, so 16 bits hold them); each block's sum starts where the block does.
template <int N, int F>
void reduceRow(uint16_t* acc, int width, int factor, int rows, uint8_t* out, uint32_t* sums) {
    const int f = F > 0 ? F : factor;
    const int outWidth = (width + f - 1) / f;
    const int fullBlocks = width / f;
    if constexpr (F > 1) {
        const size_t limit = size_t(fullBlocks) * F * N;
        for (size_t off = N; off < size_t(F * N); off *= 2) addShifted(acc, limit, off);
    }
    const auto blocks = [&](auto divide) {
        for (int x = 0; x < fullBlocks; ++x) {
            uint32_t s[N] = {};
            const uint16_t* a = acc + size_t(x) * size_t(f) * N;
            if constexpr (F > 1) {
                for (int c = 0; c < N; ++c) s[c] = a[c];
            } else {
                for (int k = 0; k < f; ++k)
                    for (int c = 0; c < N; ++c) s[c] += a[k * N + c];
            }
            for (int c = 0; c < N; ++c) out[x * N + c] = uint8_t(divide(s[c]));
            if (sums)
                for (int c = 0; c < N; ++c) sums[x * N + c] = s[c];
        }
    };
    if (F > 0 && rows == F)
        blocks([](uint32_t v) { return (v + uint32_t(F * F / 2)) / uint32_t(F * F); });
    else {
        const uint32_t area = uint32_t(f * rows);
        blocks([area](uint32_t v) { return (v + area / 2) / area; });
    }
    if (fullBlocks < outWidth) { // the columns after the whole blocks are as they were
        const int cols = width - fullBlocks * f;
        const uint32_t edge = uint32_t(cols * rows);
        uint32_t s[N] = {};
        const uint16_t* a = acc + size_t(fullBlocks) * size_t(f) * N;
        for (int k = 0; k < cols; ++k)
            for (int c = 0; c < N; ++c) s[c] += a[k * N + c];
        for (int c = 0; c < N; ++c) out[fullBlocks * N + c] = uint8_t((s[c] + edge / 2) / edge);
        if (sums)
            for (int c = 0; c < N; ++c) sums[fullBlocks * N + c] = s[c];
    }
}

template <int N>
void reduceRowOf(uint16_t* acc, int width, int factor, int rows, uint8_t* out, uint32_t* sums = nullptr) {
    switch (factor) {
    case 2: reduceRow<N, 2>(acc, width, factor, rows, out, sums); break;
    case 4: reduceRow<N, 4>(acc, width, factor, rows, out, sums); break;
    case 8: reduceRow<N, 8>(acc, width, factor, rows, out, sums); break;
    default: reduceRow<N, 0>(acc, width, factor, rows, out, sums); break;
    }
}

void reduceRowAny(int channels, uint16_t* acc, int width, int factor, int rows, uint8_t* out,
                  uint32_t* sums = nullptr) {
    switch (channels) {
    case 1: reduceRowOf<1>(acc, width, factor, rows, out, sums); break;
    case 3: reduceRowOf<3>(acc, width, factor, rows, out, sums); break;
    default: reduceRowOf<4>(acc, width, factor, rows, out, sums); break;
    }
}

// The means of 2 x 2 blocks of the block sums of two rows at `factor`: the reduction at twice the
// factor, exact, without reading the source again. `rows` and `width` are in source pixels.
void coarseRow(const uint32_t* top, const uint32_t* bottom, int fineWidth, int channels, int factor, int width,
               int rows, uint8_t* out) {
    const int outWidth = (fineWidth + 1) / 2;
    for (int x = 0; x < outWidth; ++x) {
        const bool pair = 2 * x + 1 < fineWidth;
        const int cols = std::min(2 * factor, width - 2 * x * factor);
        const uint32_t area = uint32_t(cols * rows), half = area / 2;
        const bool power = (area & (area - 1)) == 0;
        const int shift = __builtin_ctz(area);
        for (int c = 0; c < channels; ++c) {
            const size_t i = size_t(2 * x) * size_t(channels) + size_t(c), j = i + size_t(channels);
            uint32_t s = top[i] + (bottom ? bottom[i] : 0);
            if (pair) s += top[j] + (bottom ? bottom[j] : 0);
            out[size_t(x) * size_t(channels) + size_t(c)] = uint8_t(power ? (s + half) >> shift : (s + half) / area);
        }
    }
}

void reducePlane(const Bitmap& src, int factor, uint8_t* dst, size_t dstStride, int outHeight, int channels) {
    const int w = src.width(), h = src.height();
    const size_t rowBytes = size_t(w) * size_t(channels);
    kv::imaging::parallelFor(cv::Range(0, outHeight), [&](const cv::Range& range) {
        std::vector<uint16_t> acc(rowBytes + kAccPad);
        for (int y = range.start; y < range.end; ++y) {
            const int y0 = y * factor, rows = std::min(factor, h - y0);
            addRows(src, y0, rows, rowBytes, acc.data());
            reduceRowAny(channels, acc.data(), w, factor, rows, dst + size_t(y) * dstStride);
        }
    });
}

// Both reductions, at `factor` (`fine`) and twice it (`coarse`), from one reading of the source.
void reducePlaneTwice(const Bitmap& src, int factor, uint8_t* fine, size_t fineStride, int fineHeight, uint8_t* coarse,
                      size_t coarseStride, int coarseHeight, int channels) {
    const int w = src.width(), h = src.height();
    const int fineWidth = (w + factor - 1) / factor;
    const size_t rowBytes = size_t(w) * size_t(channels), sumCount = size_t(fineWidth) * size_t(channels);
    kv::imaging::parallelFor(cv::Range(0, coarseHeight), [&](const cv::Range& range) {
        std::vector<uint16_t> acc(rowBytes + kAccPad);
        std::vector<uint32_t> top(sumCount), bottom(sumCount);
        for (int y = range.start; y < range.end; ++y) {
            int rows = 0;
            bool second = false;
            for (int k = 0; k < 2; ++k) {
                const int fy = 2 * y + k;
                if (fy >= fineHeight) break;
                const int y0 = fy * factor, n = std::min(factor, h - y0);
                addRows(src, y0, n, rowBytes, acc.data());
                reduceRowAny(channels, acc.data(), w, factor, n, fine + size_t(fy) * fineStride,
                             k == 0 ? top.data() : bottom.data());
                rows += n;
                second = k == 1;
            }
            coarseRow(top.data(), second ? bottom.data() : nullptr, fineWidth, channels, factor, w, rows,
                      coarse + size_t(y) * coarseStride);
        }
    });
}

} // namespace

namespace {
// `b` as the loops read it: its own 8-bit format, else 24-bit colour.
Bitmap readable(const Bitmap& b) { return channelsOf(b.format()) ? b : b.convertedTo(PixelFormat::ie24RGB); }
// The alpha plane is reduced only when it says something.
bool reducesAlpha(const Bitmap& src) { return src.hasAlpha() && !src.alphaIsFull(); }
void attachAlpha(Bitmap& out, const Bitmap& alpha) {
    out.setAlpha(alpha);
    out.updateAlphaFull();
}
} // namespace

std::pair<Bitmap, Bitmap> boxReduceTwice(const Bitmap& b, int factor) {
    if (factor < 1 || factor > 8) throw ImagingError("boxReduceTwice: factor out of range");
    if (b.isNull()) return {};
    const Bitmap src = readable(b);
    const int w1 = (src.width() + factor - 1) / factor, h1 = (src.height() + factor - 1) / factor;
    const int w2 = (w1 + 1) / 2, h2 = (h1 + 1) / 2;
    const auto both = [&](const Bitmap& plane, PixelFormat f) {
        std::pair<Bitmap, Bitmap> out{Bitmap(w1, h1, f, Init::Uninitialized), Bitmap(w2, h2, f, Init::Uninitialized)};
        reducePlaneTwice(plane, factor, out.first.bits(), out.first.stride(), h1, out.second.bits(), out.second.stride(),
                         h2, channelsOf(f));
        return out;
    };
    auto out = both(src, src.format());
    if (reducesAlpha(src)) {
        const auto alpha = both(*src.alphaPlane(), PixelFormat::ie8g);
        attachAlpha(out.first, alpha.first);
        attachAlpha(out.second, alpha.second);
    }
    return out;
}

Bitmap boxReduce(const Bitmap& b, int factor) {
    if (factor < 1 || factor > 16) throw ImagingError("boxReduce: factor out of range");
    if (b.isNull()) return {};
    const Bitmap src = readable(b);
    const int w = (src.width() + factor - 1) / factor, h = (src.height() + factor - 1) / factor;
    const auto one = [&](const Bitmap& plane, PixelFormat f) {
        Bitmap out(w, h, f, Init::Uninitialized);
        reducePlane(plane, factor, out.bits(), out.stride(), h, channelsOf(f));
        return out;
    };
    Bitmap out = one(src, src.format());
    if (reducesAlpha(src)) attachAlpha(out, one(*src.alphaPlane(), PixelFormat::ie8g));
    return out;
}

} // namespace kv::imaging
