/*
 * Two widgets for tone editing. CurveEditor keeps control points sorted by x and maps them between
 * curve values and a square box, with both axes spanning m_min to m_max. A press picks the nearest
 * point or inserts a new one, and drags move it through moveDragged. An inner point is removed
 * when released well outside the box or double-clicked, and each change emits pointsChanged.
 * HistogramView counts one channel of an image into 256 bins and draws them with black, grey and
 * white level markers.
 */
#include "widgets/preview/curveeditor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace kv::widgets {

namespace {
constexpr double kGrab = 7;   // pixels around a point that pick it
constexpr double kMargin = 8; // keeps the end points' handles inside the widget
} // namespace

CurveEditor::CurveEditor(QWidget* parent) : QWidget(parent) {
    setMouseTracking(false);
    setMinimumSize(minimumSizeHint());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The starting curve is the identity, from (0, 0) to (255, 255).
    m_points = {{0, 0}, {255, 255}};
}

void CurveEditor::setRange(double minimum, double maximum) {
    m_min = minimum;
    // A maximum not above the minimum becomes minimum + 1, so the span that toWidget and toCurve
    // divide by is never zero.
    m_max = maximum > minimum ? maximum : minimum + 1;
    update();
}

void CurveEditor::setPoints(const imaging::PointList& points) {
    m_points = points;
    // stable_sort keeps points with equal x in their given order. Any drag is cancelled, because
    // its index may now name a different point.
    std::stable_sort(m_points.begin(), m_points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    m_drag = -1;
    update();
}

void CurveEditor::setInterpolator(std::function<double(const imaging::PointList&, double)> f) {
    m_interpolate = std::move(f);
    update();
}

void CurveEditor::setCurveColor(const QColor& c) {
    m_color = c;
    update();
}

QRectF CurveEditor::box() const {
    // The box is a square the size of the smaller side less both margins, at least 10 pixels,
    // anchored at the top-left margin.
    const double side = std::max(10.0, std::min(width(), height()) - 2 * kMargin);
    return {kMargin, kMargin, side, side};
}

QPointF CurveEditor::toWidget(const QPointF& p) const {
    const QRectF b = box();
    const double span = m_max - m_min;
    // y grows upward. With a range of 0 to 255 and a box at 8 with side 240, (255, 255) maps to
    // (248, 8) and (0, 0) maps to (8, 248).
    return {b.left() + (p.x() - m_min) / span * b.width(), b.bottom() - (p.y() - m_min) / span * b.height()};
}

QPointF CurveEditor::toCurve(const QPointF& w) const {
    const QRectF b = box();
    const double span = m_max - m_min;
    return {m_min + (w.x() - b.left()) / b.width() * span, m_min + (b.bottom() - w.y()) / b.height() * span};
}

int CurveEditor::hit(const QPointF& w) const {
    int best = -1;
    double bestDist = kGrab;
    for (int i = 0; i < m_points.size(); ++i) {
        const double d = QLineF(toWidget(m_points[i]), w).length();
        // The nearest point within kGrab pixels wins, and because of the <= a later point wins a
        // tie.
        if (d <= bestDist) {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

void CurveEditor::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_drag = hit(e->position());
    if (m_drag < 0) {
        const QPointF c = toCurve(e->position());
        // Clicks at or beyond either end of the range insert nothing, so the end points stay
        // outermost.
        if (c.x() <= m_min || c.x() >= m_max) return;
        // Inserted in x order; a point never shares its x with another.
        int at = 0;
        while (at < m_points.size() && m_points[at].x() < c.x()) ++at;
        if (at < m_points.size() && m_points[at].x() == c.x()) return;
        // y is clamped into the range, and the new point is dragged at once as the press goes on.
        m_points.insert(at, QPointF(c.x(), std::clamp(c.y(), m_min, m_max)));
        m_drag = at;
        emit pointsChanged(m_points);
    }
    update();
}

void CurveEditor::moveDragged(const QPointF& w) {
    const QPointF c = toCurve(w);
    // End points keep their x and move only up and down.
    const bool end = m_drag == 0 || m_drag == m_points.size() - 1;
    double x = m_points[m_drag].x();
    if (!end) {
        // Between its neighbours, never on them, so the curve stays a function.
        const double step = (m_max - m_min) / 1000.0;
        // With a range of 0 to 255 the step is 0.255, so an inner point stays at least that far
        // from each neighbour.
        x = std::clamp(c.x(), m_points[m_drag - 1].x() + step, m_points[m_drag + 1].x() - step);
    }
    m_points[m_drag] = QPointF(x, std::clamp(c.y(), m_min, m_max));
}

void CurveEditor::mouseMoveEvent(QMouseEvent* e) {
    // Moves while no point is held, or without the left button, are ignored.
    if (m_drag < 0 || !(e->buttons() & Qt::LeftButton)) return;
    moveDragged(e->position());
    update();
    emit pointsChanged(m_points);
}

void CurveEditor::mouseReleaseEvent(QMouseEvent* e) {
    if (m_drag < 0) return;
    // End points are never removed. An inner one goes only when released more than 20 pixels
    // outside the box.
    const bool inner = m_drag > 0 && m_drag < m_points.size() - 1;
    // Dragged well off the box: taken out, as a user throws a point away.
    if (inner && !box().adjusted(-20, -20, 20, 20).contains(e->position())) {
        m_points.removeAt(m_drag);
        emit pointsChanged(m_points);
    }
    m_drag = -1;
    update();
}

void CurveEditor::mouseDoubleClickEvent(QMouseEvent* e) {
    const int i = hit(e->position());
    // A double click removes only inner points.
    if (i > 0 && i < m_points.size() - 1) {
        m_points.removeAt(i);
        m_drag = -1;
        update();
        emit pointsChanged(m_points);
    }
}

void CurveEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = box();
    p.fillRect(b, QColor(30, 30, 30));
    p.setPen(QPen(QColor(70, 70, 70), 1));
    // Quarter lines and the dashed diagonal show the identity curve for reference.
    for (int i = 1; i < 4; ++i) {
        p.drawLine(QPointF(b.left() + b.width() * i / 4, b.top()), QPointF(b.left() + b.width() * i / 4, b.bottom()));
        p.drawLine(QPointF(b.left(), b.top() + b.height() * i / 4), QPointF(b.right(), b.top() + b.height() * i / 4));
    }
    p.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
    p.drawLine(b.bottomLeft(), b.topRight());
    p.setPen(QPen(QColor(110, 110, 110), 1));
    p.drawRect(b);
    if (m_points.isEmpty()) return;
    QPainterPath path;
    if (m_interpolate) {
        // One sample per box pixel with at least 2 segments, each value clamped into the range.
        const int steps = std::max(2, int(b.width()));
        for (int i = 0; i <= steps; ++i) {
            const double x = m_min + (m_max - m_min) * i / steps;
            const QPointF w = toWidget({x, std::clamp(m_interpolate(m_points, x), m_min, m_max)});
            if (i == 0) path.moveTo(w);
            else path.lineTo(w);
        }
    } else {
        // Flat beyond the end points, straight between the points.
        path.moveTo(QPointF(b.left(), toWidget(m_points.first()).y()));
        for (const QPointF& pt : m_points) path.lineTo(toWidget(pt));
        path.lineTo(QPointF(b.right(), toWidget(m_points.last()).y()));
    }
    p.setPen(QPen(m_color, 2));
    p.drawPath(path);
    for (int i = 0; i < m_points.size(); ++i) {
        // The dragged point is filled with the curve colour; the others are filled with the
        // background colour.
        p.setBrush(i == m_drag ? m_color : QColor(30, 30, 30));
        p.setPen(QPen(m_color, 1.5));
        p.drawEllipse(toWidget(m_points[i]), 4, 4);
    }
}

// ---- histogram ----------------------------------------------------------------------------

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::array<quint32, 256> HistogramView::histogram(const QImage& image, Channel c) {
    std::array<quint32, 256> bins{};
    // Converting to ARGB32 lets any format be read as plain QRgb rows. Fully transparent pixels
    // are not counted.
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb v = row[x];
            if (qAlpha(v) == 0) continue;
            int k = 0;
            switch (c) {
            case Red: k = qRed(v); break;
            case Green: k = qGreen(v); break;
            case Blue: k = qBlue(v); break;
            // The weights 77, 150 and 29 add up to 256, and +128 rounds the shift: white gives
            // (255 × 256 + 128) >> 8 = 255.
            case Luma: k = (qRed(v) * 77 + qGreen(v) * 150 + qBlue(v) * 29 + 128) >> 8; break;
            }
            ++bins[size_t(k)];
        }
    }
    return bins;
}

