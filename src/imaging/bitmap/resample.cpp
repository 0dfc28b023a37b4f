// Resampling: a separable two-pass convolution for the kernel filters, min/max projection for
// the 1-bit friendly filters, and OpenCV where it computes the same thing.
#include "imaging/bitmap/resample.h"

#include "imaging/parallel.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <type_traits>
#include <vector>

namespace kv::imaging {

namespace {
constexpr double kPi = 3.14159265358979323846;

double triangle(double x) {
    x = std::abs(x);
    return x < 1 ? 1 - x : 0;
}
double hermite(double x) {
    x = std::abs(x);
    return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
}
double bell(double x) {
    x = std::abs(x);
    if (x < 0.5) return 0.75 - x * x;
    if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
    return 0;
}
double bspline(double x) {
    x = std::abs(x);
    if (x < 1) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
    if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6;
    return 0;
}
double sinc(double x) {
    if (x == 0) return 1;
    x *= kPi;
    return std::sin(x) / x;
}
double lanczos3(double x) {
    x = std::abs(x);
    return x < 3 ? sinc(x) * sinc(x / 3) : 0;
}
// The cubic family of Mitchell and Netravali.
template <int B6, int C6> double cubic(double x) { // B and C in sixths
    constexpr double B = B6 / 6.0, C = C6 / 6.0;
    x = std::abs(x);
    if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    if (x < 2)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
    return 0;
}

using Kernel = ResampleKernel;
double box(double x) { return std::abs(x) <= 0.5 ? 1.0 : 0.0; }

enum class Method { Nearest, CvLinear, CvArea, Kernel, ProjectMin, ProjectMax };

struct Plan {
    Method method;
    Kernel kernel{1, triangle};
};

Plan plan(TResampleFilter f, bool enlarging, bool translucent) {
    const Kernel tri{1, triangle}, catmullRom{2, cubic<0, 3>};
    switch (f) {
    case rfNone:
    case rfNearest:
    case rfWICNearestNeighbor: return {Method::Nearest};
    case rfTriangle: return {Method::Kernel, tri};
    case rfHermite: return {Method::Kernel, {1, hermite}};
    case rfBell: return {Method::Kernel, {1.5, bell}};
    case rfBSpline: return {Method::Kernel, {2, bspline}};
    case rfLanczos3: return {Method::Kernel, {3, lanczos3}};
    case rfMitchell: return {Method::Kernel, {2, cubic<2, 2>}};
    case rfBicubic:
    case rfWICCubic:
    case rfWICCubicHQ: return {Method::Kernel, catmullRom};
    // The fast variant samples without prefiltering, even when shrinking.
    case rfFastLinear: return {translucent ? Method::Kernel : Method::CvLinear, tri};
    case rfLinear:
    case rfBilinear:
    case rfWICLinear: return {enlarging && !translucent ? Method::CvLinear : Method::Kernel, tri};
    case rfWICFant: return {translucent ? Method::Kernel : Method::CvArea, {0.5, box}};
    case rfProjectBW: return {Method::ProjectMin};
    case rfProjectWB: return {Method::ProjectMax};
    }
    return {Method::Nearest};
}

} // namespace

ResampleKernel resampleKernel(TResampleFilter f) {
    const Plan p = plan(f, false, true);
    return p.method == Method::Kernel ? p.kernel : Kernel{0.5, box};
}

namespace {

// Contributions of source pixels to each destination pixel along one axis.
struct Taps {
    std::vector<int> first, count, offset;
    std::vector<float> w;
    int maxCount = 1;
};

Taps makeTaps(int srcLen, int dstLen, const Kernel& k, bool prefilter) {
    Taps t;
    t.first.resize(size_t(dstLen));
    t.count.resize(size_t(dstLen));
    t.offset.resize(size_t(dstLen));
    const double scale = double(dstLen) / srcLen;
    // Shrinking widens the kernel so every source pixel contributes (antialiasing).
    const double fs = prefilter && scale < 1 ? 1 / scale : 1;
    const double support = std::max(k.support * fs, 0.5);
    std::vector<double> tmp;
    for (int i = 0; i < dstLen; ++i) {
        const double centre = (i + 0.5) / scale;
        const int left = std::max(0, int(std::floor(centre - support)));
        const int right = std::min(srcLen - 1, int(std::ceil(centre + support)));
        tmp.clear();
        double sum = 0;
        for (int j = left; j <= right; ++j) {
            const double v = k.weight((j + 0.5 - centre) / fs);
            tmp.push_back(v);
            sum += v;
        }
        int a = 0, b = int(tmp.size());
        while (a < b && tmp[size_t(a)] == 0) ++a;
        while (b > a && tmp[size_t(b - 1)] == 0) --b;
        t.offset[size_t(i)] = int(t.w.size());
        if (a == b || std::abs(sum) < 1e-12) {
            t.first[size_t(i)] = std::clamp(int(centre), 0, srcLen - 1);
            t.count[size_t(i)] = 1;
            t.w.push_back(1.f);
            continue;
        }
        t.first[size_t(i)] = left + a;
        t.count[size_t(i)] = b - a;
        for (int j = a; j < b; ++j) t.w.push_back(float(tmp[size_t(j)] / sum));
        t.maxCount = std::max(t.maxCount, b - a);
    }
    return t;
}

template <class T> T saturate(float v, float maxV) {
    if constexpr (std::is_floating_point_v<T>) return T(v);
    else return T(std::clamp(v, 0.f, maxV) + 0.5f); // not lround: a library call per channel
}

int stripes(int rows) { return std::max(1, rows / 32); }

// ---- vector kernels ------------------------------------------------------------------------
// SSE4.1 is the baseline; AVX2 with FMA is used when the processor has both.

std::atomic<bool> g_avx2{__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")};
bool useAvx2() { return g_avx2.load(std::memory_order_relaxed); }

// Horizontal taps of 8-bit rows in fixed point: every destination pixel reads `span` source
// pixels from `first` (taps beyond its own have weight 0), so the loops have no remainder.
// Weights are scaled by 2^shift, the largest power of two that keeps them in int16, and they
// sum to exactly 2^shift, so a flat area stays exactly flat.
struct FixedTaps {
    int span = 0;          // a multiple of `group`
    int shift = 0;
    std::vector<int> first;
    // c == 1: span weights per pixel. c == 3, 4: per pair of taps (w0, w1) repeated 4 times, the
    // layout pmaddwd wants after the pixels of both taps are interleaved per channel.
    std::vector<int16_t> w;
};

FixedTaps makeFixedTaps(const Taps& t, int srcLen, int channels) {
    FixedTaps f;
    const int group = channels == 1 ? 8 : 4;
    f.span = (t.maxCount + group - 1) / group * group;
    if (f.span > srcLen) return {}; // a tiny source: the float path does it
    const int dstLen = int(t.first.size());
    float maxW = 0, sumAbs = 0;
    for (int i = 0; i < dstLen; ++i) {
        float s = 0;
        for (int j = 0; j < t.count[size_t(i)]; ++j) {
            const float v = std::abs(t.w[size_t(t.offset[size_t(i)] + j)]);
            maxW = std::max(maxW, v);
            s += v;
        }
        sumAbs = std::max(sumAbs, s);
    }
    // |weight| * 2^shift <= 32767, and sums of 255 * |weights| stay far inside int32.
    int shift = 22;
    while (shift > 8 && (maxW * float(1 << shift) > 32000.f || sumAbs * 255.f * float(1 << shift) > 1.5e9f)) --shift;
    if (maxW * float(1 << shift) > 32000.f) return {};
    f.shift = shift;
    f.first.resize(size_t(dstLen));
    const size_t perPixel = channels == 1 ? size_t(f.span) : size_t(f.span) * 4;
    f.w.assign(perPixel * size_t(dstLen), 0);
    std::vector<int> q(size_t(f.span));
    const int one = 1 << shift;
    for (int i = 0; i < dstLen; ++i) {
        const int n = t.count[size_t(i)], first = t.first[size_t(i)];
        const int start = std::min(first, srcLen - f.span);
        const int o = first - start;
        f.first[size_t(i)] = start;
        std::fill(q.begin(), q.end(), 0);
        const float* w = t.w.data() + t.offset[size_t(i)];
        int sum = 0, big = o;
        for (int j = 0; j < n; ++j) {
            q[size_t(o + j)] = int(std::lround(double(w[j]) * one));
            sum += q[size_t(o + j)];
            if (std::abs(w[j]) > std::abs(w[big - o])) big = o + j;
        }
        q[size_t(big)] += one - sum; // the rounding error goes to the largest tap
        int16_t* out = f.w.data() + perPixel * size_t(i);
        if (channels == 1) {
            for (int j = 0; j < f.span; ++j) out[j] = int16_t(q[size_t(j)]);
        } else {
            for (int j = 0; j < f.span; j += 2)
                for (int k = 0; k < 4; ++k) {
                    out[size_t(j) * 4 + size_t(2 * k)] = int16_t(q[size_t(j)]);
                    out[size_t(j) * 4 + size_t(2 * k) + 1] = int16_t(q[size_t(j + 1)]);
                }
        }
    }
    return f;
}

// Pixels of two taps interleaved per channel as 16-bit lanes: c0 c0' c1 c1' c2 c2' (c3 c3').
inline __m128i pairShuffle(int c) {
    return c == 3 ? _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1)
                  : _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
}

// One row through the fixed-point taps into floats (c per pixel; 4 floats are stored for every
// pixel, so `out` needs 3 floats of room after the last one). Reads up to 4 bytes past the
// last tap of a row.
template <int c> void hFixedSse(const uint8_t* in, const FixedTaps& t, float* out, int dw) {
    const __m128 unit = _mm_set1_ps(1.f / float(1 << t.shift));
    const int16_t* w = t.w.data();
    if constexpr (c == 1) {
        for (int x = 0; x < dw; ++x) {
            const uint8_t* p = in + t.first[size_t(x)];
            __m128i s = _mm_setzero_si128();
            for (int j = 0; j < t.span; j += 8, w += 8) {
                const __m128i px = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + j)));
                s = _mm_add_epi32(s, _mm_madd_epi16(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w))));
            }
            s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
            s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
            _mm_store_ss(out + x, _mm_mul_ps(_mm_cvtepi32_ps(s), unit));
        }
    } else {
        const __m128i shuf = pairShuffle(c);
        for (int x = 0; x < dw; ++x) {
            const uint8_t* p = in + size_t(t.first[size_t(x)]) * c;
            __m128i s = _mm_setzero_si128();
            for (int j = 0; j < t.span; j += 2, p += 2 * c, w += 8) {
                const __m128i px = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), shuf);
                s = _mm_add_epi32(s, _mm_madd_epi16(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w))));
            }
            _mm_storeu_ps(out + size_t(x) * c, _mm_mul_ps(_mm_cvtepi32_ps(s), unit));
        }
    }
}

