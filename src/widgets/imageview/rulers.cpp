/*
 * Converts image pixels to measurement units and back, and paints one ruler of a view. Painting
 * reads the view's zoom, canvas origin, units and the image's resolution along the ruler's axis.
 * It picks a labelled step with rulerStep and splits it into minor ticks, then draws every tick
 * that lands past the lead. The marker triangle and the lead square are drawn last, so they cover
 * the ticks under them.
 */
#include "widgets/imageview/rulers.h"

#include "widgets/imageview/imageview.h"

#include <QPainter>
#include <cmath>

namespace kv::widgets {

namespace {
// Returns 0 for Pixels and any other value, so every caller handles Pixels before multiplying or
// dividing by this.
double unitsPerInch(RulerUnits u) {
    switch (u) {
    case RulerUnits::Inches: return 1;
    case RulerUnits::Centimeters: return 2.54;
    case RulerUnits::Millimeters: return 25.4;
    default: return 0;
    }
}
// A zero, negative, NaN or infinite resolution counts as 96, so the conversions never divide by
// zero.
double sanitizeDpi(double dpi) { return dpi > 0 && std::isfinite(dpi) ? dpi : 96; }

constexpr double kLabelSpacing = 50; // screen pixels between labelled ticks
constexpr double kMinorSpacing = 4;  // screen pixels between minor ticks at least
} // namespace

QString rulerUnitName(RulerUnits u) {
    switch (u) {
    case RulerUnits::Inches: return QStringLiteral("Inches");
    case RulerUnits::Centimeters: return QStringLiteral("Centimeters");
    case RulerUnits::Millimeters: return QStringLiteral("Millimeters");
    default: return QStringLiteral("Pixels");
    }
}

// Example: 300 pixels at 150 dpi in centimeters gives 300 / 150 * 2.54 = 5.08.
double pixelsToUnits(double pixels, RulerUnits u, double dpi) {
    if (u == RulerUnits::Pixels) return pixels;
    return pixels / sanitizeDpi(dpi) * unitsPerInch(u);
}

double unitsToPixels(double value, RulerUnits u, double dpi) {
    if (u == RulerUnits::Pixels) return value;
    return value / unitsPerInch(u) * sanitizeDpi(dpi);
}

// Starts at the power of ten just below the needed span, tries 1, 2 and 5 times it, then the next
// power. Example: 3 screen pixels per unit with minSpacing 50 gives 50 / 3 ≈ 16.7, so the loop
// starts at 10; 10 * 3 = 30 is too close and 20 * 3 = 60 passes, so the result is 20. A
// non-positive or NaN scale gives 1.
double rulerStep(double screenPixelsPerUnit, double minSpacing, RulerUnits u) {
    if (!(screenPixelsPerUnit > 0)) return 1;
    double step = std::pow(10.0, std::floor(std::log10(minSpacing / screenPixelsPerUnit)));
    for (;;) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double s = step * m;
            // The 1e-9 slack keeps an exact fit, such as one unit at exactly 50 pixels, from
            // failing by rounding error.
            if (s * screenPixelsPerUnit >= minSpacing - 1e-9) return u == RulerUnits::Pixels ? std::max(1.0, s) : s;
        }
        step *= 10;
    }
}

Ruler::Ruler(Qt::Orientation orientation, ImageView* view)
    : QWidget(view), m_orientation(orientation), m_view(view) {
    // paintEvent fills the whole rect first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize Ruler::sizeHint() const {
    const int t = m_view->rulerThickness();
    return m_orientation == Qt::Horizontal ? QSize(100, t) : QSize(t, 100);
}

void Ruler::setMarker(double viewportPos) {
    if (viewportPos == m_marker) return;
    m_marker = viewportPos;
    update();
}

