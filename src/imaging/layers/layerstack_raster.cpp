// Stack operations that turn layer geometry or vector content into pixels.
#include "imaging/bitmap/resample.h"
#include "imaging/layers/layerstack.h"
#include "imaging/render/compositor.h"

#include <QPainter>
#include <cmath>

namespace kv::imaging {

namespace {
// Rounds a displayed size the way the project file does: to nearest, halves to even.
int roundEven(double v) { return int(std::nearbyint(v)); }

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
} // namespace

void LayerStack::fixSizes(int index, TResampleFilter filter) {
    for (int i : resolve(index)) {
        auto* il = layerAs<ImageLayer>(i);
        if (!il || il->bitmap.isNull()) continue;
        const int w = std::max(1, roundEven(il->width)), h = std::max(1, roundEven(il->height));
        if (w != il->bitmap.width() || h != il->bitmap.height())
            il->bitmap = resample(il->bitmap, w, h, filter);
        il->width = w;
        il->height = h;
    }
}

void LayerStack::fixRotations(int index) {
    for (int i : resolve(index)) {
        auto* il = layerAs<ImageLayer>(i);
        if (!il || il->bitmap.isNull() || (il->rotate == 0 && il->flip == fdNone)) continue;
        QPoint org;
        const QImage img = renderLayer(*this, i, &org, false);
        il->rotate = 0;
        il->flip = fdNone;
        const PixelFormat f = il->bitmap.format();
        Bitmap b = Bitmap::fromQImage(img.convertToFormat(QImage::Format_ARGB32));
        if (b.format() != f && f != PixelFormat::ie8p) b.convertTo(f);
        il->setBitmap(std::move(b));
        il->posX = org.x();
        il->posY = org.y();
    }
}

void LayerStack::convertToImageLayer(int index, double qualityFactor, bool crop) {
    for (int i : resolve(index)) {
        Layer& l = layer(i);
        if (l.isImage()) continue;
        const double q = std::clamp(qualityFactor, 1.0, 8.0);
        const int w = std::max(1, int(std::ceil(l.width))), h = std::max(1, int(std::ceil(l.height)));
        // Supersample, then scale down for smooth edges.
        QImage hi(int(w * q), int(h * q), QImage::Format_ARGB32_Premultiplied);
        hi.fill(Qt::transparent);
        {
            QPainter p(&hi);
            p.setRenderHint(QPainter::Antialiasing, l.antiAlias);
            p.scale(q, q);
            l.paint(p, QRectF(0, 0, l.width, l.height));
        }
        QImage img = hi.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32);
        double px = l.posX, py = l.posY;
        if (crop) {
            const QRect r = opaqueBounds(img);
            if (!r.isEmpty()) {
                img = img.copy(r);
                px += r.x();
                py += r.y();
            }
        }
        auto il = std::make_unique<ImageLayer>(Bitmap::fromQImage(img));
        if (!il->bitmap.hasAlpha()) il->bitmap.alpha();
        il->bitmap.updateAlphaFull();
        // Common properties survive; geometry comes from the drawing.
        static_cast<Layer&>(*il) = static_cast<const Layer&>(l);
        il->posX = px;
        il->posY = py;
        il->width = il->bitmap.width();
        il->height = il->bitmap.height();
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
    if (lowest == 0) area = QRectF(QPointF(0, 0), QSizeF(canvasSize()));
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