// Float rows (cc <= 4 floats a pixel): the sums stay in one register across the taps. Reads
// and writes up to 3 floats past a pixel.
template <int cc> void hFloat(const float* f, const Taps& t, float* out, int dw) {
    for (int x = 0; x < dw; ++x) {
        const int n = t.count[size_t(x)];
        const float* w = t.w.data() + t.offset[size_t(x)];
        const float* px = f + size_t(t.first[size_t(x)]) * cc;
        if constexpr (cc <= 4) {
            __m128 s = _mm_setzero_ps();
            for (int k = 0; k < n; ++k) s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(px + k * cc), _mm_set1_ps(w[k])));
            _mm_storeu_ps(out + size_t(x) * cc, s);
        } else {
            std::array<float, cc> s{};
            for (int k = 0; k < n; ++k)
                for (int ch = 0; ch < cc; ++ch) s[size_t(ch)] += px[k * cc + ch] * w[k];
            std::copy(s.begin(), s.end(), out + size_t(x) * cc);
        }
    }
}

// acc[i] = sum of w[t] * rows[t][i]: each sum stays in a register across the rows.
void vSumSse(const float* const* rows, const float* w, int n, float* acc, int len, int from = 0) {
    int i = from;
    for (; i + 4 <= len; i += 4) {
        __m128 s = _mm_mul_ps(_mm_loadu_ps(rows[0] + i), _mm_set1_ps(w[0]));
        for (int k = 1; k < n; ++k) s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(rows[k] + i), _mm_set1_ps(w[k])));
        _mm_storeu_ps(acc + i, s);
    }
    for (; i < len; ++i) {
        float s = rows[0][i] * w[0];
        for (int k = 1; k < n; ++k) s += rows[k][i] * w[k];
        acc[i] = s;
    }
}