void Ruler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool horizontal = m_orientation == Qt::Horizontal;
    const int thick = horizontal ? height() : width();
    const int length = horizontal ? width() : height();
    p.fillRect(rect(), palette().window());
    p.setPen(palette().color(QPalette::Mid));
    if (horizontal) p.drawLine(0, height() - 1, width(), height() - 1);
    else p.drawLine(width() - 1, 0, width() - 1, height());
    // With no layers, only the background and the border line are drawn.
    if (m_view->image().layers.isEmpty()) return;

    const RulerUnits u = m_view->rulerUnits();
    const double dpi = horizontal ? m_view->image().io.dpiX : m_view->image().io.dpiY;
    const double scale = m_view->zoom() / 100.0;
    const QPointF origin = m_view->canvasToScreen(QPointF(0, 0));
    // o is the ruler position of canvas 0: the view's origin moved by the lead, because the
    // viewport starts m_lead pixels into the ruler.
    const double o = (horizontal ? origin.x() : origin.y()) + m_lead;
    const double perUnit = unitsToPixels(1, u, dpi) * scale;
    const double major = rulerStep(perUnit, kLabelSpacing, u);
    // Picks the finest of 10, 5 or 2 minor ticks that stay kMinorSpacing apart; in pixels a minor
    // step must also be at least one pixel. Example at 100% zoom in pixels: major 50, so 50 / 10 =
    // 5 passes and minor ticks fall every 5 pixels.
    int subdivisions = 1;
    for (int d : {10, 5, 2})
        if (major * perUnit / d >= kMinorSpacing && (u != RulerUnits::Pixels || major / d >= 1)) {
            subdivisions = d;
            break;
        }
    const double minor = major / subdivisions;
    // v0 and v1 are the unit values at the first pixel after the lead and at the far end. Tick k
    // sits at value k * minor, so k0..k1 covers the whole visible span.
    const double v0 = (m_lead - o) / perUnit, v1 = (length - o) / perUnit;
    const long long k0 = (long long)std::floor(v0 / minor), k1 = (long long)std::ceil(v1 / minor);
    p.setPen(palette().color(QPalette::WindowText));
    for (long long k = k0; k <= k1; ++k) {
        // Flooring then adding 0.5 puts each one-pixel line on a pixel centre.
        const double pos = std::floor(o + double(k) * minor * perUnit) + 0.5;
        if (pos < m_lead) continue;
        const bool isMajor = k % subdivisions == 0;
        // Half ticks need an even count. With 10 subdivisions they fall on every 5th tick; with 2,
        // every minor tick is a half tick.
        const bool isHalf = !isMajor && subdivisions % 2 == 0 && k % (subdivisions / 2) == 0;
        const double tick = isMajor ? thick * 0.6 : isHalf ? thick * 0.35 : thick * 0.2;
        if (horizontal) p.drawLine(QPointF(pos, thick - tick), QPointF(pos, thick));
        else p.drawLine(QPointF(thick - tick, pos), QPointF(thick, pos));
        if (!isMajor) continue;
        const double value = double(k) * minor;
        // Values within 1e-9 of zero print as 0, so rounding noise never shows as "-0" or "1e-15".
        const QString label = QString::number(std::abs(value) < 1e-9 ? 0.0 : value, 'g', 6);
        if (horizontal) {
            p.drawText(QPointF(pos + 2, p.fontMetrics().ascent() + 1), label);
        } else {
            p.save();
            // Vertical labels are rotated to read upwards and start just above their tick.
            p.translate(p.fontMetrics().ascent() + 1, pos - 2);
            p.rotate(-90);
            p.drawText(QPointF(0, 0), label);
            p.restore();
        }
    }
    if (m_marker >= 0) {
        // The marker is a small triangle pointing at the mouse position.
        const double g = m_view->rulerGripSize() / 2.0;
        // m_marker is in viewport coordinates; adding the lead moves it into ruler coordinates.
        const double at = m_marker + m_lead;
        QPolygonF tri;
        if (horizontal) tri << QPointF(at - g, thick - 2 * g) << QPointF(at + g, thick - 2 * g) << QPointF(at, thick);
        else tri << QPointF(thick - 2 * g, at - g) << QPointF(thick - 2 * g, at + g) << QPointF(thick, at);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(palette().color(QPalette::Highlight));
        p.setPen(Qt::NoPen);
        p.drawPolygon(tri);
    }
    // Filled last, so ticks, labels and the marker that fall into the corner square are covered.
    if (m_lead > 0) p.fillRect(QRect(0, 0, horizontal ? m_lead : thick, horizontal ? thick : m_lead), palette().window());
}

} // namespace kv::widgets
