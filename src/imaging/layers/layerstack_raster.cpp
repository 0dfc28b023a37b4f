// Stack operations that turn layer geometry or vector content into pixels.
#include "imaging/bitmap/resample.h"
#include "imaging/layers/layerstack.h"
#include "imaging/render/compositor.h"

#include <QPainter>
#include <QTransform>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace kv::imaging {

namespace {
// A displayed side in whole pixels, rounded the way the project file does (to nearest, halves to
// even). Sizes no bitmap could have are refused before any conversion to int.
int checkedSide(double v) {
    if (!std::isfinite(v) || v > kMaxDimension) throw ImagingError("Invalid layer size");
    return std::max(1, int(std::nearbyint(v)));
}

// Trims fully transparent borders; returns the kept rectangle.
QRect opaqueBounds(const QImage& img) {
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(p[x])) {
                x0 = std::min(x0, x); x1 = std::max(x1, x);
                y0 = std::min(y0, y); y1 = std::max(y1, y);
            }
    }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

double normalizedDegrees(double a) {
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360 : a;
}

// Formats whose pixels can be rotated as they are; 1-bit goes through 8-bit grey.
Bitmap rotatable(const Bitmap& b) { return b.format() == PixelFormat::ie1g ? b.convertedTo(PixelFormat::ie8g) : b; }

Bitmap restoreFormat(Bitmap b, PixelFormat f) {
    if (b.format() != f) b.convertTo(f);
    return b;
}

// Exact quarter turn (counter-clockwise), no resampling.
Bitmap quarterTurn(const Bitmap& src, int quarters) {
    const int code = quarters == 1 ? cv::ROTATE_90_COUNTERCLOCKWISE
                     : quarters == 2 ? cv::ROTATE_180 : cv::ROTATE_90_CLOCKWISE;
    const Bitmap in = rotatable(src);
    const bool swap = quarters != 2;
    Bitmap out(swap ? in.height() : in.width(), swap ? in.width() : in.height(), in.format(), Init::Uninitialized);
    if (in.format() == PixelFormat::ie8p) out.setPalette(in.palette());
    cv::Mat dst = out.mat();
    cv::rotate(in.constMat(), dst, code);
    if (in.hasAlpha()) {
        Bitmap a(out.width(), out.height(), PixelFormat::ie8g, Init::Uninitialized);
        cv::Mat am = a.mat();
        cv::rotate(in.alphaPlane()->constMat(), am, code);
        out.setAlpha(a);
        out.updateAlphaFull();
    }
    return restoreFormat(std::move(out), src.format());
}

