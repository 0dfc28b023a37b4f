/*
 * Holds the blend arithmetic of the compositor and the row kernels that apply it. Separable
 * operations take one backdrop channel and one layer channel; separable() computes them and each
 * operation's results are cached once as a 256 x 256 table. Non-separable operations work on
 * straight RGB doubles in nonSeparable(). blendRow turns each premultiplied backdrop pixel
 * straight, takes B(cb, cs), mixes it with the layer colour by the backdrop's alpha and draws it
 * source-over; normal blending skips B. Most row functions run an AVX2 kernel when allowed, let
 * the SSE4.1 kernel continue from the index it returns, and finish the rest with scalar code.
 */
#include "imaging/render/blend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <mutex>

namespace kv::imaging {

namespace {

// Used only by ielInterpolation, whose cosines map 0..255 onto 0..pi.
constexpr double kPi = 3.14159265358979323846;

// Rounded num / den for num >= 0, den > 0.
inline int rdiv(int num, int den) { return (num + den / 2) / den; }
// The double overload rounds to nearest before clamping, so 254.6 becomes 255 and -3.2 becomes 0.
inline int clamp255(int v) { return std::clamp(v, 0, 255); }
inline int clamp255(double v) { return std::clamp(int(std::lround(v)), 0, 255); }

// ---- separable operations: one channel of backdrop a and layer b ------------------------------
int separable(TIERenderOperation op, int a, int b) {
    // a is the backdrop channel and b the layer channel, both 0..255; every case returns 0..255
    // because each one clamps or stays in range by construction. For a = 100, b = 200: ielDiv
    // gives rdiv(25500, 200) = 128, and ielOverlay takes the a < 128 branch, giving rdiv(40000,
    // 255) = 157.
    switch (op) {
    case ielNormal: return b;
    case ielAdd: return std::min(255, a + b);
    // An absolute difference, so the order of the two layers does not matter.
    case ielSub: return std::abs(a - b);
    // A zero divisor gives 0 for a black backdrop and 255 otherwise, which keeps rdiv away from
    // den = 0.
    case ielDiv: return b == 0 ? (a == 0 ? 0 : 255) : std::min(255, rdiv(255 * a, b));
    case ielMul: return div255(a * b);
    case ielOR: return a | b;
    case ielAND: return a & b;
    case ielXOR: return a ^ b;
    case ielMAX: return std::max(a, b);
    case ielMIN: return std::min(a, b);
    // Rounds halves up, which is also what _mm256_avg_epu8 does in the vector path.
    case ielAverage: return (a + b + 1) / 2;
    case ielScreen: return a + b - div255(a * b);
    // For a = b = 200 the result is 255 - |255 - 400| = 110.
    case ielNegation: return 255 - std::abs(255 - a - b);
    // For a = b = 255 the result is 510 - 510 = 0.
    case ielExclusion: return a + b - rdiv(2 * a * b, 255);
    case ielOverlay: return a < 128 ? rdiv(2 * a * b, 255) : 255 - rdiv(2 * (255 - a) * (255 - b), 255);
    case ielHardLight: return b < 128 ? rdiv(2 * a * b, 255) : 255 - rdiv(2 * (255 - a) * (255 - b), 255);
    case ielSoftLight: {
        const double cb = a / 255.0, cs = b / 255.0;
        double r;
        if (cs <= 0.5) {
            r = cb - (1 - 2 * cs) * cb * (1 - cb);
        } else {
            // The cubic branch for dark backdrops and the square root for light ones meet near cb
            // = 0.25.
            const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
            r = cb + (2 * cs - 1) * (d - cb);
        }
        return clamp255(r * 255);
    }
    // A layer value of 255 gives b, and 0 gives a. For a = 100, b = 128 the result is rdiv(16384 +
    // 12700, 255) = 114.
    case ielXFader: return rdiv(b * b + a * (255 - b), 255);
    case ielColorEdge: // colour dodge
        // For a = 100, b = 155 the result is min(255, rdiv(25500, 100)) = 255. The b == 255 test
        // keeps the divisor non-zero.
        return a == 0 ? 0 : b == 255 ? 255 : std::min(255, rdiv(255 * a, 255 - b));
    case ielColorBurn: return a == 255 ? 255 : b == 0 ? 0 : 255 - std::min(255, rdiv(255 * (255 - a), b));
    case ielInverseColorDodge: return b == 0 ? 0 : a == 255 ? 255 : std::min(255, rdiv(255 * b, 255 - a));
    case ielInverseColorBurn: return b == 255 ? 255 : a == 0 ? 0 : 255 - std::min(255, rdiv(255 * (255 - b), a));
    case ielSoftDodge:
        if (a + b < 256) return b == 255 ? 255 : std::min(255, rdiv(128 * a, 255 - b));
        // Here a + b >= 256, so a >= 1 and the division is defined. ielSoftBurn's second branch
        // relies on the same fact for b.
        return std::max(0, 255 - rdiv(128 * (255 - b), a));
    case ielSoftBurn:
        if (a + b < 256) return a == 255 ? 255 : std::min(255, rdiv(128 * b, 255 - a));
        return std::max(0, 255 - rdiv(128 * (255 - a), b));
    // These cases test the divisor's operand first (255 - b, 255 - a, b, a), so rdiv never divides
    // by zero.
    case ielReflect: return b == 255 ? 255 : std::min(255, rdiv(a * a, 255 - b));
    case ielGlow: return a == 255 ? 255 : std::min(255, rdiv(b * b, 255 - a));
    case ielFreeze: return b == 0 ? 0 : std::max(0, 255 - rdiv((255 - a) * (255 - a), b));
    case ielEat: return a == 0 ? 0 : std::max(0, 255 - rdiv((255 - b) * (255 - b), a));
    // For a = 100, b = 200 the result is max(0, 45) = 45; any pair whose sum is at most 255 gives
    // 0.
    case ielSubtractive: return std::max(0, a + b - 255);
    case ielInterpolation:
        // For a = b = 0 the result is 128 - 64 - 64 = 0; for a = b = 255 it is 256, which the
        // clamp limits to 255.
        return clamp255(128 - 64 * std::cos(kPi * a / 255.0) - 64 * std::cos(kPi * b / 255.0));
    // For a = 100, b = 200 the result is 100 + 400 - 256 = 244.
    case ielStamp: return clamp255(a + 2 * b - 256);
    // Operations without a case here, including the non-separable ones, pass the layer value
    // through unchanged.
    default: return b;
    }
}

// ---- non-separable operations on straight RGB (index 0 red) -----------------------------------
struct Rgb {
    // Channels are held as doubles in 0..255 during the computation; they may leave that range
    // until clipColor brings them back.
    double c[3];
};

// The weights sum to 1, so a grey keeps its own value as luminance.
double lum(const Rgb& x) { return 0.3 * x.c[0] + 0.59 * x.c[1] + 0.11 * x.c[2]; }

Rgb clipColor(Rgb x) {
    const double l = lum(x);
    const double n = std::min({x.c[0], x.c[1], x.c[2]});
    const double m = std::max({x.c[0], x.c[1], x.c[2]});
    for (double& v : x.c) {
        // Pulls every channel toward the luminance just far enough that the lowest reaches 0 or
        // the highest reaches 255, without changing the luminance.
        if (n < 0) v = l + (v - l) * l / (l - n);
        if (m > 255) v = l + (v - l) * (255 - l) / (m - l);
    }
    return x;
}

Rgb setLum(Rgb x, double l) {
    // Shifts all three channels by the same amount, then clips whatever left the range.
    const double d = l - lum(x);
    for (double& v : x.c) v += d;
    return clipColor(x);
}

double sat(const Rgb& x) { return std::max({x.c[0], x.c[1], x.c[2]}) - std::min({x.c[0], x.c[1], x.c[2]}); }

// Keeps the order of the channels: the smallest becomes 0, the largest becomes s, and the middle
// one is scaled between them.
Rgb setSat(Rgb x, double s) {
    int mx = 0, mn = 0;
    for (int i = 1; i < 3; ++i) {
        if (x.c[i] > x.c[mx]) mx = i;
        if (x.c[i] < x.c[mn]) mn = i;
    }
    // When all channels are equal there is no hue to keep, so the result is black; setLum then
    // turns it into a grey.
    if (mx == mn) return Rgb{{0, 0, 0}};
    // The indices 0, 1 and 2 sum to 3, so this is the remaining index once mx and mn differ.
    const int md = 3 - mx - mn;
    const double range = x.c[mx] - x.c[mn];
    Rgb r;
    r.c[md] = (x.c[md] - x.c[mn]) * s / range;
    r.c[mx] = s;
    r.c[mn] = 0;
    return r;
}

// Hue and saturation of the backdrop with the HSL lightness of the layer.
Rgb hslLightness(const Rgb& b, const Rgb& s) {
    auto lightness = [](const Rgb& x) {
        return (std::max({x.c[0], x.c[1], x.c[2]}) + std::min({x.c[0], x.c[1], x.c[2]})) / 2;
    };
    const double lb = lightness(b), ls = lightness(s);
    if (lb <= 0 || lb >= 255) return Rgb{{ls, ls, ls}}; // grey backdrop extremes carry no hue
    // Scale the backdrop's chroma around its lightness so that saturation stays the same.
    const double chroma = std::max({b.c[0], b.c[1], b.c[2]}) - std::min({b.c[0], b.c[1], b.c[2]});
    // For a red backdrop (255, 0, 0) lightness is 127.5, chroma is 255 and saturation is 1. With a
    // grey layer of 64 the new chroma is 128, so red becomes 64 + 127.5 x 128 / 255 = 128 and the
    // other channels become 0.
    const double satB = chroma / (255 - std::abs(2 * lb - 255));
    const double chromaS = satB * (255 - std::abs(2 * ls - 255));
    Rgb r;
    // A grey backdrop has zero chroma, so the result is the layer's lightness on every channel.
    for (int i = 0; i < 3; ++i) r.c[i] = chroma > 0 ? ls + (b.c[i] - lb) * chromaS / chroma : ls;
    return r;
}

// Red-cyan anaglyph matrices (Dubois), rows red, green, blue of the result.
constexpr double kDuboisLeft[3][3] = {{0.456100, 0.500484, 0.176381},
                                      {-0.0400822, -0.0378246, -0.0157589},
                                      {-0.0152161, -0.0205971, -0.00546856}};
constexpr double kDuboisRight[3][3] = {{-0.0434706, -0.0879388, -0.00155529},
                                       {0.378476, 0.73364, -0.0184503},
                                       {-0.0721527, -0.112961, 1.2264}};

// The weights sum to 256, so the shift by 8 divides by their total and the +128 rounds.
inline int luma601(const uint8_t* rgb) { return (rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29 + 128) >> 8; }

void nonSeparable(TIERenderOperation op, const uint8_t cb[3], const uint8_t cs[3], uint8_t out[3]) {
    const Rgb b{{double(cb[0]), double(cb[1]), double(cb[2])}};
    const Rgb s{{double(cs[0]), double(cs[1]), double(cs[2])}};
    // Operations without a case keep the layer colour.
    Rgb r = s;
    switch (op) {
    case ielRed: r = Rgb{{s.c[0], b.c[1], b.c[2]}}; break;
    case ielGreen: r = Rgb{{b.c[0], s.c[1], b.c[2]}}; break;
    case ielBlue: r = Rgb{{b.c[0], b.c[1], s.c[2]}}; break;
    case ielHue: r = setLum(setSat(s, sat(b)), lum(b)); break;
    case ielSaturation: r = setLum(setSat(b, sat(s)), lum(b)); break;
    case ielColor: r = setLum(s, lum(b)); break;
    case ielLuminosity: r = setLum(b, lum(s)); break;
    case ielLuminosity2: r = hslLightness(b, s); break;
    case ielStereoBW: {
        // The left image (the backdrop) goes to red as grey, and the right image (the layer) goes
        // to green and blue.
        const double l = luma601(cb), rr = luma601(cs);
        r = Rgb{{l, rr, rr}};
        break;
    }
    case ielStereoColor: r = Rgb{{b.c[0], s.c[1], s.c[2]}}; break;
    case ielStereoColorDubois:
        // Each result channel is the matrix row applied to the backdrop plus the matching row
        // applied to the layer. Negative sums are clamped to 0 below.
        for (int i = 0; i < 3; ++i) {
            r.c[i] = 0;
            for (int j = 0; j < 3; ++j) r.c[i] += kDuboisLeft[i][j] * b.c[j] + kDuboisRight[i][j] * s.c[j];
        }
        break;
    default: break;
    }
    // Rounds and clamps every result, whatever the operation produced.
    for (int i = 0; i < 3; ++i) out[i] = uint8_t(clamp255(r.c[i]));
}

bool isInterleave(TIERenderOperation op) { return op == ielStereoEven || op == ielStereoOdd; }
// ielStereoEven shows the layer on even rows and ielStereoOdd on odd rows; y is the canvas row
// passed down by the compositor.
bool rowShown(TIERenderOperation op, int y) { return (op == ielStereoEven) == ((y & 1) == 0); }

// 256 x 256 result table of a separable operation, built on first use.
const uint8_t* separableTable(TIERenderOperation op) {
    // There is one lazily built table per operation value, so op must be below
    // kRenderOperationCount. call_once builds each table exactly once even when several rows ask
    // for it on different threads.
    static std::array<std::unique_ptr<uint8_t[]>, kRenderOperationCount> tables;
    static std::array<std::once_flag, kRenderOperationCount> once;
    std::call_once(once[op], [op] {
        // Four bytes beyond the end: the vector kernel reads each entry as a 32-bit word.
        auto t = std::make_unique<uint8_t[]>(256 * 256 + 4);
        // The entry for backdrop a and layer b sits at a * 256 + b. The AVX2 kernel forms the same
        // index as (cb << 8) | cs.
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) t[size_t(a) * 256 + size_t(b)] = uint8_t(separable(op, a, b));
        tables[op] = std::move(t);
    });
    // call_once makes the stored table visible to every caller that returns from it.
    return tables[op].get();
}

// 65536 * 255 / a, for dividing out a premultiplied alpha with one multiply.
const uint32_t* reciprocals() {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        // Entry 0 stays 0 and is never read, because the callers handle zero alpha first. For a =
        // 128 the entry is 130560, so unpremul(64, 128) gives (64 x 130560 + 32768) >> 16 = 128,
        // and 64 x 255 / 128 = 127.5 rounds to the same value.
        for (int a = 1; a < 256; ++a) t[size_t(a)] = uint32_t((255u * 65536u + uint32_t(a) / 2) / uint32_t(a));
        return t;
    }();
    return table.data();
}
// The min caps results above 255, which arise when a colour byte exceeds its alpha.
inline int unpremul(int c, int a, const uint32_t* rec) { return std::min(255, int((uint32_t(c) * rec[a] + 32768u) >> 16)); }

