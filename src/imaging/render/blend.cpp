#include "imaging/render/blend.h"

namespace kv::imaging {

// Source-over of premultiplied BGRA. Other operations are added with the full blend table.
void blendRow(TIERenderOperation op, uint8_t* dst, const uint8_t* src, int n) {
    for (int i = 0; i < n; ++i, dst += 4, src += 4) {
        const int sa = src[3];
        if (sa == 0) continue;
        if (sa == 255) {
            dst[0] = src[0]; dst[1] = src[1]; dst[2] = src[2]; dst[3] = 255;
            continue;
        }
        const int ia = 255 - sa;
        for (int c = 0; c < 4; ++c) dst[c] = uint8_t(src[c] + (dst[c] * ia + 127) / 255);
    }
}

void blendColor(TIERenderOperation, const uint8_t[3], const uint8_t cs[3], uint8_t out[3]) {
    out[0] = cs[0]; out[1] = cs[1]; out[2] = cs[2];
}

} // namespace kv::imaging
