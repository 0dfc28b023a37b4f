/*
 * Commands that join the selection to the current image layer: object detection with GrabCut,
 * cropping, blurring outside the selection, filling, stroking the outline and turning path layers
 * into a selection. Layer bitmaps sit at a rounded position on the canvas while the selection mask
 * covers the whole canvas, so each command shifts between the two by layerOrigin.
 * segmentForeground runs GrabCut on a reduced copy when the image is over its pixel budget,
 * enlarges the result and decides the edge band again at full size with ColourModel. Commands that
 * take the selection away for a while put the kept copy back when they finish.
 */
#include "imaging/selection/selectionops.h"

#include "imaging/image.h"
#include "imaging/document/version.h"
#include "imaging/layers/layer.h"
#include "imaging/limits.h"
#include "imaging/parallel.h"
#include "imaging/paint/stroke.h"
#include "imaging/selection/selection.h"
#include "imaging/proc/processor.h"
#include "imaging/render/blend.h"
#include "imaging/render/shapes.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace kv::imaging {

namespace {

// Yields only an image layer that actually has pixels; anything else gives null.
ImageLayer* currentImageLayer(Image& img) {
    auto* l = img.layers.current() ? dynamic_cast<ImageLayer*>(img.layers.current()) : nullptr;
    return l && !l->bitmap.isNull() ? l : nullptr;
}

// The canvas position rounded to whole pixels, used to map between layer and canvas coordinates.
QPoint layerOrigin(const Layer& l) { return {int(std::lround(l.posX)), int(std::lround(l.posY))}; }

// `keep` owns the converted pixels for as long as the returned matrix is in use.
cv::Mat bgrOf(const Bitmap& b, Bitmap& keep) {
    keep = b.format() == PixelFormat::ie24RGB ? b : b.convertedTo(PixelFormat::ie24RGB);
    return keep.constMat();
}

// One of the two colour models GrabCut learns: a mixture of five Gaussians in a 1 x 65 row
// (weights, means, covariances). The model comes from the reduced copy, whose averaging took
// out most of the sensor noise: each covariance is widened by that noise before the
// full-size pixels are scored, and scores are compared as logarithms so that colours far from
// both models still decide by distance instead of both rounding to zero.
class ColourModel {
public:
    // The row holds 5 weights, then 15 mean values, then 45 covariance entries (five 3 x 3
    // matrices). Parts with zero weight, or with a covariance that is not positive definite after
    // widening, are skipped. The constant Gaussian factor is left out because it is the same for
    // both models.
    explicit ColourModel(const cv::Mat& model, double noiseVariance) {
        const double* w = model.ptr<double>(0);
        const double* mean = w + kParts;
        const double* cov = mean + 3 * kParts;
        for (int k = 0; k < kParts; ++k) {
            m_used[k] = w[k] > 0;
            if (!m_used[k]) continue;
            cv::Matx33d c(cov + 9 * k);
            for (int i = 0; i < 3; ++i) c(i, i) += noiseVariance;
            const double det = cv::determinant(c);
            if (det <= 0) {
                m_used[k] = false;
                continue;
            }
            m_inv[k] = c.inv();
            m_logNorm[k] = std::log(w[k]) - 0.5 * std::log(det);
            for (int i = 0; i < 3; ++i) m_mean[k][i] = mean[3 * k + i];
        }
    }
    // This is a log-sum-exp: the largest term is subtracted before exponentiating, so the sum is
    // at least 1 and cannot underflow. It returns minus infinity when no part is in use.
    double logLikelihood(const cv::Vec3b& c) const {
        double terms[kParts];
        double top = -std::numeric_limits<double>::infinity();
        for (int k = 0; k < kParts; ++k) {
            terms[k] = -std::numeric_limits<double>::infinity();
            if (!m_used[k]) continue;
            const cv::Vec3d d(c[0] - m_mean[k][0], c[1] - m_mean[k][1], c[2] - m_mean[k][2]);
            terms[k] = m_logNorm[k] - 0.5 * d.dot(m_inv[k] * d);
            top = std::max(top, terms[k]);
        }
        if (!std::isfinite(top)) return top;
        double sum = 0;
        for (double t : terms) sum += std::exp(t - top);
        return top + std::log(sum);
    }

private:
    static constexpr int kParts = 5;
    bool m_used[kParts]{};
    double m_logNorm[kParts]{};
    cv::Vec3d m_mean[kParts];
    cv::Matx33d m_inv[kParts];
};

// A rectangle covering the whole image would leave GrabCut no background pixels, so it is shrunk
// through grabCutRect.
QRect clampInside(QRect r, const QSize& size) {
    r &= QRect(QPoint(0, 0), size);
    if (r.size() == size) r = grabCutRect(r, size);
    return r;
}

} // namespace