#define KV_AVX2 __attribute__((target("avx2,fma")))

template <int c> KV_AVX2 void hFixedAvx2(const uint8_t* in, const FixedTaps& t, float* out, int dw) {
    static_assert(c == 3 || c == 4);
    // Taps j, j+1 in the low lane and j+2, j+3 in the high one, from one 16-byte load.
    const __m256i shuf = c == 3 ? _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, //
                                                   6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1)
                                : _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, //
                                                   8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m128 unit = _mm_set1_ps(1.f / float(1 << t.shift));
    const int16_t* w = t.w.data();
    for (int x = 0; x < dw; ++x) {
        const uint8_t* p = in + size_t(t.first[size_t(x)]) * c;
        __m256i s = _mm256_setzero_si256();
        for (int j = 0; j < t.span; j += 4, p += 4 * c, w += 16) {
            const __m256i px = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            s = _mm256_add_epi32(s, _mm256_madd_epi16(_mm256_shuffle_epi8(px, shuf),
                                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
        }
        const __m128i s4 = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        _mm_storeu_ps(out + size_t(x) * c, _mm_mul_ps(_mm_cvtepi32_ps(s4), unit));
    }
}

template <int cc> KV_AVX2 void hFloatAvx2(const float* f, const Taps& t, float* out, int dw) {
    static_assert(cc <= 4);
    for (int x = 0; x < dw; ++x) {
        const int n = t.count[size_t(x)];
        const float* w = t.w.data() + t.offset[size_t(x)];
        const float* px = f + size_t(t.first[size_t(x)]) * cc;
        // Two accumulators, so that consecutive taps do not wait on each other's sums.
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
        int k = 0;
        for (; k + 2 <= n; k += 2) {
            s0 = _mm_fmadd_ps(_mm_loadu_ps(px + k * cc), _mm_broadcast_ss(w + k), s0);
            s1 = _mm_fmadd_ps(_mm_loadu_ps(px + (k + 1) * cc), _mm_broadcast_ss(w + k + 1), s1);
        }
        if (k < n) s0 = _mm_fmadd_ps(_mm_loadu_ps(px + k * cc), _mm_broadcast_ss(w + k), s0);
        _mm_storeu_ps(out + size_t(x) * cc, _mm_add_ps(s0, s1));
    }
}

KV_AVX2 void vSumAvx2(const float* const* rows, const float* w, int n, float* acc, int len) {
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        __m256 s0 = _mm256_mul_ps(_mm256_loadu_ps(rows[0] + i), _mm256_set1_ps(w[0]));
        __m256 s1 = _mm256_mul_ps(_mm256_loadu_ps(rows[0] + i + 8), _mm256_set1_ps(w[0]));
        for (int k = 1; k < n; ++k) {
            const __m256 wk = _mm256_set1_ps(w[k]);
            s0 = _mm256_fmadd_ps(_mm256_loadu_ps(rows[k] + i), wk, s0);
            s1 = _mm256_fmadd_ps(_mm256_loadu_ps(rows[k] + i + 8), wk, s1);
        }
        _mm256_storeu_ps(acc + i, s0);
        _mm256_storeu_ps(acc + i + 8, s1);
    }
    vSumSse(rows, w, n, acc, len, i);
}

