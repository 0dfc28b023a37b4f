#pragma once
#include "imaging/layers/enums.h"

#include <cstdint>

namespace kv::imaging {

// Row formats of the compositor:
//  - the composite ("dst") is premultiplied BGRA, the byte order of QImage::Format_ARGB32_Premultiplied;
//  - a layer row ("src") is straight BGRA whose alpha already holds coverage x opacity x mask.
// Every formula is listed in docs/blending.md.

// Blends `n` layer pixels over the composite. Compositing follows the W3C model: the blend result
// B(Cb, Cs) is mixed with the layer colour by the backdrop's alpha, then drawn source-over, so a
// layer over a transparent backdrop keeps its own colour. `y` is the canvas row (interleave modes).
void blendRow(TIERenderOperation op, uint8_t* dst, const uint8_t* src, int n, int y = 0);

// B(cb, cs) of one opaque pixel pair, straight 8-bit red, green, blue: layer colour cs over backdrop
// cb. For the interleave modes `y` picks the row parity; a row the layer skips returns cb.
void blendColor(TIERenderOperation op, const uint8_t cb[3], const uint8_t cs[3], uint8_t out[3], int y = 0);

// Whether an operation is computed channel by channel from (backdrop, layer) alone.
bool isSeparable(TIERenderOperation op);

// Fast path of normal blending straight from a bitmap row: `bgr` holds `bpp` (3 or 4) bytes per
// pixel in blue, green, red order, `alpha` the alpha plane row or nullptr, `k` the opacity 0..255.
void blendNormalBgr(uint8_t* dst, const uint8_t* bgr, int bpp, const uint8_t* alpha, int k, int n);

// A straight layer row (BGRA) from a bitmap row as blendNormalBgr reads it: alpha div255(alpha x k),
// or k without an alpha row.
void straightBgrRow(uint8_t* dst, const uint8_t* bgr, int bpp, const uint8_t* alpha, int k, int n);

// Premultiplied BGRA to straight blue, green, red (3 bytes a pixel) plus an alpha row.
void unpremultiplyRow(const uint8_t* src, uint8_t* bgr, uint8_t* alpha, int n);

// Premultiplied BGRA (drawn by QPainter) to a straight layer row with its alpha scaled by k (0..255).
void straightRow(const uint8_t* src, uint8_t* dst, int k, int n);

// The row kernels use AVX2 when the processor has it; tests and benchmarks can hold them to SSE4.1.
void setAvx2Allowed(bool allowed);

// Rounded x / 255 for 0 <= x <= 255 * 255.
inline int div255(int x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

} // namespace kv::imaging