// ---- Detect Object ------------------------------------------------------------------------------

QRect grabCutRect(const QRect& b, const QSize& imageSize) {
    // Only the size is compared. A 640 x 480 rectangle on a 640 x 480 image becomes (1, 1, 638,
    // 478).
    if (b.width() == imageSize.width() && b.height() == imageSize.height())
        return QRect(b.x() + 1, b.y() + 1, b.width() - 2, b.height() - 2);
    return b;
}

Bitmap segmentForeground(const Bitmap& image, const QRect& rect, int iterations, qint64 workPixels) {
    if (image.isNull()) return {};
    const QRect full = clampInside(rect, image.size());
    if (full.width() < 2 || full.height() < 2) return {};
    Bitmap keep;
    const cv::Mat bgr = bgrOf(image, keep);
    const qint64 pixels = qint64(image.width()) * image.height();
    // The scale keeps about workPixels pixels. For 4000 x 3000 = 12M pixels with a budget of 1.2M,
    // s is about 0.316 and the copy is about 1265 x 949.
    const double s = pixels > workPixels ? std::sqrt(double(workPixels) / double(pixels)) : 1.0;

    cv::Mat work = bgr;
    QRect r = full;
    if (s < 1.0) {
        cv::resize(bgr, work, cv::Size(std::max(2, int(std::lround(bgr.cols * s))), std::max(2, int(std::lround(bgr.rows * s)))),
                   0, 0, cv::INTER_AREA);
        // The left and top edges are floored and the right and bottom edges past the last pixel
        // are ceiled. This way the reduced rectangle covers all of the full one; at s = 0.5,
        // columns 100..199 become 50..99.
        const QRect scaled(QPoint(int(std::floor(full.left() * s)), int(std::floor(full.top() * s))),
                           QPoint(int(std::ceil((full.right() + 1) * s)) - 1, int(std::ceil((full.bottom() + 1) * s)) - 1));
        r = clampInside(scaled, QSize(work.cols, work.rows));
        if (r.width() < 2 || r.height() < 2) return {};
    }
    cv::Mat labels, bgdModel, fgdModel;
    // Only OpenCV errors are taken as "no result"; any other exception passes on.
    try {
        cv::grabCut(work, labels, cv::Rect(r.x(), r.y(), r.width(), r.height()), bgdModel, fgdModel,
                    std::max(1, iterations), cv::GC_INIT_WITH_RECT);
    } catch (const std::exception& e) {
        if (!isOpenCvError(e)) throw;
        return {}; // too little of either kind to learn a colour model from
    }
    cv::Mat small = (labels & 1); // GC_FGD and GC_PR_FGD are the odd labels
    // Multiplying by 255 gives a 0/255 mask.
    small *= 255;

    Bitmap out(image.width(), image.height(), PixelFormat::ie8g);
    cv::Mat mask = out.mat();
    if (s >= 1.0) {
        small.copyTo(mask);
        return out;
    }
    cv::Mat up;
    // Linear enlargement followed by a threshold at 127 rounds the blocky steps of the reduced
    // edge.
    cv::resize(small, up, mask.size(), 0, 0, cv::INTER_LINEAR);
    cv::threshold(up, mask, 127, 255, cv::THRESH_BINARY);
    // The enlarged edge is as coarse as the reduction: decide the pixels of a band around it
    // again at full size, each by the colour model it fits better. The band is found on the
    // reduced mask (a pixel either side of its edge) and enlarged, which costs far less than
    // growing and shrinking the full-size mask.
    cv::Mat smallBand, grownSmall, shrunkSmall, band;
    const cv::Mat k3 = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::dilate(small, grownSmall, k3);
    cv::erode(small, shrunkSmall, k3);
    // Pixels where the grown and shrunk masks differ are those next to the edge on either side.
    // Nearest-neighbour enlargement keeps the band at 0/255.
    cv::compare(grownSmall, shrunkSmall, smallBand, cv::CMP_NE);
    cv::resize(smallBand, band, mask.size(), 0, 0, cv::INTER_NEAREST);
    constexpr double kNoiseVariance = 16;
    // kNoiseVariance is added to the diagonal of every covariance of both models.
    const ColourModel fg(fgdModel, kNoiseVariance), bg(bgdModel, kNoiseVariance);
    const cv::Rect inside(full.x(), full.y(), full.width(), full.height());
    // Only pixels inside the GrabCut rectangle that lie in the band are decided again; ties go to
    // the background. Each task writes only its own rows.
    kv::imaging::parallelFor(cv::Range(inside.y, inside.y + inside.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uint8_t* b = band.ptr<uint8_t>(y);
            const cv::Vec3b* c = bgr.ptr<cv::Vec3b>(y);
            uint8_t* m = mask.ptr<uint8_t>(y);
            for (int x = inside.x; x < inside.x + inside.width; ++x)
                if (b[x]) m[x] = fg.logLikelihood(c[x]) > bg.logLikelihood(c[x]) ? 255 : 0;
        }
    });
    // Single pixels that changed sides on their own are noise, not edge.
    cv::Mat area = mask(inside);
    // The filter reads from a copy and writes only the pixels inside the rectangle.
    cv::medianBlur(area.clone(), area, 3);
    return out;
}