// ---- row kernels: SSE4.1 baseline, AVX2 when the processor has it ----------------------------
// The composite is premultiplied and the layer straight, so one formula serves all four channels:
// d = (s * a + d * (255 - a)) / 255 with the layer's alpha channel read as 255.

inline void blendNormalScalar(uint8_t* d, const uint8_t* s, int a) {
    // The composite is premultiplied and the layer straight. For s = 200, a = 128 over an empty
    // pixel the colour becomes div255(25600) = 100 and the alpha becomes div255(255 x 128) = 128.
    const int ia = 255 - a;
    d[0] = uint8_t(div255(s[0] * a + d[0] * ia));
    d[1] = uint8_t(div255(s[1] * a + d[1] * ia));
    d[2] = uint8_t(div255(s[2] * a + d[2] * ia));
    // The layer's alpha is treated as full here, because a already carries it.
    d[3] = uint8_t(div255(255 * a + d[3] * ia));
}

// Float division, as in the vector code, so that both round alike.
inline void unpremultiplyScalar(const uint8_t* s, uint8_t* bgr, uint8_t* alpha) {
    const int a = s[3];
    // max(a, 1) avoids a division by zero; with zero alpha each colour byte is scaled by 255 and
    // capped.
    const float inv = 255.0f / float(std::max(a, 1));
    for (int c = 0; c < 3; ++c) bgr[c] = uint8_t(std::min(255L, std::lrintf(float(s[c]) * inv)));
    *alpha = uint8_t(a);
}

