/*
 * Fast path for blending a plain image layer straight into a premultiplied ARGB32 destination,
 * plus a premultiplied "over" operator. blendLayerOnto returns false when the layer needs the
 * general path, and true when it has drawn the layer or found nothing to draw. Both functions run
 * rows in parallel and touch dst.bits() first so any detach happens once, before the threads
 * write.
 */
#include "imaging/render/layerblend.h"

#include "imaging/parallel.h"
#include "imaging/render/blend.h"
#include "imaging/render/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/core/utility.hpp>
#include <vector>

namespace kv::imaging {

namespace {

// As the compositor rounds it: opacity and the old transparency field together.
int layerOpacity255(const Layer& l) {
    // Example: opacity 0.5 with transparency 255 gives 0.5, and lround(127.5) = 128.
    const double o = std::clamp(l.opacity, 0.0, 1.0) * std::clamp(l.transparency, 0, 255) / 255.0;
    return int(std::lround(o * 255));
}

bool plainImage(const LayerStack& stack, int index) {
    const Layer& l = stack.layer(index);
    const auto* il = stack.layerAs<ImageLayer>(index);
    // An integral position below 1e9 keeps the int casts below exact; the size must match the
    // bitmap 1:1 and rotation must be a whole turn.
    return il && !il->bitmap.isNull() && !l.isMask && !stack.hasMask(index) && l.flip == fdNone &&
           std::fmod(l.rotate, 360.0) == 0 && l.width == il->bitmap.width() && l.height == il->bitmap.height() &&
           l.posX == std::floor(l.posX) && l.posY == std::floor(l.posY) && std::abs(l.posX) < 1e9 &&
           std::abs(l.posY) < 1e9 && l.alphaEdgeFeathering <= 0 && !l.softShadow.enabled && !l.innerGlow.enabled;
}

} // namespace

bool blendLayerOnto(QImage& dst, const QRect& area, const LayerStack& stack, int index) {
    const Layer& l = stack.layer(index);
    // Mask layers are not skipped when hidden; plainImage then rejects them, so they return false.
    if (!l.visible && !l.isMask) return true;
    if (!plainImage(stack, index)) return false;
    const int k = layerOpacity255(l);
    QRect box = QRect(int(l.posX), int(l.posY), int(l.width), int(l.height)) & area;
    if (l.cropped) box &= canvasRect(stack);
    if (k == 0 || box.isEmpty()) return true;
    const Bitmap& original = static_cast<const ImageLayer&>(l).bitmap;
    // 24- and 32-bit bitmaps are read as they are; any other format is converted once, up front.
    const Bitmap b = original.format() == PixelFormat::ie24RGB || original.format() == PixelFormat::ie32RGB
                         ? original
                         : original.convertedTo(PixelFormat::ie24RGB);
    const int bpp = b.format() == PixelFormat::ie32RGB ? 4 : 3;
    // An alpha plane flagged full changes nothing, so it is ignored.
    const Bitmap* alphaPlane = b.alphaPlane() && !b.alphaPlane()->isFull() ? b.alphaPlane() : nullptr;
    // `sx` is the first layer column drawn; `box` lies inside the layer, so it is never negative.
    const int canvasTop = canvasRect(stack).y(), n = box.width(), sx = box.x() - int(l.posX);
    const TIERenderOperation op = l.operation;
    dst.bits(); // detached here, not by the rows' threads
    kv::imaging::parallelFor(
        cv::Range(box.top(), box.bottom() + 1),
        [&](const cv::Range& rows) {
            // Each stripe gets its own scratch row for the straight colour that non-normal
            // operations take; normal blending needs none.
            std::vector<uint8_t> scratch(op == ielNormal ? 0 : size_t(n) * 4);
            for (int y = rows.start; y < rows.end; ++y) {
                const int sy = y - int(l.posY);
                uint8_t* d = dst.scanLine(y - area.y()) + size_t(box.x() - area.x()) * 4;
                const uint8_t* s = b.constScanline(sy) + size_t(sx) * size_t(bpp);
                const uint8_t* a = alphaPlane ? alphaPlane->constScanline(sy) + sx : nullptr;
                if (op == ielNormal) {
                    blendNormalBgr(d, s, bpp, a, k, n);
                    continue;
                }
                straightBgrRow(scratch.data(), s, bpp, a, k, n);
                // The last argument is the row counted from the canvas top.
                blendRow(op, d, scratch.data(), n, y - canvasTop);
            }
        },
        std::max(1.0, box.height() / 32.0));
    return true;
}

void drawOverPremultiplied(QImage& dst, const QImage& top) {
    // Only the common top-left region is drawn; each channel becomes top + dst × (255 − top alpha)
    // / 255.
    const int w = std::min(dst.width(), top.width()), h = std::min(dst.height(), top.height());
    dst.bits();
    kv::imaging::parallelFor(
        cv::Range(0, h),
        [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                uint8_t* d = dst.scanLine(y);
                const uint8_t* t = top.constScanLine(y);
                for (int i = 0; i < w * 4; i += 4) {
                    const int keep = 255 - t[i + 3];
                    for (int c = 0; c < 4; ++c) d[i + c] = uint8_t(t[i + c] + div255(d[i + c] * keep));
                }
            }
        },
        std::max(1.0, h / 32.0));
}

} // namespace kv::imaging