// Selection bounds are moved into layer coordinates for GrabCut, and the result is placed back on
// a canvas-sized mask at the layer's origin, clipped to the canvas. When segmentation returns
// nothing, the mask is used as created.
bool detectObject(Image& img) {
    ImageLayer* l = currentImageLayer(img);
    if (!l || img.selection.isEmpty()) return false;
    const QPoint origin = layerOrigin(*l);
    const QRect rect = grabCutRect(img.selection.bounds().translated(-origin), l->bitmap.size());
    const Bitmap fg = segmentForeground(l->bitmap, rect);
    const QSize canvas = img.layers.canvasSize();
    Bitmap onCanvas(canvas.width(), canvas.height(), PixelFormat::ie8g);
    // This is the part of the canvas that the layer covers.
    const QRect part = QRect(origin, l->bitmap.size()) & QRect(QPoint(0, 0), canvas);
    if (!fg.isNull() && !part.isEmpty())
        fg.constMat()(cv::Rect(part.x() - origin.x(), part.y() - origin.y(), part.width(), part.height()))
            .copyTo(onCanvas.mat()(cv::Rect(part.x(), part.y(), part.width(), part.height())));
    img.selection.clear();
    img.selection.fromMask(onCanvas);
    return true;
}

// ---- pixel commands -----------------------------------------------------------------------------

bool cropToSelection(Image& img) {
    if (img.selection.isEmpty() || img.layers.isEmpty()) return false;
    const QRect b = img.selection.bounds();
    // What lies outside a non-rectangular selection becomes transparent on the current layer.
    if (ImageLayer* l = currentImageLayer(img)) {
        const QPoint o = layerOrigin(*l);
        const cv::Mat sel = img.selection.mask().constMat();
        // Each alpha value is scaled by the selection value: alpha 255 under k = 128 becomes about
        // 128. Pixels off the canvas get k = 0, and fully selected pixels are not touched.
        Bitmap& a = l->bitmap.alpha();
        for (int y = 0; y < a.height(); ++y) {
            uint8_t* row = a.scanline(y);
            const int cy = y + o.y();
            for (int x = 0; x < a.width(); ++x) {
                const int cx = x + o.x();
                const int k = (cx >= 0 && cy >= 0 && cx < sel.cols && cy < sel.rows) ? sel.at<uint8_t>(cy, cx) : 0;
                if (k < 255) row[x] = uint8_t(div255(row[x] * k));
            }
        }
    }
    // The copy keeps the mask as it was before the layers move.
    Selection moved = img.selection;
    ImageLayer* bg = img.layers.background();
    for (int i = 0; i < img.layers.count(); ++i) {
        Layer& l = img.layers.layer(i);
        // The background bitmap is cut to the bounds in its own coordinates and moved to the
        // origin. Every other layer is shifted so that the bounds' corner becomes the new canvas
        // origin.
        if (i == 0 && bg) {
            const QPoint o = layerOrigin(*bg);
            bg->setBitmap(bg->bitmap.copy(b.translated(-o)));
            bg->posX = 0;
            bg->posY = 0;
        } else {
            l.posX -= b.x();
            l.posY -= b.y();
        }
    }
    // A rectangle leaves the kept part opaque: no alpha channel then.
    if (ImageLayer* l = currentImageLayer(img)) {
        // The alpha is checked again after cropping, and it is dropped only if every kept pixel is
        // opaque.
        l->bitmap.updateAlphaFull();
        if (l->bitmap.alphaIsFull()) l->bitmap.removeAlpha();
    }
    // The selection keeps its place on the cropped canvas.
    const Bitmap cut = moved.mask().copy(b);
    img.selection.clear();
    img.selection.fromMask(cut);
    img.modified = true;
    return true;
}