namespace sse {
// These two macros choose the intrinsic prefix and vector width for the kernel text included
// below.
#define KV_VPREFIX _mm_
#define KV_VBITS 128
// At 128 bits a constant already fills the whole vector, so splat has nothing to copy.
inline __m128i splat(__m128i v) { return v; }
inline __m128i loadBgr(const uint8_t* s, int, __m128i shuf) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), shuf);
}
// Four alpha bytes are widened to 32-bit lanes and moved to the top byte, where alpha sits in a
// BGRA pixel.
inline __m128i alphaLane(const uint8_t* a) {
    uint32_t a4;
    std::memcpy(&a4, a, 4);
    return _mm_slli_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(a4))), 24);
}
// Writes the whole 16-byte vector to bgr and the low four alpha bytes to the alpha row.
inline void storeBgrAlpha(uint8_t* bgr, uint8_t* alpha, __m128i packed, __m128i alphas) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr), packed);
    const int a4 = _mm_cvtsi128_si32(alphas);
    std::memcpy(alpha, &a4, 4);
}
// Width-neutral comparison names, so the included kernels compile the same at both widths.
inline __m128d cmpLt(__m128d a, __m128d b) { return _mm_cmplt_pd(a, b); }
inline __m128d cmpLe(__m128d a, __m128d b) { return _mm_cmple_pd(a, b); }
inline __m128d cmpGt(__m128d a, __m128d b) { return _mm_cmpgt_pd(a, b); }
inline __m128d cmpGe(__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); }
inline __m128d cmpEq(__m128d a, __m128d b) { return _mm_cmpeq_pd(a, b); }
// Converts two doubles to int32 under the current rounding mode and stores them as 8 bytes.
inline void storeInts(int32_t* out, __m128d v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvtpd_epi32(v)); }
#include "imaging/render/blendkernels.inc"
} // namespace sse

