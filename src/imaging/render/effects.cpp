/*
 * Draws layer effects on premultiplied ARGB32 images by copying their alpha into an OpenCV matrix,
 * padding it so each side behaves as `open` asks, and then writing pixels back row by row in
 * parallel. Feathering scales every channel by a distance-transform factor, the inner glow blurs
 * the inverted alpha and mixes the colour in, and the soft shadow blurs the alpha into a new,
 * larger image. blurReach sets the pad width for glow and shadow, so image coordinates are offset
 * by that margin when the padded matrices are read.
 */
#include "imaging/render/effects.h"

#include "imaging/parallel.h"
#include "imaging/render/blend.h"
#include "imaging/render/compositor.h"

#include "imaging/limits.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace kv::imaging {

namespace {

// Alpha channel of a premultiplied ARGB32 image (byte 3 on little-endian machines).
cv::Mat alphaOf(const QImage& img) {
    // Wraps the pixels without copying them; extractChannel then copies byte 3 out, so the
    // returned matrix does not alias `img`.
    const cv::Mat view(img.height(), img.width(), CV_8UC4, const_cast<uchar*>(img.constBits()),
                       size_t(img.bytesPerLine()));
    cv::Mat a;
    cv::extractChannel(view, a, 3);
    return a;
}

// Borders `by` pixels wide: the layer's own sides get `outside`, cut-off sides repeat the edge.
cv::Mat pad(const cv::Mat& m, int by, OpenSides open, uchar outside) {
    cv::Mat p;
    // Replicating first makes open sides continue the edge; closed sides are then overwritten with
    // `outside`.
    cv::copyMakeBorder(m, p, by, by, by, by, cv::BORDER_REPLICATE);
    if (by == 0) return p;
    if (!open.top) p.rowRange(0, by).setTo(outside);
    if (!open.bottom) p.rowRange(p.rows - by, p.rows).setTo(outside);
    if (!open.left) p.colRange(0, by).setTo(outside);
    if (!open.right) p.colRange(p.cols - by, p.cols).setTo(outside);
    return p;
}

void blur(cv::Mat& m, double radius) {
    // Sigma is radius / 2, and cv::Size() lets OpenCV derive the kernel size from it; a radius of
    // zero, below zero or NaN leaves `m` unchanged.
    if (radius > 0) cv::GaussianBlur(m, m, cv::Size(), radius / 2, radius / 2, cv::BORDER_REPLICATE);
}

template <class F> void forRows(int rows, F f) {
    kv::imaging::parallelFor(cv::Range(0, rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) f(y);
    }, std::max(1.0, rows / 64.0));
}

} // namespace

// Roughly three sigma: radius 4 (sigma 2) gives ceil(6) = 6 pixels; the radius is capped at
// kMaxEffectRadius first.
int blurReach(double radius) {
    return radius > 0 ? int(std::ceil(std::min(radius, kMaxEffectRadius) * 1.5)) : 0; // NaN gives 0
}

void featherAlphaEdges(QImage& img, int pixels, OpenSides open) {
    if (pixels <= 0 || img.isNull()) return;
    pixels = std::min(pixels, kMaxFeathering);
    const cv::Mat inside = alphaOf(img) > 0;
    cv::Mat dist;
    // The one-pixel pad of zeros on own sides makes the border count as transparent, while
    // replicated open sides add no edge; a pixel touching a zero gets distance 1.
    cv::distanceTransform(pad(inside, 1, open, 0), dist, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    const float scale = 1.0f / float(pixels + 1);
    uchar* bits = img.bits();
    const qsizetype bpl = img.bytesPerLine();
    forRows(img.height(), [&](int y) {
        // The +1 offsets skip the pad row and column.
        const float* d = dist.ptr<float>(y + 1) + 1;
        uint8_t* p = bits + bpl * y;
        for (int x = 0; x < img.width(); ++x, p += 4) {
            // With pixels = 3 the scale is 0.25: distance 1 gives q = 64, about a quarter of each
            // channel, and distance 4 or more is left alone. Scaling all four channels keeps the
            // pixel premultiplied.
            const float f = d[x] * scale;
            if (f >= 1.0f) continue;
            const int q = int(std::lround(f * 255.0f));
            for (int c = 0; c < 4; ++c) p[c] = uint8_t(div255(p[c] * q));
        }
    });
}

void applyInnerGlow(QImage& img, const SoftShadow& glowAsSet, OpenSides open) {
    const SoftShadow glow = clampedEffect(glowAsSet);
    if (glow.radius <= 0 || glow.intensity <= 0 || img.isNull()) return;
    const int m = blurReach(glow.radius);
    const cv::Mat alpha = alphaOf(img);
    // 255 where the layer is transparent; own sides pad with 255, so the glow also rises along the
    // layer's border.
    cv::Mat outside = pad(255 - alpha, m, open, 255);
    blur(outside, glow.radius);
    // The blur of the outside is one half at the edge itself; doubled, the edge takes the full colour.
    const double strength = 2.0 * glow.intensity / 100.0;
    const int gc[3] = {qBlue(glow.color), qGreen(glow.color), qRed(glow.color)};
    uchar* bits = img.bits();
    const qsizetype bpl = img.bytesPerLine();
    forRows(img.height(), [&](int y) {
        const uint8_t* o = outside.ptr<uint8_t>(y + m) + m;
        const uint8_t* a = alpha.ptr<uint8_t>(y);
        uint8_t* p = bits + bpl * y;
        for (int x = 0; x < img.width(); ++x, p += 4) {
            // Skips transparent pixels and those the outside blur does not reach.
            if (a[x] == 0 || o[x] == 0) continue;
            const int t = std::min(255, int(std::lround(o[x] * strength)));
            // The glow colour is premultiplied by the pixel's alpha before mixing, so colour never
            // exceeds alpha; t = 255 replaces the colour entirely.
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(div255(p[c] * (255 - t) + div255(gc[c] * a[x]) * t));
        }
    });
}

QImage renderSoftShadow(const QImage& img, const SoftShadow& shadowAsSet, QPoint* offset, OpenSides open) {
    const SoftShadow shadow = clampedEffect(shadowAsSet);
    const int m = blurReach(shadow.radius);
    // Own sides pad with 0, so the blur spreads outward into a margin of `m` pixels on each side.
    cv::Mat a = pad(alphaOf(img), m, open, 0);
    blur(a, shadow.radius);
    QImage out = allocatePremultiplied(QSize(a.cols, a.rows));
    const int intensity = std::max(0, shadow.intensity);
    const int sc[3] = {qBlue(shadow.color), qGreen(shadow.color), qRed(shadow.color)};
    uchar* bits = out.bits();
    const qsizetype bpl = out.bytesPerLine();
    forRows(a.rows, [&](int y) {
        const uint8_t* s = a.ptr<uint8_t>(y);
        uint8_t* p = bits + bpl * y;
        for (int x = 0; x < a.cols; ++x, p += 4) {
            // Rounds the percentage: s = 255 at intensity 50 gives (12750 + 50) / 100 = 128;
            // intensities above 100 saturate at 255.
            const int sa = std::min(255, (s[x] * intensity + 50) / 100);
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(div255(sc[c] * sa));
            p[3] = uint8_t(sa);
        }
    });
    if (offset) *offset = QPoint(-m + int(std::lround(shadow.offsetX)), -m + int(std::lround(shadow.offsetY)));
    return out;
}

} // namespace kv::imaging
