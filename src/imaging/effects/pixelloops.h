#pragma once
// Row and pixel loops shared by the colour effects: rows spread over the worker threads, with
// progress and abort between bands of rows.
#include "imaging/bitmap/bitmap.h"
#include "imaging/parallel.h"
#include "imaging/proc/progress.h"

#include <QRect>
#include <algorithm>
#include <opencv2/core.hpp>

namespace kv::imaging::fx {

// Calls `fn(y)` for every row of `region`, rows of one band in parallel. Progress is reported
// and the abort flag polled between bands, on the calling thread. `fn` must only touch its row.
template <class Fn> bool parallelRows(const QRect& region, Progress* progress, Fn&& fn) {
    constexpr int kBand = 256;
    for (int y0 = region.top(); y0 <= region.bottom(); y0 += kBand) {
        if (progress) {
            if (progress->aborted()) return false;
            progress->report(y0 - region.top(), region.height());
        }
        const int y1 = std::min(y0 + kBand, region.bottom() + 1);
        kv::imaging::parallelFor(cv::Range(y0, y1), [&](const cv::Range& r) {
            for (int y = r.start; y < r.end; ++y) fn(y);
        });
    }
    if (progress) progress->report(100);
    return !(progress && progress->aborted());
}

// Formats the colour effects read and write directly; the others go through 16-bit RGB.
inline bool isDirectRgb(PixelFormat f) {
    return f == PixelFormat::ie24RGB || f == PixelFormat::ie32RGB || f == PixelFormat::ie48RGB;
}

// Calls `op(r, g, b)` with references to the channels of every pixel of `region`: uint8_t for
// 24 and 32-bit RGB, uint16_t for 48-bit. The bitmap must be isDirectRgb.
template <class Op> bool forEachRgb(Bitmap& bmp, const QRect& region, Progress* progress, Op&& op) {
    uint8_t* base = bmp.bits(); // detaches once, before the threads start
    const size_t stride = bmp.stride();
    if (bmp.format() == PixelFormat::ie48RGB)
        return parallelRows(region, progress, [&](int y) {
            auto* p = reinterpret_cast<uint16_t*>(base + size_t(y) * stride) + size_t(region.x()) * 3;
            for (int x = 0; x < region.width(); ++x, p += 3) op(p[0], p[1], p[2]);
        });
    const int step = bmp.format() == PixelFormat::ie24RGB ? 3 : 4;
    return parallelRows(region, progress, [&](int y) {
        uint8_t* p = base + size_t(y) * stride + size_t(region.x()) * size_t(step);
        for (int x = 0; x < region.width(); ++x, p += step) op(p[2], p[1], p[0]);
    });
}

// The same with the pixel's column and row: `op(x, y, r, g, b)`.
template <class Op> bool forEachRgbAt(Bitmap& bmp, const QRect& region, Progress* progress, Op&& op) {
    uint8_t* base = bmp.bits();
    const size_t stride = bmp.stride();
    if (bmp.format() == PixelFormat::ie48RGB)
        return parallelRows(region, progress, [&](int y) {
            auto* p = reinterpret_cast<uint16_t*>(base + size_t(y) * stride) + size_t(region.x()) * 3;
            for (int x = region.left(); x <= region.right(); ++x, p += 3) op(x, y, p[0], p[1], p[2]);
        });
    const int step = bmp.format() == PixelFormat::ie24RGB ? 3 : 4;
    return parallelRows(region, progress, [&](int y) {
        uint8_t* p = base + size_t(y) * stride + size_t(region.x()) * size_t(step);
        for (int x = region.left(); x <= region.right(); ++x, p += step) op(x, y, p[2], p[1], p[0]);
    });
}

// Largest channel value of a channel type.
template <class T> constexpr int channelMax() { return sizeof(T) == 1 ? 255 : 65535; }

} // namespace kv::imaging::fx