bool blurOutsideSelection(Image& img, int radius) {
    if (img.selection.isEmpty() || !currentImageLayer(img)) return false;
    const Selection kept = img.selection;
    // Inverting a full selection leaves nothing selected, so nothing is blurred and the command
    // returns false.
    img.selection.invert(kept.canvasSize());
    Processor proc(img);
    proc.setAutoUndo(false);
    bool done = false;
    if (!img.selection.isEmpty() && radius > 0) {
        done = proc.apply({}, [radius](Bitmap& px, const QRect&) {
            cv::Mat m = px.mat();
            cv::GaussianBlur(m, m, cv::Size(), radius / 2.0 + 0.01);
            if (px.hasAlpha()) {
                cv::Mat a = px.alpha().mat();
                // The alpha plane gets the same blur, so transparency fades together with colour.
                cv::GaussianBlur(a, a, cv::Size(), radius / 2.0 + 0.01);
            }
        });
    }
    // Inverting back: the selection as it was (a full selection's inverse is empty, so the
    // kept copy is put back rather than inverting again).
    img.selection = kept;
    return done;
}

bool fillSelection(Image& img, const FillParams& p) {
    Processor proc(img);
    proc.setAutoUndo(false);
    return proc.apply({}, [&p](Bitmap& px, const QRect&) {
        switch (p.kind) {
        case FillParams::Color: {
            Bitmap& target = px;
            const QColor c = p.color;
            // The alpha plane is copied and put back, so the fill changes colour only.
            if (target.hasAlpha()) {
                const Bitmap a = *target.alphaPlane();
                target.fill(qRgb(c.red(), c.green(), c.blue()));
                target.setAlpha(a);
            } else {
                target.fill(qRgb(c.red(), c.green(), c.blue()));
            }
            break;
        }
        case FillParams::Gradient: {
            // The gradient spans the rectangle of the pixels handed to the callback.
            QImage q(px.size(), QImage::Format_RGB32);
            QPainter painter(&q);
            painter.fillRect(q.rect(), gradientBrush(p.gradient, QRectF(q.rect()), p.startColor, p.endColor));
            painter.end();
            Bitmap g = Bitmap::fromQImage(q).convertedTo(px.format());
            if (px.hasAlpha()) g.setAlpha(*px.alphaPlane());
            px = g;
            break;
        }
        case FillParams::Alpha:
        case FillParams::AlphaGradient: {
            Bitmap& a = px.alpha();
            for (int y = 0; y < a.height(); ++y) {
                uint8_t* row = a.scanline(y);
                for (int x = 0; x < a.width(); ++x) {
                    if (p.kind == FillParams::Alpha) {
                        row[x] = uint8_t(std::clamp(p.startAlpha, 0, 255));
                        continue;
                    }
                    // t runs from 0 to 1 along the row or column. With a width of 101, x = 50
                    // gives t = 0.5, so a start of 0 and an end of 200 give 100. A single pixel
                    // uses t = 0.
                    const double t = p.vertical ? (a.height() > 1 ? double(y) / (a.height() - 1) : 0.0)
                                                : (a.width() > 1 ? double(x) / (a.width() - 1) : 0.0);
                    row[x] = uint8_t(std::clamp(int(std::lround(p.startAlpha + (p.endAlpha - p.startAlpha) * t)), 0, 255));
                }
            }
            px.updateAlphaFull();
            break;
        }
        }
    });
}