void HistogramView::setImage(const QImage& image) {
    m_image = image;
    m_bins = histogram(image, m_channel);
    update();
}

void HistogramView::setChannel(Channel c) {
    m_channel = c;
    // Changing the channel recounts the stored image.
    m_bins = histogram(m_image, c);
    update();
}

void HistogramView::setMarkers(double black, double white, double gamma) {
    m_black = black;
    m_white = white;
    m_gamma = gamma;
    update();
}

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The bottom 10 pixels are kept free for the marker triangles.
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -10);
    p.fillRect(r, QColor(30, 30, 30));
    // A square-root scale keeps the small counts visible beside a tall peak.
    const double top = std::sqrt(double(*std::max_element(m_bins.begin(), m_bins.end())));
    const QColor colors[] = {QColor(200, 200, 200), QColor(230, 80, 80), QColor(90, 200, 90), QColor(90, 130, 240)};
    p.setPen(Qt::NoPen);
    p.setBrush(colors[m_channel]);
    const double w = r.width() / 256.0;
    // An empty histogram draws no bars.
    if (top > 0)
        for (int i = 0; i < 256; ++i) {
            const double h = std::sqrt(double(m_bins[size_t(i)])) / top * r.height();
            // Each bin gets 1/256 of the width, and at least one pixel.
            p.drawRect(QRectF(r.left() + i * w, r.bottom() - h, std::max(w, 1.0), h));
        }
    auto marker = [&](double v, const QColor& c) {
        // Marker values are placed on a 0 to 255 scale and clamped to it.
        const double x = r.left() + std::clamp(v, 0.0, 255.0) / 255.0 * r.width();
        QPolygonF tri({QPointF(x, r.bottom() + 1), QPointF(x - 5, r.bottom() + 9), QPointF(x + 5, r.bottom() + 9)});
        p.setBrush(c);
        p.setPen(QPen(Qt::gray, 1));
        p.drawPolygon(tri);
    };
    // The grey point sits where the gamma puts the middle grey of the output.
    const double mid = m_black + (m_white - m_black) * std::pow(0.5, m_gamma > 0 ? m_gamma : 1.0);
    marker(m_black, Qt::black);
    marker(mid, Qt::gray);
    marker(m_white, Qt::white);
}

} // namespace kv::widgets