// The AVX2 kernels are compiled for AVX2 whatever the baseline; haveAvx2() picks them at run time.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
#define KV_VPREFIX _mm256_
#define KV_VBITS 256
// Copies a 128-bit constant into both lanes, because AVX2 byte shuffles work within each 128-bit
// lane.
inline __m256i splat(__m128i v) { return _mm256_inserti128_si256(_mm256_castsi128_si256(v), v, 1); }
// Pixels 0-3 into the low lane and 4-7 into the high lane.
inline __m256i loadBgr(const uint8_t* s, int bpp, __m256i shuf) {
    // The two halves are loaded separately because they start bpp bytes per pixel apart, which is
    // 12 or 16 bytes for 4 pixels.
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * bpp));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), shuf);
}
// Reads eight alpha bytes at once and widens them to the top byte of eight 32-bit lanes.
inline __m256i alphaLane(const uint8_t* a) {
    return _mm256_slli_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))), 24);
}
inline void storeBgrAlpha(uint8_t* bgr, uint8_t* alpha, __m256i packed, __m256i alphas) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + 12), _mm256_extracti128_si256(packed, 1));
    const int lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(alphas));
    const int hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(alphas, 1));
    std::memcpy(alpha, &lo, 4);
    std::memcpy(alpha + 4, &hi, 4);
}
inline __m256d cmpLt(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline __m256d cmpLe(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
inline __m256d cmpGt(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
inline __m256d cmpGe(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
inline __m256d cmpEq(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline void storeInts(int32_t* out, __m256d v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvtpd_epi32(v)); }
#include "imaging/render/blendkernels.inc"

// A separable operation over an opaque backdrop, 8 pixels a step: the backdrop is its own straight
// colour, the table gives B(cb, cs) per channel, and mixing by the backdrop's alpha leaves B, so
// the pixel is B drawn source-over with the layer's alpha, exactly as the scalar code rounds it.
// Stops at the first step whose backdrop is not all opaque, or when fewer than 8 pixels remain.
// div255(a * b) of every byte, in 16-bit lanes.
inline __m256i mulBytes(__m256i a, __m256i b) {
    // Widens bytes to 16 bits so the products, up to 65025, fit; packus narrows the results back
    // to bytes.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = div255v(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero)));
    const __m256i hi = div255v(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero)));
    return _mm256_packus_epi16(lo, hi);
}

// B(cb, cs) of the operations that are a few byte instructions, on every byte (the caller keeps
// the layer's alpha byte); false for those read from the table.
inline bool arithmeticBlend(TIERenderOperation op, __m256i a, __m256i b, __m256i& out) {
    switch (op) {
    case ielAdd: out = _mm256_adds_epu8(a, b); return true;
    // One of the two saturating differences is always 0, so OR-ing them gives |a - b|.
    case ielSub: out = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a)); return true;
    case ielMul: out = mulBytes(a, b); return true;
    case ielOR: out = _mm256_or_si256(a, b); return true;
    case ielAND: out = _mm256_and_si256(a, b); return true;
    case ielXOR: out = _mm256_xor_si256(a, b); return true;
    case ielMAX: out = _mm256_max_epu8(a, b); return true;
    case ielMIN: out = _mm256_min_epu8(a, b); return true;
    // avg_epu8 computes (a + b + 1) >> 1, which matches the scalar ielAverage.
    case ielAverage: out = _mm256_avg_epu8(a, b); return true;
    case ielScreen: { // a + b - ab/255 never leaves 0..255
        const __m256i ab = mulBytes(a, b);
        // The 8-bit add may wrap, but the final value fits in a byte, so the wrapped arithmetic
        // still gives the exact result.
        out = _mm256_sub_epi8(_mm256_add_epi8(a, b), ab);
        return true;
    }
    // XOR with 0xFF gives 255 - b, and a saturating subtraction of it is max(0, a + b - 255).
    case ielSubtractive: out = _mm256_subs_epu8(a, _mm256_xor_si256(b, _mm256_set1_epi8(-1))); return true;
    default: return false;
    }
}