#undef KV_AVX2

template <int c> void hFixed(const uint8_t* in, const FixedTaps& t, float* out, int dw) {
    if constexpr (c != 1) {
        if (useAvx2()) return hFixedAvx2<c>(in, t, out, dw);
    }
    hFixedSse<c>(in, t, out, dw);
}

template <int cc> void hFloatRow(const float* f, const Taps& t, float* out, int dw) {
    if constexpr (cc <= 4) {
        if (useAvx2()) return hFloatAvx2<cc>(f, t, out, dw);
    }
    hFloat<cc>(f, t, out, dw);
}

// Premultiplied floats (b*a, g*a, r*a, a) of one row of 8-bit BGR and its alpha.
void premultiplyBgr(const uint8_t* in, const uint8_t* ain, int sw, float* f) {
    const __m128 one = _mm_set1_ps(1.f);
    int x = 0;
    for (; x + 1 < sw; ++x) { // the last pixel apart: the load takes one byte more
        int32_t v;
        std::memcpy(&v, in + 3 * x, 4);
        const __m128 bgr = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
        _mm_storeu_ps(f + 4 * x, _mm_mul_ps(_mm_blend_ps(bgr, one, 8), _mm_set1_ps(ain[x] * (1 / 255.f))));
    }
    for (; x < sw; ++x) {
        const float a = ain[x] * (1 / 255.f);
        for (int ch = 0; ch < 3; ++ch) f[x * 4 + ch] = float(in[x * 3 + ch]) * a;
        f[x * 4 + 3] = a;
    }
}