// A drawn shape is returned as its one polygon; otherwise every contour of the mask is returned,
// holes included.
QList<QPolygonF> selectionOutlinePolygons(const Selection& selection) {
    if (selection.isEmpty()) return {};
    if (selection.hasShape()) return {selection.polygon()};
    return selection.outline().toSubpathPolygons();
}

bool strokeSelectionBorder(Version& version, const QString& caption, const QList<QPolygonF>& polygons,
                           const BrushSettings& brush) {
    Image& img = version.image();
    if (!currentImageLayer(img) || polygons.isEmpty()) return false;
    // The brush keeps to a selection; this stroke is drawn across the one it outlines.
    const Selection kept = std::exchange(img.selection, Selection());
    Stroke stroke(img, img.layers.currentIndex(), brush);
    for (const QPolygonF& p : polygons) {
        if (p.isEmpty()) continue;
        stroke.moveTo(p.first());
        for (int i = 1; i < p.size(); ++i) stroke.lineTo(p[i]);
        // Each polygon is closed back to its first point.
        stroke.lineTo(p.first());
    }
    stroke.finish();
    img.selection = kept;
    // A stroke that changed nothing is not recorded.
    if (!stroke.isValid() || stroke.changedRect().isEmpty()) return false;
    recordStroke(version, stroke, caption);
    return true;
}

// ---- Selection from Path ---------------------------------------------------------------------

QPoint pathPointToBitmap(QPoint pt, const QRectF& box, const QSize& bitmapSize) {
    // Canvas points are scaled from the layer's box to its bitmap, and a box narrower than 1 uses
    // scale 1. With a box 200 wide at x = 50 and a bitmap 400 wide, x = 150 maps to 200.
    const double sx = box.width() < 1 ? 1.0 : bitmapSize.width() / box.width();
    const double sy = box.height() < 1 ? 1.0 : bitmapSize.height() / box.height();
    return {int(std::lround((pt.x() - box.x()) * sx)), int(std::lround((pt.y() - box.y()) * sy))};
}

// Walks from the top layer down, collecting selected path layers until it reaches the first image
// layer below them. That image layer becomes the only selected layer and the current one. The
// selection is cleared first, so a false return leaves nothing selected.
bool selectionFromPaths(Image& img) {
    img.selection.clear();
    std::vector<const PolylineLayer*> paths;
    int target = -1;
    for (int i = img.layers.count() - 1; i >= 0; --i) {
        const Layer& l = img.layers.layer(i);
        if (l.selected && l.isPath()) {
            paths.push_back(static_cast<const PolylineLayer*>(&l));
        } else if (l.isImage() && !paths.empty()) {
            target = i;
            break;
        }
    }
    if (target < 0) return false;
    img.layers.deselectAll();
    img.layers.selectOnly(target);
    img.layers.setCurrentIndex(target);
    const auto* layer = img.layers.layerAs<ImageLayer>(target);
    const QRectF box = layer->rect();
    const QSize bmp = layer->bitmap.size();
    // These factors map a bitmap pixel back to the canvas, snapping path points to the layer's
    // pixel grid.
    const double back = box.width() < 1 || bmp.width() < 1 ? 1.0 : box.width() / bmp.width();
    const double backY = box.height() < 1 || bmp.height() < 1 ? 1.0 : box.height() / bmp.height();
    QPainterPath area;
    // With odd-even filling, overlapping paths cut holes in each other.
    area.setFillRule(Qt::OddEvenFill);
    for (const PolylineLayer* p : paths) {
        QPolygonF poly;
        for (const QPointF& c : p->canvasPoints()) {
            const QPoint b = pathPointToBitmap(QPoint(int(std::lround(c.x())), int(std::lround(c.y()))), box, bmp);
            // The mask lies on the canvas: the layer's pixel placed where the layer shows it.
            poly << QPointF(box.x() + b.x() * back, box.y() + b.y() * backY);
        }
        // Paths with fewer than three points add no area.
        if (poly.size() >= 3) area.addPolygon(poly);
        area.closeSubpath();
    }
    img.selection.selectPath(img.layers.canvasSize(), area);
    return true;
}

} // namespace kv::imaging