int blendSeparableOpaque(TIERenderOperation op, uint8_t* dst, const uint8_t* src, const uint8_t* table, int n, int i) {
    // alphaMask picks the alpha byte of each BGRA pixel; byte isolates the low byte of each 32-bit
    // lane.
    const __m256i byte = _mm256_set1_epi32(0xFF), alphaMask = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i k = _mm256_set1_epi16(255);
    for (; i + 8 <= n; i += 8) {
        uint8_t* d = dst + size_t(i) * 4;
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        // The movemask is -1 only when all 32 bytes of the comparison are set, that is, when all
        // eight backdrop pixels have alpha 255.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(dv, alphaMask), alphaMask)) != -1) break;
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + size_t(i) * 4));
        // b starts with the layer's alpha bytes; the channel results are OR-ed into the other
        // three bytes.
        __m256i b = _mm256_and_si256(sv, alphaMask);
        __m256i direct;
        // The arithmetic path also computes an alpha byte, but andnot discards it and keeps the
        // layer's.
        if (arithmeticBlend(op, dv, sv, direct)) {
            b = _mm256_or_si256(b, _mm256_andnot_si256(alphaMask, direct));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), blendPixels(b, dv, k, false));
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const __m256i cb = _mm256_and_si256(_mm256_srli_epi32(dv, 8 * c), byte);
            const __m256i cs = _mm256_and_si256(_mm256_srli_epi32(sv, 8 * c), byte);
            // Channel c is blue, green, then red in turn. Because the operation is separable, the
            // same table serves all three.
            const __m256i idx = _mm256_or_si256(_mm256_slli_epi32(cb, 8), cs);
            // The gather with scale 1 reads a 32-bit word at each byte offset and the mask keeps
            // its first byte; this is why the table has four spare bytes.
            const __m256i v = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), idx, 1), byte);
            b = _mm256_or_si256(b, _mm256_slli_epi32(v, 8 * c));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), blendPixels(b, dv, k, false));
    }
    // The return value is the first pixel not done: either where a non-opaque backdrop was found,
    // or the tail of fewer than 8 pixels.
    return i;
}
} // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Set once from the processor's features at start-up; setAvx2Allowed can later switch it off and
// on.
std::atomic<bool> g_avx2{__builtin_cpu_supports("avx2") != 0};
bool haveAvx2() { return g_avx2.load(std::memory_order_relaxed); }

} // namespace