void vSum(const float* const* rows, const float* w, int n, float* acc, int len) {
    if (useAvx2()) vSumAvx2(rows, w, n, acc, len);
    else vSumSse(rows, w, n, acc, len);
}

// Separable convolution: each source row once through the horizontal taps (kept in a ring
// while the next output rows need it), then the vertical taps over those rows. With `srcA`
// the colours are weighted by alpha (premultiplied), so transparent pixels do not bleed their
// colour into the edges, and the alpha goes to `dstA`. 8-bit colours without alpha take the
// fixed-point horizontal pass; the sums between the passes are floats either way.
template <class T, int c, bool pm>
void convolve(const cv::Mat& src, const cv::Mat* srcA, cv::Mat& dst, cv::Mat* dstA, const Kernel& k, bool prefilter) {
    const int dw = dst.cols, dh = dst.rows, sw = src.cols, sh = src.rows;
    constexpr int cc = c + (pm ? 1 : 0); // premultiplied colours and alpha, interleaved
    const Taps hx = makeTaps(sw, dw, k, prefilter), vy = makeTaps(sh, dh, k, prefilter);
    const float maxV = std::is_floating_point_v<T> ? 0.f : float(std::numeric_limits<T>::max());
    FixedTaps fx;
    if constexpr (std::is_same_v<T, uint8_t> && !pm && (c == 1 || c == 3 || c == 4)) fx = makeFixedTaps(hx, sw, c);
    const bool fixed = !fx.first.empty();
    const size_t rowFloats = size_t(dw) * cc + 4; // one cached row, with room for 4-float stores
    // Each stripe redoes the horizontal pass of the rows its first output row needs; stripes
    // of 64 rows and more keep that small, and there are still several per thread.
    const int nstripes = std::max(1, std::min(dh / 64, 8 * std::max(1, cv::getNumThreads())));
    kv::imaging::parallelFor(cv::Range(0, dh), [&](const cv::Range& range) {
        const int cap = vy.maxCount;
        std::vector<float> cache(size_t(cap) * rowFloats);
        std::vector<int> slotRow(size_t(cap), -1);
        std::vector<float> acc(rowFloats);
        std::vector<float> srcRow(fixed ? 0 : size_t(sw) * cc + 4);
        std::vector<uint8_t> lastRow(fixed ? size_t(sw) * c + 16 : 0);
        std::vector<const float*> rows(static_cast<size_t>(cap));
        auto hrow = [&](int sy) -> const float* {
            const size_t s = size_t(sy % cap);
            float* out = cache.data() + s * rowFloats;
            if (slotRow[s] == sy) return out;
            slotRow[s] = sy;
            if constexpr (std::is_same_v<T, uint8_t> && !pm && (c == 1 || c == 3 || c == 4)) {
                if (fixed) {
                    const uint8_t* in = src.ptr<uint8_t>(sy);
                    if (sy == sh - 1) { // the kernel reads a little past the last tap
                        std::memcpy(lastRow.data(), in, size_t(sw) * c);
                        in = lastRow.data();
                    }
                    hFixed<c>(in, fx, out, dw);
                    return out;
                }
            }
            // The source row as floats first: the tap loop then runs on one type.
            float* f = srcRow.data();
            if constexpr (pm && std::is_same_v<T, uint8_t> && c == 3) {
                premultiplyBgr(src.ptr<uint8_t>(sy), srcA->ptr<uint8_t>(sy), sw, f);
            } else if constexpr (pm) {
                const T* in = src.ptr<T>(sy);
                const uint8_t* ain = srcA->ptr<uint8_t>(sy);
                for (int x = 0; x < sw; ++x) {
                    const float a = ain[x] * (1 / 255.f);
                    for (int ch = 0; ch < c; ++ch) f[x * cc + ch] = float(in[x * c + ch]) * a;
                    f[x * cc + c] = a;
                }
            } else {
                cv::Mat fr(1, sw * c, CV_32F, f);
                cv::Mat(1, sw * c, cv::DataType<T>::depth, const_cast<T*>(src.ptr<T>(sy))).convertTo(fr, CV_32F);
            }
            hFloatRow<cc>(f, hx, out, dw);
            return out;
        };
        const int len = dw * cc;
        const cv::Mat accRow(1, len, CV_32F, acc.data());
        for (int y = range.start; y < range.end; ++y) {
            const int n = vy.count[size_t(y)], first = vy.first[size_t(y)];
            for (int t = 0; t < n; ++t) rows[size_t(t)] = hrow(first + t);
            vSum(rows.data(), vy.w.data() + vy.offset[size_t(y)], n, acc.data(), len);
            T* out = dst.ptr<T>(y);
            if constexpr (!pm) {
                cv::Mat outRow(1, len, cv::DataType<T>::depth, out);
                accRow.convertTo(outRow, outRow.type()); // rounds and saturates
                continue;
            }
            uint8_t* aout = dstA->ptr<uint8_t>(y);
            for (int x = 0; x < dw; ++x) {
                const float* v = acc.data() + size_t(x) * size_t(cc);
                const float a = std::clamp(v[c], 0.f, 1.f);
                aout[x] = uint8_t(a * 255 + 0.5f);
                const float inv = v[c] > 1e-6f ? 1 / v[c] : 0.f;
                for (int ch = 0; ch < c; ++ch) out[x * c + ch] = saturate<T>(v[ch] * inv, maxV);
            }
        }
    }, nstripes);
}