// Warps the bitmap so that output pixel (X, Y) shows bitmap point `map`(X, Y). Corners outside
// the source become transparent.
Bitmap warp(const Bitmap& src, QSize size, const QTransform& map) {
    const Bitmap in = rotatable(src);
    // Palette indexes cannot be mixed.
    const int interp = in.format() == PixelFormat::ie8p || src.format() == PixelFormat::ie1g ? cv::INTER_NEAREST
                                                                                           : cv::INTER_LINEAR;
    const cv::Matx23d m(map.m11(), map.m21(), map.dx(), map.m12(), map.m22(), map.dy());
    Bitmap out(size.width(), size.height(), in.format(), Init::Uninitialized);
    if (in.format() == PixelFormat::ie8p) out.setPalette(in.palette());
    cv::Mat dst = out.mat();
    // Replicated colours keep dark fringes out of the antialiased edge.
    cv::warpAffine(in.constMat(), dst, m, dst.size(), interp | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    Bitmap a(size.width(), size.height(), PixelFormat::ie8g, Init::Uninitialized);
    cv::Mat am = a.mat();
    const Bitmap opaque = in.hasAlpha() ? Bitmap() : [&] {
        Bitmap o(in.width(), in.height(), PixelFormat::ie8g, Init::Uninitialized);
        o.fill(qRgb(255, 255, 255));
        return o;
    }();
    const Bitmap& ain = in.hasAlpha() ? *in.alphaPlane() : opaque;
    cv::warpAffine(ain.constMat(), am, m, am.size(), interp | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
    out.setAlpha(a);
    out.updateAlphaFull();
    return restoreFormat(std::move(out), src.format());
}

// Bakes rotation and flip of an image layer into its bitmap; the box grows to the rotated
// bounding box and the content stays where it was shown.
void bakeRotation(ImageLayer& il) {
    const double deg = normalizedDegrees(il.rotate);
    const QTransform t = il.displayTransform();
    const QRectF box = t.mapRect(QRectF(0, 0, il.width, il.height));
    Bitmap b = il.bitmap;
    const int quarters = int(std::lround(deg / 90)) % 4;
    if (std::abs(deg - 90.0 * std::lround(deg / 90)) < 1e-9) {
        if (il.flip == fdHorizontal) b.flipHorizontal();
        if (il.flip == fdVertical) b.flipVertical();
        const double w = quarters % 2 ? il.height : il.width, h = quarters % 2 ? il.width : il.height;
        if (quarters) b = quarterTurn(b, quarters);
        il.bitmap = std::move(b);
        // Whole pixels: positions are stored truncated and a whole-pixel layer is drawn as is.
        il.posX = std::round(box.x());
        il.posY = std::round(box.y());
        il.width = w;
        il.height = h;
    } else {
        // Keep the bitmap's resolution: s bitmap pixels per canvas pixel.
        const double sx = il.bitmap.width() / il.width, sy = il.bitmap.height() / il.height;
        const double s = std::max(sx, sy);
        QRectF outBox;
        QSize outSize;
        if (std::abs(s - 1) < 1e-9) {
            const QRect r = box.toAlignedRect();
            outBox = r;
            outSize = r.size();
        } else {
            outSize = QSize(std::max(1, int(std::ceil(box.width() * s))), std::max(1, int(std::ceil(box.height() * s))));
            outBox = QRectF(box.topLeft(), QSizeF(outSize.width() / s, outSize.height() / s));
        }
        // Output pixel centre -> canvas -> layer box -> bitmap pixel centre.
        const QTransform toCanvas(1 / s, 0, 0, 1 / s, outBox.x() + 0.5 / s, outBox.y() + 0.5 / s);
        const QTransform toBitmap(sx, 0, 0, sy, -0.5, -0.5);
        il.bitmap = warp(b, outSize, toCanvas * t.inverted() * toBitmap);
        il.posX = outBox.x();
        il.posY = outBox.y();
        il.width = outBox.width();
        il.height = outBox.height();
    }
    il.rotate = 0;
    il.flip = fdNone;
}
} // namespace

void LayerStack::fixSizes(int index, TResampleFilter filter) {
    for (int i : resolve(index)) {
        auto* il = layerAs<ImageLayer>(i);
        if (!il || il->bitmap.isNull()) continue;
        const int w = checkedSide(il->width), h = checkedSide(il->height);
        if (w != il->bitmap.width() || h != il->bitmap.height())
            il->bitmap = resample(il->bitmap, w, h, filter);
        il->width = w;
        il->height = h;
    }
}

void LayerStack::fixRotations(int index) {
    for (int i : resolve(index)) {
        auto* il = layerAs<ImageLayer>(i);
        if (!il || il->bitmap.isNull() || il->width <= 0 || il->height <= 0) continue;
        checkedSide(il->width);
        checkedSide(il->height);
        if (!std::isfinite(il->rotate)) il->rotate = 0; // a damaged file: show it unrotated
        if (normalizedDegrees(il->rotate) == 0 && il->flip == fdNone) {
            il->rotate = 0;
            continue;
        }
        bakeRotation(*il);
    }
}

void LayerStack::convertToImageLayer(int index, double qualityFactor, bool crop) {
    for (int i : resolve(index)) {
        Layer& l = layer(i);
        if (l.isImage() || l.width <= 0 || l.height <= 0) continue;
        const double q = std::isfinite(qualityFactor) ? std::clamp(qualityFactor, 1.0, 8.0) : 1.0;
        const int w = checkedSide(std::ceil(l.width)), h = checkedSide(std::ceil(l.height));
        checkImageSize(checkedSide(std::ceil(w * q)), checkedSide(std::ceil(h * q)), 32);
        // Supersample, then average down for smooth edges.
        QImage hi(int(std::ceil(w * q)), int(std::ceil(h * q)), QImage::Format_ARGB32_Premultiplied);
        hi.fill(Qt::transparent);
        {
            QPainter p(&hi);
            p.setRenderHint(QPainter::Antialiasing, l.antiAlias);
            p.setRenderHint(QPainter::TextAntialiasing, l.antiAlias);
            p.scale(double(hi.width()) / w, double(hi.height()) / h);
            l.paint(p, QRectF(0, 0, l.width, l.height));
        }
        QImage img = (q > 1 ? hi.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : hi)
                         .convertToFormat(QImage::Format_ARGB32);
        QPoint o(0, 0);
        if (crop) {
            const QRect r = opaqueBounds(img);
            if (!r.isEmpty()) {
                img = img.copy(r);
                o = r.topLeft();
            }
        }
        auto il = std::make_unique<ImageLayer>(Bitmap::fromQImage(img));
        if (!il->bitmap.hasAlpha()) il->bitmap.alpha();
        il->bitmap.updateAlphaFull();
        // Common properties survive; the box becomes the kept pixels.
        static_cast<Layer&>(*il) = static_cast<const Layer&>(l);
        const double nw = img.width(), nh = img.height();
        // Rotation and flip stay properties: place the new box (and, when rotated, the rotation
        // centre) so that every pixel lands where the vector layer showed it.
        const bool flipX = l.flip == fdHorizontal, flipY = l.flip == fdVertical;
        if (normalizedDegrees(l.rotate) == 0) {
            il->posX = flipX ? l.posX + l.width - nw - o.x() : l.posX + o.x();
            il->posY = flipY ? l.posY + l.height - nh - o.y() : l.posY + o.y();
        } else {
            const QPointF sc(l.width * l.rotateCenterX, l.height * l.rotateCenterY);
            const QPointF anchor = QPointF(l.posX, l.posY) + sc;
            const double cx = flipX ? nw + o.x() - l.width + sc.x() : sc.x() - o.x();
            const double cy = flipY ? nh + o.y() - l.height + sc.y() : sc.y() - o.y();
            il->rotateCenterX = cx / nw;
            il->rotateCenterY = cy / nh;
            il->posX = anchor.x() - cx;
            il->posY = anchor.y() - cy;
        }
        il->width = nw;
        il->height = nh;
        il->originalAspectRatio = nw / nh;
        il->borderWidth = 0;
        m_layers[size_t(i)] = std::move(il);
    }
}

void LayerStack::mergeAll() {
    if (count() < 2) return;
    Bitmap merged = flatten(*this);
    auto bg = std::make_unique<ImageLayer>(std::move(merged));
    const Layer& old = layer(0);
    bg->name = old.name;
    bg->locked = old.locked;
    bg->id = old.id;
    if (const auto* oldImg = layerAs<ImageLayer>(0); oldImg && !oldImg->bitmap.isNull()) {
        const PixelFormat f = oldImg->bitmap.format();
        if (f != bg->bitmap.format() && f != PixelFormat::ie1g && f != PixelFormat::ie8p)
            bg->bitmap.convertTo(f);
    }
    m_layers.clear();
    m_layers.push_back(std::move(bg));
    m_current = 0;
}

void LayerStack::merge(const std::vector<int>& indexes) {
    std::vector<int> idx;
    for (int i : indexes)
        if (i >= 0 && i < count()) idx.push_back(i);
    std::sort(idx.begin(), idx.end());
    idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
    if (idx.size() < 2) return;
    // Masks directly above a merged layer go with it.
    for (size_t k = 0, n = idx.size(); k < n; ++k)
        if (hasMask(idx[k]) && std::find(idx.begin(), idx.end(), idx[k] + 1) == idx.end()) idx.push_back(idx[k] + 1);
    std::sort(idx.begin(), idx.end());
    const int lowest = idx.front();
    CompositeOptions opt;
    opt.only = idx;
    QRectF area = boundingRect(idx);
    if (lowest == 0) area = QRectF(canvasRect(*this));
    opt.area = area.toAlignedRect();
    Bitmap merged = flatten(*this, opt);
    auto nl = std::make_unique<ImageLayer>(std::move(merged));
    static_cast<Layer&>(*nl) = static_cast<const Layer&>(layer(lowest));
    nl->setBitmap(nl->bitmap);
    nl->posX = opt.area.x();
    nl->posY = opt.area.y();
    nl->rotate = 0;
    nl->flip = fdNone;
    nl->opacity = 1;
    nl->transparency = 255;
    nl->operation = ielNormal;
    nl->isMask = false;
    nl->softShadow.enabled = false;
    nl->innerGlow.enabled = false;
    for (auto it = idx.rbegin(); it != idx.rend(); ++it)
        if (*it != lowest) m_layers.erase(m_layers.begin() + *it);
    m_layers[size_t(lowest)] = std::move(nl);
    m_current = lowest;
}

} // namespace kv::imaging