// Can never enable AVX2 on a processor that lacks it.
void setAvx2Allowed(bool allowed) { g_avx2 = allowed && __builtin_cpu_supports("avx2"); }

bool isSeparable(TIERenderOperation op) {
    switch (op) {
    case ielRed:
    case ielGreen:
    case ielBlue:
    case ielHue:
    case ielSaturation:
    case ielColor:
    case ielLuminosity:
    case ielLuminosity2:
    case ielStereoBW:
    case ielStereoColor:
    case ielStereoColorDubois:
    case ielStereoEven:
    // The interleave modes are listed here too, so code that branches on separability treats them
    // apart from the table path.
    case ielStereoOdd: return false;
    default: return true;
    }
}

void blendColor(TIERenderOperation op, const uint8_t cb[3], const uint8_t cs[3], uint8_t out[3], int y) {
    if (isInterleave(op)) {
        // The interleave modes copy one colour or the other whole: the layer on rows it shows, the
        // backdrop elsewhere.
        std::memcpy(out, rowShown(op, y) ? cs : cb, 3);
    } else if (isSeparable(op)) {
        for (int c = 0; c < 3; ++c) out[c] = uint8_t(separable(op, cb[c], cs[c]));
    } else {
        nonSeparable(op, cb, cs, out);
    }
}

void blendNormalBgr(uint8_t* dst, const uint8_t* bgr, int bpp, const uint8_t* alpha, int k, int n) {
    if (k <= 0 || n <= 0) return;
    // Each stage returns the index where it stopped, and the next stage starts there: AVX2 from 0,
    // then SSE4.1, then scalar for the rest.
    int i = haveAvx2() ? avx2::blendNormalBgr(dst, bgr, bpp, alpha, k, n, 0) : 0;
    i = sse::blendNormalBgr(dst, bgr, bpp, alpha, k, n, i);
    // Without an alpha row every pixel takes the opacity k; otherwise its alpha is scaled by k.
    for (; i < n; ++i)
        blendNormalScalar(dst + size_t(i) * 4, bgr + size_t(bpp) * size_t(i), alpha ? div255(alpha[i] * k) : k);
}