// Source range [a, b) covered by destination pixel i; enlarging takes the pixel under its centre.
std::pair<int, int> covered(int i, int srcLen, int dstLen) {
    if (dstLen >= srcLen) {
        const int a = std::min(srcLen - 1, int((int64_t(2 * i + 1) * srcLen) / (2 * int64_t(dstLen))));
        return {a, a + 1};
    }
    const int a = int(int64_t(i) * srcLen / dstLen);
    const int b = int((int64_t(i + 1) * srcLen + dstLen - 1) / dstLen);
    return {a, std::max(a + 1, std::min(b, srcLen))};
}

// Minimum (keep dark) or maximum (keep light) of the covered pixels, per channel.
template <class T, class Pick>
void project(const cv::Mat& src, cv::Mat& dst, Pick pick) {
    const int c = src.channels(), dw = dst.cols;
    std::vector<std::pair<int, int>> xs(static_cast<size_t>(dw));
    for (int x = 0; x < dw; ++x) xs[size_t(x)] = covered(x, src.cols, dw);
    kv::imaging::parallelFor(cv::Range(0, dst.rows), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            const auto [y0, y1] = covered(y, src.rows, dst.rows);
            T* out = dst.ptr<T>(y);
            for (int sy = y0; sy < y1; ++sy) {
                const T* in = src.ptr<T>(sy);
                for (int x = 0; x < dw; ++x) {
                    const auto [x0, x1] = xs[size_t(x)];
                    for (int ch = 0; ch < c; ++ch) {
                        T v = sy == y0 ? in[x0 * c + ch] : out[x * c + ch];
                        for (int sx = x0; sx < x1; ++sx) v = pick(v, in[sx * c + ch]);
                        out[x * c + ch] = v;
                    }
                }
            }
        }
    }, stripes(dst.rows));
}

template <class Fn> void byDepth(int depth, Fn&& fn) {
    switch (depth) {
    case CV_8U: fn(uint8_t{}); break;
    case CV_16U: fn(uint16_t{}); break;
    case CV_32F: fn(float{}); break;
    default: throw ImagingError("Pixel depth not supported by resampling");
    }
}

void projectMat(const cv::Mat& src, cv::Mat& dst, bool keepMin) {
    byDepth(src.depth(), [&](auto zero) {
        using T = decltype(zero);
        if (keepMin) project<T>(src, dst, [](T a, T b) { return std::min(a, b); });
        else project<T>(src, dst, [](T a, T b) { return std::max(a, b); });
    });
}

