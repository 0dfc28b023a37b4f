/*
 * Dab rasterises a rotated, optionally feathered brush tip into a byte coverage mask. For gradient
 * or image tips it also stores three colour bytes per pixel, and origin places the mask centred on
 * a stroke point. insideDistance supplies the signed edge distance each coverage value comes from.
 * builtInShapeMask and gradientBitmap draw unrotated masks and gradient fills with QPainter.
 */
#include "imaging/paint/brush.h"

#include "imaging/render/shapes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace kv::imaging {

double BrushSettings::spacing() const {
    // An explicit step wins. Otherwise it is a quarter of the smaller side, never below 1, so 10
    // by 30 gives 2.5.
    if (step > 0) return step;
    return std::max(1.0, std::min(width, height) / 4.0);
}

namespace {
// Signed distance from (u, v), relative to the tip's centre, to the shape's edge: positive inside.
double insideDistance(BrushSettings::Shape shape, double u, double v, double a, double b) {
    const double au = std::abs(u), av = std::abs(v);
    switch (shape) {
    case BrushSettings::Circle: {
        // Equal radii give the exact distance. Ellipses scale the normalised radius by the smaller
        // radius instead.
        if (a == b) return a - std::hypot(u, v);
        const double k = std::hypot(u / a, v / b);
        return (1.0 - k) * std::min(a, b);
    }
    case BrushSettings::RoundRect: {
        // The corner radius is half of a fifth of the floored smaller full side: 20 by 30 gives
        // min(4, 6) / 2 = 2. Only points in a corner square use the arc.
        const double r = std::min(std::floor(2 * a) / 5, std::floor(2 * b) / 5) / 2;
        const double qx = au - (a - r), qy = av - (b - r);
        if (r > 0 && qx > 0 && qy > 0) return r - std::hypot(qx, qy);
        return std::min(a - au, b - av);
    }
    case BrushSettings::Rectangle: break;
    }
    return std::min(a - au, b - av);
}

Bitmap stretched(const Bitmap& src, int w, int h) {
    Bitmap b = src.format() == PixelFormat::ie24RGB ? src : src.convertedTo(PixelFormat::ie24RGB);
    // A same-size image is returned as is. Otherwise colour and alpha are resized separately with
    // cubic interpolation.
    if (b.width() == w && b.height() == h) return b;
    Bitmap out(w, h, PixelFormat::ie24RGB, Init::Uninitialized);
    cv::Mat dst = out.mat();
    cv::resize(b.constMat(), dst, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    if (b.hasAlpha()) {
        Bitmap a(w, h, PixelFormat::ie8g, Init::Uninitialized);
        cv::Mat am = a.mat();
        cv::resize(b.alphaPlane()->constMat(), am, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
        out.setAlpha(a);
    }
    return out;
}
} // namespace

Dab::Dab(const BrushSettings& s) {
    const int w = std::max(1, s.width), h = std::max(1, s.height);
    const double rad = s.angle * M_PI / 180.0;
    const double c = std::cos(rad), sn = std::sin(rad);
    // A 180 degree turn has a sine near zero but a negative cosine, so it also counts as rotated.
    const bool rotated = std::abs(sn) > 1e-9 || c < 0;
    // This is the bounding box of the rotated tip, and the tiny subtraction keeps rounding noise
    // from adding a pixel. For example, 10 by 4 at 90 degrees gives 4 by 10.
    m_bw = rotated ? int(std::ceil(std::abs(w * c) + std::abs(h * sn) - 1e-9)) : w;
    m_bh = rotated ? int(std::ceil(std::abs(w * sn) + std::abs(h * c) - 1e-9)) : h;
    m_cov.assign(size_t(m_bw) * size_t(m_bh), 0);

    Bitmap tipColors;
    if (s.fill == BrushSettings::Gradient) tipColors = gradientBitmap(s.gradient, w, h, s.color, s.color2);
    else if (s.fill == BrushSettings::Image && !s.image.isNull()) tipColors = stretched(s.image, w, h);
    if (!tipColors.isNull()) m_bgr.assign(m_cov.size() * 3, 0);
    const Bitmap* tipAlpha = tipColors.alphaPlane();

    const double a = w / 2.0, b = h / 2.0;
    const double f = s.feather;
    for (int j = 0; j < m_bh; ++j) {
        const double py = j + 0.5 - m_bh / 2.0;
        for (int i = 0; i < m_bw; ++i) {
            const double px = i + 0.5 - m_bw / 2.0;
            // Screen y runs down, so a counter-clockwise turn of the tip is a clockwise turn of
            // the coordinates.
            const double u = px * c - py * sn;
            const double v = px * sn + py * c;
            const double d = insideDistance(s.shape, u, v, a, b);
            double cov;
            // Without antialias the edge is hard. With feather f, coverage rises linearly over f
            // pixels inside the edge. Otherwise a one-pixel ramp is centred on the edge, so d = 0
            // gives 128.
            if (!s.antialias) cov = d > 0 ? 1.0 : 0.0;
            else if (f > 0) cov = std::clamp(d / f, 0.0, 1.0);
            else cov = std::clamp(d + 0.5, 0.0, 1.0);
            if (cov <= 0) continue;
            const size_t k = size_t(j) * size_t(m_bw) + size_t(i);
            if (!tipColors.isNull()) {
                // Colours are sampled nearest-neighbour from the unrotated tip and clamped to its
                // edge. The tip's alpha scales the coverage.
                const int tx = std::clamp(int(std::floor(u + a)), 0, w - 1);
                const int ty = std::clamp(int(std::floor(v + b)), 0, h - 1);
                const uint8_t* p = tipColors.constScanline(ty) + tx * 3;
                std::copy(p, p + 3, &m_bgr[k * 3]);
                if (tipAlpha) cov *= tipAlpha->constScanline(ty)[tx] / 255.0;
            }
            m_cov[k] = uint8_t(std::lround(cov * 255));
        }
    }
}

QPoint Dab::origin(QPointF center) const {
    // This is the top-left corner that centres the box on center, with halves rounded up: width 4
    // at x 10.3 gives 8.
    return {int(std::floor(center.x() - m_bw / 2.0 + 0.5)), int(std::floor(center.y() - m_bh / 2.0 + 0.5))};
}

Bitmap builtInShapeMask(BrushSettings::Shape shape, int w, int h) {
    w = std::max(1, w);
    h = std::max(1, h);
    QImage img(w, h, QImage::Format_Grayscale8);
    // A rectangle is the whole mask in white. Other shapes are drawn white on black with
    // antialiasing.
    img.fill(shape == BrushSettings::Rectangle ? Qt::white : Qt::black);
    if (shape != BrushSettings::Rectangle) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        if (shape == BrushSettings::Circle) p.drawEllipse(QRectF(0, 0, w, h));
        else p.drawRoundedRect(QRectF(0, 0, w, h), (w / 5) / 2.0, (h / 5) / 2.0);
    }
    return Bitmap::fromQImage(img).convertedTo(PixelFormat::ie8g);
}

Bitmap gradientBitmap(TIEGDIPlusGradient g, int w, int h, QRgb c1, QRgb c2) {
    QImage img(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    QPainter p(&img);
    // The gradient rectangle runs from the first to the last pixel index.
    p.fillRect(img.rect(), gradientBrush(g, QRectF(0, 0, w - 1, h - 1), QColor(c1), QColor(c2)));
    p.end();
    return Bitmap::fromQImage(img).convertedTo(PixelFormat::ie24RGB);
}

} // namespace kv::imaging