void straightBgrRow(uint8_t* dst, const uint8_t* bgr, int bpp, const uint8_t* alpha, int k, int n) {
    int i = haveAvx2() ? avx2::straightBgr(dst, bgr, bpp, alpha, k, n, 0) : 0;
    i = sse::straightBgr(dst, bgr, bpp, alpha, k, n, i);
    // s advances by bpp bytes while o advances by 4, so 3- and 4-byte rows both come out as BGRA.
    for (const uint8_t* s = bgr + size_t(bpp) * size_t(i); i < n; ++i, s += bpp) {
        uint8_t* o = dst + size_t(i) * 4;
        o[0] = s[0];
        o[1] = s[1];
        o[2] = s[2];
        // The alpha from the bitmap is ignored for 4-byte rows; only the alpha plane and k set the
        // output alpha.
        o[3] = uint8_t(alpha ? div255(alpha[i] * k) : k);
    }
}

void unpremultiplyRow(const uint8_t* src, uint8_t* bgr, uint8_t* alpha, int n) {
    int i = haveAvx2() ? avx2::unpremultiply(src, bgr, alpha, n, 0) : 0;
    i = sse::unpremultiply(src, bgr, alpha, n, i);
    // The output has 3 colour bytes per pixel plus one separate alpha byte.
    for (; i < n; ++i) unpremultiplyScalar(src + size_t(i) * 4, bgr + size_t(i) * 3, alpha + i);
}

void straightRow(const uint8_t* src, uint8_t* dst, int k, int n) {
    const uint32_t* rec = reciprocals();
    for (int i = 0; i < n; ++i, src += 4, dst += 4) {
        const int a = src[3];
        // Empty pixels, and every pixel when k is 0, become fully transparent black rather than
        // carrying colour.
        if (a == 0 || k == 0) {
            std::memset(dst, 0, 4);
            continue;
        }
        for (int c = 0; c < 3; ++c) dst[c] = uint8_t(a == 255 ? src[c] : unpremul(src[c], a, rec));
        // For k = 128 and a = 200 the resulting alpha is div255(25600) = 100.
        dst[3] = uint8_t(k == 255 ? a : div255(a * k));
    }
}

