#pragma once
// Which pixels of a row have blue, green and red each within a tolerance of a key colour: the
// test the flood fill, the magic wand and the background eraser share, sixteen pixels a step.
#include <algorithm>
#include <cstdint>
#include <smmintrin.h>

namespace kv::imaging {

class ColourRange {
public:
    // Key in memory order (blue, green, red); tolerance 0..255.
    ColourRange(const uint8_t* key, int tolerance) {
        for (int c = 0; c < 3; ++c) {
            const int lo = std::max(0, key[c] - tolerance), hi = std::min(255, key[c] + tolerance);
            m_lo[c] = uint8_t(lo);
            m_width[c] = uint8_t(hi - lo);
        }
        // The fourth byte of a 32-bit pixel is not a colour: its range is everything.
        alignas(16) uint8_t lo4[16], w4[16], lo3[48], w3[48];
        for (int j = 0; j < 16; ++j) {
            lo4[j] = j % 4 == 3 ? 0 : m_lo[j % 4];
            w4[j] = j % 4 == 3 ? 255 : m_width[j % 4];
        }
        for (int j = 0; j < 48; ++j) {
            lo3[j] = m_lo[j % 3];
            w3[j] = m_width[j % 3];
        }
        m_lo4 = _mm_load_si128(reinterpret_cast<const __m128i*>(lo4));
        m_w4 = _mm_load_si128(reinterpret_cast<const __m128i*>(w4));
        for (int k = 0; k < 3; ++k) {
            m_lo3[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(lo3 + 16 * k));
            m_w3[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(w3 + 16 * k));
        }
        // Gathers byte c of every 3-byte pixel from three registers of 16 bytes.
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) {
                alignas(16) int8_t sel[16];
                for (int i = 0; i < 16; ++i) {
                    const int s = 3 * i + c;
                    sel[i] = s / 16 == k ? int8_t(s % 16) : int8_t(-128);
                }
                m_gather[c][k] = _mm_load_si128(reinterpret_cast<const __m128i*>(sel));
            }
    }

    bool matches(const uint8_t* p) const {
        return uint8_t(p[0] - m_lo[0]) <= m_width[0] && uint8_t(p[1] - m_lo[1]) <= m_width[1] &&
               uint8_t(p[2] - m_lo[2]) <= m_width[2];
    }

    // out[i] = 1 where pixel i of `px` (Bpp bytes a pixel) matches, else 0, for i in [0, n).
    template <int Bpp>
    void classify(const uint8_t* px, uint8_t* out, int n) const {
        const __m128i one = _mm_set1_epi8(1);
        int i = 0;
        if constexpr (Bpp == 4) {
            const __m128i all = _mm_set1_epi32(-1);
            for (; i + 16 <= n; i += 16) {
                __m128i ok[4];
                for (int k = 0; k < 4; ++k) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 4 * (i + 4 * k)));
                    ok[k] = _mm_cmpeq_epi32(inRange(v, m_lo4, m_w4), all);
                }
                const __m128i packed = _mm_packs_epi16(_mm_packs_epi32(ok[0], ok[1]), _mm_packs_epi32(ok[2], ok[3]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(packed, one));
            }
        } else {
            for (; i + 16 <= n; i += 16) {
                __m128i ok[3];
                for (int k = 0; k < 3; ++k) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 3 * i + 16 * k));
                    ok[k] = inRange(v, m_lo3[k], m_w3[k]);
                }
                __m128i all = one;
                for (int c = 0; c < 3; ++c) {
                    const __m128i ch = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(ok[0], m_gather[c][0]),
                                                                 _mm_shuffle_epi8(ok[1], m_gather[c][1])),
                                                    _mm_shuffle_epi8(ok[2], m_gather[c][2]));
                    all = _mm_and_si128(all, ch);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), all);
            }
        }
        for (; i < n; ++i) out[i] = matches(px + Bpp * i) ? 1 : 0;
    }

private:
    // 0xFF in every byte whose value lies in [lo, lo + width].
    static __m128i inRange(__m128i v, __m128i lo, __m128i width) {
        const __m128i d = _mm_sub_epi8(v, lo);
        return _mm_cmpeq_epi8(_mm_max_epu8(d, width), width);
    }

    uint8_t m_lo[3], m_width[3];
    __m128i m_lo4, m_w4, m_lo3[3], m_w3[3], m_gather[3][3];
};

} // namespace kv::imaging
