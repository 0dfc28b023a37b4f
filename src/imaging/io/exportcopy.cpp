#include "imaging/io/exportcopy.h"

#include "imaging/bitmap/resample.h"

#include <cmath>

namespace kv::imaging {

bool exportKeepsLayers(const QString& extension) {
    const QString e = extension.toLower();
    return e == QLatin1String(".psd") || e == QLatin1String(".svg") || e == QLatin1String(".dxf");
}

namespace {

// Scales every layer of the stack by (sx, sy) about the canvas origin; image layers are
// resampled to their new pixel size so nothing is stretched at display time.
void scaleLayers(LayerStack& stack, double sx, double sy) {
    for (int i = 0; i < stack.count(); ++i) {
        Layer& l = stack.layer(i);
        l.posX *= sx;
        l.posY *= sy;
        l.width *= sx;
        l.height *= sy;
        if (auto* img = dynamic_cast<ImageLayer*>(&l); img && !img->bitmap.isNull()) {
            const int w = std::max(1, int(std::lround(img->bitmap.width() * sx)));
            const int h = std::max(1, int(std::lround(img->bitmap.height() * sy)));
            if (w != img->bitmap.width() || h != img->bitmap.height())
                img->bitmap = resample(img->bitmap, w, h, rfBicubic);
        }
    }
}

// Layers keep only what lies on the canvas: a layered file has no room outside it. A layer
// reaching out is baked into plain pixels (vector content, size, rotation) and cut to the
// canvas; one entirely outside goes, with its mask.
void cropLayersToCanvas(LayerStack& stack) {
    const ImageLayer* bg = stack.background();
    if (!bg || stack.count() < 2) return;
    const QRect canvas(QPoint(int(std::lround(bg->posX)), int(std::lround(bg->posY))), stack.canvasSize());
    if (canvas.isEmpty()) return;
    for (int i = stack.count() - 1; i >= 1; --i) {
        Layer& l = stack.layer(i);
        const QRectF shown = l.displayTransform().mapRect(QRectF(0, 0, l.width, l.height));
        if (QRectF(canvas).contains(shown)) continue;
        if (!shown.intersects(QRectF(canvas))) {
            if (l.isMask) continue; // goes with the layer it masks, or not at all
            const bool masked = i + 1 < stack.count() && stack.layer(i + 1).isMask;
            if (masked) stack.remove(i + 1);
            stack.remove(i);
            continue;
        }
        if (!l.isImage()) stack.convertToImageLayer(i, 1.0, false);
        stack.fixRotations(i);
        stack.fixSizes(i, rfBicubic);
        auto* il = stack.layerAs<ImageLayer>(i);
        if (!il || il->bitmap.isNull()) continue;
        const QPoint at(int(std::lround(il->posX)), int(std::lround(il->posY)));
        const QRect kept = QRect(at, QSize(il->bitmap.width(), il->bitmap.height())) & canvas;
        if (kept.isEmpty()) continue;
        il->bitmap = il->bitmap.copy(kept.translated(-at));
        il->posX = kept.x();
        il->posY = kept.y();
        il->width = kept.width();
        il->height = kept.height();
        il->originalAspectRatio = double(kept.width()) / kept.height();
    }
}

} // namespace

Image prepareExportCopy(const Image& version, const QString& extension, QSize targetSize) {
    Image copy;
    copy.layers = version.layers;
    copy.io = version.io;
    copy.options = version.options;
    copy.versionName = version.versionName;
    LayerStack& stack = copy.layers;

    for (int i = 0; i < stack.count(); ++i)
        if (stack.layer(i).isPath()) stack.layer(i).visible = false;

    // A mask over the background must still mask it after merging: give it a transparent
    // layer to sit on, so the background becomes an ordinary masked layer.
    if (stack.count() >= 2 && stack.layer(1).isMask) {
        const auto* bg = stack.background();
        const int w = bg && !bg->bitmap.isNull() ? bg->bitmap.width() : std::max(1, int(stack.layer(0).width));
        const int h = bg && !bg->bitmap.isNull() ? bg->bitmap.height() : std::max(1, int(stack.layer(0).height));
        auto base = std::make_unique<ImageLayer>(w, h, bg ? bg->bitmap.format() : PixelFormat::ie24RGB);
        base->bitmap.alpha().fill(0);
        base->bitmap.updateAlphaFull();
        base->width = stack.layer(0).width;
        base->height = stack.layer(0).height;
        base->posX = stack.layer(0).posX;
        base->posY = stack.layer(0).posY;
        stack.insert(0, std::move(base));
        stack.layer(2).locked = false;
    }

    if (exportKeepsLayers(extension)) cropLayersToCanvas(stack);
    else stack.mergeAll();

    if (targetSize.isValid() && !stack.isEmpty()) {
        const QSize canvas = stack.canvasSize();
        if (canvas.width() > 0 && canvas.height() > 0 && targetSize != canvas)
            scaleLayers(stack, double(targetSize.width()) / canvas.width(),
                        double(targetSize.height()) / canvas.height());
    }
    return copy;
}

} // namespace kv::imaging