namespace {
// The backdrop's straight colour, red, green, blue, of a premultiplied pixel that is not empty.
inline void backdropColor(const uint8_t* dst, const uint32_t* rec, uint8_t cb[3]) {
    const int da = dst[3];
    // The composite is stored BGRA, so index 2 - c puts red first, matching the order nonSeparable
    // expects.
    for (int c = 0; c < 3; ++c) cb[c] = uint8_t(da == 255 ? dst[2 - c] : unpremul(dst[2 - c], da, rec));
}

// B(cb, cs) mixed with the layer colour by the backdrop's alpha, drawn source-over.
inline void finishPixel(uint8_t* dst, const uint8_t* src, const uint8_t b[3]) {
    // The result is mixed back toward the layer colour by the backdrop's coverage: over an empty
    // backdrop (da = 0) the layer shows its own colour, over an opaque one it shows B.
    const int sa = src[3], da = dst[3];
    const uint8_t cs[3] = {src[2], src[1], src[0]};
    int mix[3] = {cs[0], cs[1], cs[2]};
    // Where the backdrop is partly transparent the layer keeps part of its own colour.
    if (da != 0)
        for (int c = 0; c < 3; ++c) mix[c] = div255((255 - da) * cs[c] + da * b[c]);
    const int ia = 255 - sa;
    // Source-over with a straight colour into a premultiplied destination: colour = mix x sa + dst
    // x (255 - sa), divided by 255.
    for (int c = 0; c < 3; ++c) dst[2 - c] = uint8_t(div255(mix[c] * sa + dst[2 - c] * ia));
    // For sa = 128 and da = 255 the alpha is 128 + div255(255 x 127) = 255, so an opaque backdrop
    // stays opaque.
    dst[3] = uint8_t(sa + div255(da * ia));
}

// One layer pixel over the composite, any operation (the table for separable ones).
void blendPixelScalar(TIERenderOperation op, const uint8_t* table, const uint32_t* rec, uint8_t* dst, const uint8_t* src) {
    // A fully transparent layer pixel leaves the composite untouched.
    if (src[3] == 0) return;
    const uint8_t cs[3] = {src[2], src[1], src[0]};
    uint8_t b[3] = {cs[0], cs[1], cs[2]};
    // Over an empty backdrop B stays the layer colour, and finishPixel ignores B there anyway.
    if (dst[3] != 0) {
        uint8_t cb[3];
        backdropColor(dst, rec, cb);
        if (table) {
            for (int c = 0; c < 3; ++c) b[c] = table[size_t(cb[c]) * 256 + cs[c]];
        } else {
            nonSeparable(op, cb, cs, b);
        }
    }
    // Every path, table or not, ends in the same mixing and source-over step.
    finishPixel(dst, src, b);
}

// A non-separable operation, P pixels a step: B of all of them at once in the vector unit, the
// unpremultiplying and mixing around it per pixel.
template <int P, class Block>
int blendNonSeparable(TIERenderOperation op, const uint32_t* rec, uint8_t* dst, const uint8_t* src, int n, int i,
                      Block block) {
    // Pixels with an empty backdrop still enter the block, with cb = 0, because their B is never
    // used.
    for (; i + P <= n; i += P) {
        double cb[3][P], cs[3][P];
        int32_t b[3][P];
        for (int p = 0; p < P; ++p) {
            const uint8_t* d = dst + size_t(i + p) * 4;
            const uint8_t* s = src + size_t(i + p) * 4;
            uint8_t back[3] = {0, 0, 0};
            // Only a non-empty backdrop is unpremultiplied, so the reciprocal for alpha 0 is never
            // read.
            if (d[3] != 0) backdropColor(d, rec, back);
            for (int c = 0; c < 3; ++c) {
                cb[c][p] = back[c];
                cs[c][p] = s[2 - c];
            }
        }
        // The block fills b[c][p] for all P pixels of the step at once, as int32 values.
        block(op, cb, cs, b);
        for (int p = 0; p < P; ++p) {
            const uint8_t* s = src + size_t(i + p) * 4;
            // Layer pixels with zero alpha are skipped here, so they leave the composite unchanged
            // even though the block computed a result for them.
            if (s[3] == 0) continue;
            const uint8_t r[3] = {uint8_t(b[0][p]), uint8_t(b[1][p]), uint8_t(b[2][p])};
            finishPixel(dst + size_t(i + p) * 4, s, r);
        }
    }
    return i;
}
} // namespace

void blendRow(TIERenderOperation op, uint8_t* dst, const uint8_t* src, int n, int y) {
    if (n <= 0) return;
    if (isInterleave(op)) {
        // A row the layer skips leaves the composite unchanged; a row it shows is drawn as normal
        // blending.
        if (!rowShown(op, y)) return;
        op = ielNormal;
    }
    if (op == ielNormal) {
        int i = haveAvx2() ? avx2::blendNormalBgra(dst, src, n, 0) : 0;
        i = sse::blendNormalBgra(dst, src, n, i);
        // The scalar tail passes the layer's own alpha byte as a.
        for (; i < n; ++i) blendNormalScalar(dst + size_t(i) * 4, src + size_t(i) * 4, src[size_t(i) * 4 + 3]);
        return;
    }
    // Only separable operations have a table; a null table sends blendPixelScalar to nonSeparable.
    const uint8_t* table = isSeparable(op) ? separableTable(op) : nullptr;
    const uint32_t* rec = reciprocals();
    const auto pixels = [&](int from, int to) {
        for (int i = from; i < to; ++i) blendPixelScalar(op, table, rec, dst + size_t(i) * 4, src + size_t(i) * 4);
    };
    int i = 0;
    // Non-separable operations use vector steps when the kernels offer a block for op; AVX2 takes
    // precedence when it is allowed.
    if (!table && sse::nonSeparableVector(op)) {
        i = haveAvx2() ? blendNonSeparable<avx2::kPd>(op, rec, dst, src, n, i, avx2::nonSeparableBlock)
                       : blendNonSeparable<sse::kPd>(op, rec, dst, src, n, i, sse::nonSeparableBlock);
    } else if (table && haveAvx2()) {
        // Mostly an opaque backdrop: vector steps, and one scalar step where it is not.
        while ((i = avx2::blendSeparableOpaque(op, dst, src, table, n, i)) + 8 <= n) {
            // The vector loop stopped with 8 or more pixels left, so this step's backdrop was not
            // fully opaque: the scalar code does those 8, then the vector loop resumes.
            pixels(i, i + 8);
            i += 8;
        }
    }
    // Finishes the tail, and the whole row for any case without a vector path.
    pixels(i, n);
}

} // namespace kv::imaging
