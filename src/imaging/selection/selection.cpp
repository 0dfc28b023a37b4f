/*
 * Keeps a canvas-sized 8-bit selection mask together with its bounding box, an optional drawn
 * outline and a revision number. Each select call paints its shape white into a fresh mask through
 * drawMask and hands it to combine, which either takes that mask or merges it into the old one by
 * mode. updateBounds then recomputes the bounds and takes a new revision, and it clears everything
 * when no pixel is left nonzero. keepShape runs after combine, so the drawn outline survives only
 * a Replace that left a mask. Revisions come from one atomic counter shared by every Selection, so
 * no two changes get the same number.
 */
#include "imaging/selection/selection.h"

#include "imaging/paint/fill.h"

#include <QPainter>
#include <atomic>
#include <opencv2/imgproc.hpp>

namespace kv::imaging {

namespace {
// Shared by all selections, so each revision value is handed out once.
std::atomic<quint64> g_revisions{0};

// The QImage wraps the bitmap's own pixel buffer, so white painted by `draw` lands directly in the
// returned mask. Antialiasing gives edge pixels values between 0 and 255.
Bitmap drawMask(const QSize& canvas, const std::function<void(QPainter&)>& draw) {
    checkImageSize(canvas.width(), canvas.height(), 8);
    Bitmap m(canvas.width(), canvas.height(), PixelFormat::ie8g);
    QImage img(m.bits(), m.width(), m.height(), qsizetype(m.stride()), QImage::Format_Grayscale8);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    draw(p);
    return m;
}
} // namespace

uint8_t Selection::value(int x, int y) const {
    // An empty selection or a point off the mask reads as 0, which means not selected.
    if (m_mask.isNull() || x < 0 || y < 0 || x >= m_mask.width() || y >= m_mask.height()) return 0;
    return m_mask.constScanline(y)[x];
}

void Selection::clear() {
    // Taking a revision here makes views that cache the outline redraw it as empty.
    m_revision = ++g_revisions;
    m_mask = Bitmap();
    m_bounds = QRect();
    m_shape.clear();
}

void Selection::combine(Bitmap m, Mode mode) {
    m_shape.clear();
    // The new mask is taken whole when there is nothing of the same size to merge with.
    // Subtracting from it, or intersecting with no mask at all, leaves nothing selected.
    if (mode == Replace || m_mask.isNull() || m_mask.size() != m.size()) {
        if (mode == Subtract || (mode == Intersect && m_mask.isNull())) {
            clear();
            return;
        }
        m_mask = std::move(m);
    } else {
        cv::Mat dst = m_mask.mat();
        const cv::Mat src = m.constMat();
        switch (mode) {
        // These are per-pixel operations. Add keeps the stronger of two feathered values and
        // Intersect keeps the weaker. Subtract saturates at 0, so 200 minus 255 gives 0.
        case Add: cv::max(dst, src, dst); break;
        case Subtract: cv::subtract(dst, src, dst); break;
        case Intersect: cv::min(dst, src, dst); break;
        case Replace: break;
        }
    }
    updateBounds();
}

void Selection::updateBounds() {
    m_revision = ++g_revisions;
    if (m_mask.isNull()) {
        m_bounds = QRect();
        return;
    }
    // boundingRect of an 8-bit matrix encloses its nonzero pixels.
    const cv::Rect r = cv::boundingRect(m_mask.constMat());
    m_bounds = QRect(r.x, r.y, r.width, r.height);
    // Because of this, isEmpty() is true whenever no pixel remains nonzero, and not only after an
    // explicit clear.
    if (m_bounds.isEmpty()) clear(); // nothing left selected
}

void Selection::keepShape(const QPolygonF& shape, Mode mode) {
    // Add, Subtract and Intersect leave m_shape empty, because combine cleared it.
    if (mode == Replace && !m_mask.isNull()) m_shape = shape;
}

void Selection::selectRect(const QSize& canvas, const QRect& r, Mode mode) {
    const QRect n = r.normalized();
    combine(drawMask(canvas, [&](QPainter& p) {
        // The rectangle has hard edges, so its mask matches the corner polygon kept below.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.drawRect(n);
    }), mode);
    keepShape(QPolygonF(QRectF(n)), mode);
}

void Selection::selectEllipse(const QSize& canvas, const QRect& r, Mode mode) {
    QPainterPath e;
    e.addEllipse(QRectF(r.normalized()));
    combine(drawMask(canvas, [&](QPainter& p) { p.drawPath(e); }), mode);
    // The kept ellipse is its polygon approximation.
    keepShape(e.toFillPolygon(), mode);
}

void Selection::selectPolygon(const QSize& canvas, const QPolygonF& poly, Mode mode) {
    combine(drawMask(canvas, [&](QPainter& p) { p.drawPolygon(poly); }), mode);
    keepShape(poly, mode);
}

void Selection::selectPath(const QSize& canvas, const QPainterPath& path, Mode mode) {
    // No shape is kept here, so polygon() falls back to the mask's contour.
    combine(drawMask(canvas, [&](QPainter& p) { p.drawPath(path); }), mode);
}

void Selection::selectAll(const QSize& canvas) {
    Bitmap m(canvas.width(), canvas.height(), PixelFormat::ie8g, Init::Uninitialized);
    std::memset(m.bits(), 255, m.byteCount());
    combine(std::move(m), Replace);
}

void Selection::invert(const QSize& canvas) {
    // With no mask, or one made for another canvas size, the inverse is the whole canvas.
    if (m_mask.isNull() || m_mask.size() != canvas) {
        selectAll(canvas);
        return;
    }
    m_shape.clear();
    cv::Mat m = m_mask.mat();
    // Each value v becomes 255 - v, so a feathered 64 becomes 191. A full selection inverts to all
    // zeros and is then cleared.
    cv::bitwise_not(m, m);
    updateBounds();
}

void Selection::fromMask(const Bitmap& mask, Mode mode) {
    if (mask.isNull()) {
        // A missing mask empties the selection for Replace and Intersect; Add and Subtract leave
        // it unchanged.
        if (mode == Replace || mode == Intersect) clear();
        return;
    }
    Bitmap m = mask.format() == PixelFormat::ie8g ? mask : mask.convertedTo(PixelFormat::ie8g);
    m.removeAlpha();
    combine(std::move(m), mode);
}

void Selection::magicWand(const Bitmap& src, QPoint seed, int tolerance, bool contiguous, Mode mode) {
    if (src.isNull() || !src.rect().contains(seed)) return;
    tolerance = std::clamp(tolerance, 0, 255);
    if (contiguous) {
        if (mode == Replace) {
            // The fill writes over the old mask when it is ours alone, and reports its bounds:
            // no need to scan the mask for them.
            m_shape.clear();
            m_bounds = floodRegion(src, seed, tolerance, m_mask);
            // The revision is taken here because updateBounds is skipped on this path.
            m_revision = ++g_revisions;
            return;
        }
        Bitmap m;
        floodRegion(src, seed, tolerance, m);
        combine(std::move(m), mode);
        return;
    }
    // Each channel accepts the seed value plus or minus the tolerance, clipped to 0..255. For a
    // seed of (100, 20, 250) and a tolerance of 10 the range is (90, 10, 240)..(110, 30, 255).
    // inRange writes 255 where all three channels fit and 0 elsewhere.
    const Bitmap rgb = src.format() == PixelFormat::ie24RGB ? src : src.convertedTo(PixelFormat::ie24RGB);
    // Every pixel of the mask is written below.
    Bitmap m(src.width(), src.height(), PixelFormat::ie8g, Init::Uninitialized);
    const cv::Mat in = rgb.constMat();
    cv::Mat out = m.mat();
    const cv::Vec3b s = in.at<cv::Vec3b>(seed.y(), seed.x());
    const cv::Scalar lo(std::max(0, s[0] - tolerance), std::max(0, s[1] - tolerance), std::max(0, s[2] - tolerance));
    const cv::Scalar hi(std::min(255, s[0] + tolerance), std::min(255, s[1] + tolerance), std::min(255, s[2] + tolerance));
    cv::inRange(in, lo, hi, out);
    combine(std::move(m), mode);
}

void Selection::feather(double radius) {
    if (m_mask.isNull() || radius <= 0) return;
    m_shape.clear();
    cv::Mat m = m_mask.mat();
    // The sigma is half the radius, and the kernel size is derived from it. A radius of 4 gives
    // sigma 2.
    cv::GaussianBlur(m, m, cv::Size(), radius / 2.0);
    updateBounds();
}

QPainterPath Selection::outline() const {
    QPainterPath path;
    if (m_mask.isNull()) return path;
    cv::Mat bin;
    // Pixels above 127 count as inside. RETR_LIST returns the outer contours and the hole contours
    // unnested, and CHAIN_APPROX_SIMPLE keeps only the end points of straight runs.
    cv::threshold(m_mask.constMat(), bin, 127, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bin, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    for (const auto& c : contours) {
        QPolygonF poly;
        for (const auto& pt : c) poly << QPointF(pt.x, pt.y);
        path.addPolygon(poly);
        path.closeSubpath();
    }
    return path;
}

QPolygonF Selection::polygon() const {
    // "Longest" means the most points, not the largest area.
    if (!m_shape.isEmpty() || m_mask.isNull()) return m_shape;
    QPolygonF longest;
    for (const QPolygonF& p : outline().toSubpathPolygons())
        if (p.size() > longest.size()) longest = p;
    return longest;
}

void Selection::translate(QPoint offset) {
    if (m_mask.isNull() || offset.isNull()) return;
    Bitmap moved(m_mask.width(), m_mask.height(), PixelFormat::ie8g);
    // These are the source pixels whose destination stays on the canvas. With a width of 100 and
    // an x offset of 30, source columns 0..69 land on 30..99.
    const QRect src = m_mask.rect().intersected(m_mask.rect().translated(-offset));
    if (!src.isEmpty()) m_mask.constMat()(cv::Rect(src.x(), src.y(), src.width(), src.height()))
        .copyTo(moved.mat()(cv::Rect(src.x() + offset.x(), src.y() + offset.y(), src.width(), src.height())));
    // The shape is translated before updateBounds, which may clear it, and it is restored only if
    // some mask remains.
    const QPolygonF shape = m_shape.translated(offset);
    m_mask = std::move(moved);
    updateBounds();
    if (!m_mask.isNull()) m_shape = shape;
}

bool Selection::closesPolygon(const QPolygonF& points, QPointF p, double radius) {
    // Squared distances are compared, so no square root is needed.
    if (points.size() < 3) return false;
    const QPointF d = p - points.first();
    return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

} // namespace kv::imaging