// Resamples colour (and alpha) of a bitmap whose format has a matrix view.
Bitmap resampleDirect(const Bitmap& src, int w, int h, TResampleFilter filter) {
    const bool enlarging = w >= src.width() && h >= src.height();
    const bool translucent = src.hasAlpha() && !src.alphaIsFull();
    const Plan pl = plan(filter, enlarging, translucent);
    Bitmap out(w, h, src.format(), Init::Uninitialized);
    if (src.format() == PixelFormat::ie8p) out.setPalette(src.palette());
    const cv::Mat in = src.constMat();
    cv::Mat dst = out.mat();
    Bitmap alpha;
    if (src.hasAlpha()) alpha = Bitmap(w, h, PixelFormat::ie8g, Init::Uninitialized);
    cv::Mat adst = alpha.isNull() ? cv::Mat() : alpha.mat();
    const cv::Mat ain = src.hasAlpha() ? src.alphaPlane()->constMat() : cv::Mat();

    switch (pl.method) {
    case Method::Nearest:
    case Method::CvLinear:
    case Method::CvArea: {
        const int interp = pl.method == Method::Nearest ? cv::INTER_NEAREST_EXACT
                           : pl.method == Method::CvArea ? cv::INTER_AREA : cv::INTER_LINEAR;
        cv::resize(in, dst, cv::Size(w, h), 0, 0, interp);
        if (!alpha.isNull()) cv::resize(ain, adst, cv::Size(w, h), 0, 0, interp);
        break;
    }
    case Method::ProjectMin:
    case Method::ProjectMax:
        projectMat(in, dst, pl.method == Method::ProjectMin);
        // Never lose a visible pixel: the alpha keeps the most opaque one.
        if (!alpha.isNull()) projectMat(ain, adst, false);
        break;
    case Method::Kernel: {
        const bool prefilter = filter != rfFastLinear;
        const cv::Mat* a = translucent ? &ain : nullptr;
        cv::Mat* ad = translucent ? &adst : nullptr;
        byDepth(in.depth(), [&](auto zero) {
            using T = decltype(zero);
            // Channel counts as constants let the compiler unroll the inner loops.
            auto run = [&](auto channels) {
                constexpr int c = decltype(channels)::value;
                if (a) convolve<T, c, true>(in, a, dst, ad, pl.kernel, prefilter);
                else convolve<T, c, false>(in, a, dst, ad, pl.kernel, prefilter);
            };
            switch (in.channels()) {
            case 1: run(std::integral_constant<int, 1>{}); break;
            case 3: run(std::integral_constant<int, 3>{}); break;
            case 4: run(std::integral_constant<int, 4>{}); break;
            default: throw ImagingError("Channel count not supported by resampling");
            }
        });
        if (!alpha.isNull() && !translucent) alpha.fill(qRgb(255, 255, 255));
        break;
    }
    }
    if (!alpha.isNull()) {
        out.setAlpha(alpha);
        out.updateAlphaFull();
    }
    return out;
}

bool isNearest(TResampleFilter f) { return f == rfNone || f == rfNearest || f == rfWICNearestNeighbor; }

// Lab stores a and b as signed bytes; shifting them by 128 makes them mix as unsigned values.
Bitmap flipLabSign(Bitmap b) {
    for (int y = 0; y < b.height(); ++y) {
        uint8_t* p = b.scanline(y);
        for (int x = 0; x < b.width(); ++x) {
            p[3 * x + 1] ^= 0x80;
            p[3 * x + 2] ^= 0x80;
        }
    }
    return b;
}
} // namespace

void setResampleAvx2Allowed(bool allowed) {
    g_avx2 = allowed && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

Bitmap resample(const Bitmap& src, int w, int h, TResampleFilter filter) {
    if (src.isNull()) return {};
    checkImageSize(w, h, bitsPerPixel(src.format()));
    if (int(filter) >= kResampleFilterCount) throw ImagingError("Unknown resampling filter");
    if (w == src.width() && h == src.height()) return src;
    switch (src.format()) {
    case PixelFormat::ie1g: {
        // Work on 0/255 grey; the result goes back to one bit.
        return resampleDirect(src.convertedTo(PixelFormat::ie8g), w, h, filter).convertedTo(PixelFormat::ie1g);
    }
    case PixelFormat::ie8p:
        // Indexes can be picked but not mixed.
        if (isNearest(filter)) return resampleDirect(src, w, h, filter);
        return resampleDirect(src.convertedTo(PixelFormat::ie24RGB), w, h, filter).convertedTo(PixelFormat::ie8p);
    case PixelFormat::ieCIELab: return flipLabSign(resampleDirect(flipLabSign(src), w, h, filter));
    default: return resampleDirect(src, w, h, filter);
    }
}

} // namespace kv::imaging
