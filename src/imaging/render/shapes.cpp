// Ready-made shape outlines, built in a unit box and stretched to the layer box.
#include "imaging/render/shapes.h"

#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>
#include <cmath>
#include <initializer_list>

namespace kv::imaging {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Closes the polygon through `pts` as given, without fitting, so callers pass points that already
// reach all four edges of the unit box, as the triangle (0.5, 0), (1, 1), (0, 1) does.
QPainterPath poly(std::initializer_list<QPointF> pts) {
    QPainterPath p;
    p.addPolygon(QPolygonF(QList<QPointF>(pts)));
    p.closeSubpath();
    return p;
}

QPainterPath ellipse(double x, double y, double w, double h) {
    QPainterPath p;
    p.addEllipse(QRectF(x, y, w, h));
    return p;
}

QPainterPath rect(double x, double y, double w, double h) {
    QPainterPath p;
    p.addRect(QRectF(x, y, w, h));
    return p;
}

// Stretches a path so its bounds are exactly the unit box.
QPainterPath fit(const QPainterPath& p) {
    const QRectF b = p.boundingRect();
    // A path with zero width or height is returned unscaled, because its scale factor would divide
    // by zero.
    if (b.width() <= 0 || b.height() <= 0) return p;
    // The translate reaches the points before the scale. With bounds x 0.2 to 0.7, the point 0.2
    // maps to 0 and 0.7 maps to 0.5 / 0.5 = 1.
    QTransform t;
    t.scale(1 / b.width(), 1 / b.height());
    t.translate(-b.x(), -b.y());
    return t.map(p);
}

QPainterPath rotated(const QPainterPath& p, double degrees) {
    // Turns the path about the box centre (0.5, 0.5). Because y grows downwards, positive degrees
    // turn clockwise on screen, so -90 points a right arrow up. The result is fitted again because
    // a turned box pokes out of the unit box; a square turned 45 degrees reaches to about -0.21.
    QTransform t;
    t.translate(0.5, 0.5);
    t.rotate(degrees);
    t.translate(-0.5, -0.5);
    return fit(t.map(p));
}

// x becomes 1 - x and y is unchanged. A path spanning the unit box is flipped left to right and
// still spans it, so no fit is needed.
QPainterPath mirrored(const QPainterPath& p) { return QTransform(-1, 0, 0, 1, 1, 0).map(p); }

// Closed outline of a stroked open path (thin symbols drawn as lines).
QPainterPath stroked(const QPainterPath& p, double width, Qt::PenCapStyle cap = Qt::FlatCap) {
    // The width is in unit-box units, before fitting. Simplifying merges the overlapping pieces of
    // the stroke, such as the crossing arms of an asterisk, into one outline so they fill solid.
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(cap);
    s.setJoinStyle(Qt::MiterJoin);
    return s.createStroke(p).simplified();
}

// Regular polygon with n corners, the first at the top (or a flat top edge for even n).
QPainterPath regular(int n) {
    // The corner count is clamped to 3..100. Corners lie on the circle of radius 1 around the
    // origin, and fit moves them into the box. For n = 6 the start is -90 + 30 = -60 degrees, so
    // the corners at -60 and -120 share y = -0.866 and form the flat top.
    n = std::clamp(n, 3, 100);
    const double start = n % 2 ? -kPi / 2 : -kPi / 2 + kPi / n;
    QPolygonF pts;
    for (int i = 0; i < n; ++i) {
        const double a = start + 2 * kPi * i / n;
        pts << QPointF(std::cos(a), std::sin(a));
    }
    QPainterPath p;
    p.addPolygon(pts);
    p.closeSubpath();
    return fit(p);
}

// Star with n points; `inner` is the radius of the inner corners relative to the points.
QPainterPath star(int n, double inner, double jitter = 0) {
    // Makes 2n vertices, half a step of 180 / n degrees apart, starting with a point at the top.
    // Even i are outer points at radius 1 and odd i are inner corners at radius `inner`. star(5,
    // 0.382) puts points at -90, -18, 54 and so on, with inner corners between them.
    n = std::clamp(n, 3, 200);
    QPolygonF pts;
    for (int i = 0; i < 2 * n; ++i) {
        const double a = -kPi / 2 + kPi * i / n;
        // Jitter only shortens outer points, by between 0 and `jitter` of the radius, since 0.5 +
        // 0.5 sin lies in 0..1. Because the sine depends only on the index, every call gives the
        // same outline.
        double r = i % 2 ? inner : 1.0;
        // Deterministic irregularity for explosions and splats.
        if (jitter > 0 && i % 2 == 0) r -= jitter * (0.5 + 0.5 * std::sin(i * 2.39996));
        pts << QPointF(r * std::cos(a), r * std::sin(a));
    }
    QPainterPath p;
    p.addPolygon(pts);
    p.closeSubpath();
    return fit(p);
}

// Right-pointing block arrow: shaft half-height `shaft` (of 0.5), head starting at `headX`.
QPainterPath arrowRight(double shaft, double headX) {
    // The shaft runs from x 0 to headX and the head from headX to the tip at (1, 0.5). The head
    // always spans the full height. With shaft 0.25 the shaft covers y 0.25 to 0.75.
    return poly({{0, 0.5 - shaft}, {headX, 0.5 - shaft}, {headX, 0}, {1, 0.5}, {headX, 1},
                 {headX, 0.5 + shaft}, {0, 0.5 + shaft}});
}

// Upper half of the ellipse in `r`, closed along its bottom edge.
QPainterPath halfEllipse(const QRectF& r) {
    QPainterPath p;
    p.moveTo(r.left(), r.center().y());
    // Qt angles run counter-clockwise on screen from 3 o'clock, so starting at 180 and sweeping
    // -180 passes over 90, the top. Callers pass a box twice as tall as the result, such as (0, 0,
    // 1, 2) for a half ellipse that fills the unit box.
    p.arcTo(r, 180, -180);
    p.closeSubpath();
    return p;
}

QPainterPath heart() {
    QPainterPath p;
    // Starts at the notch between the lobes, draws the left lobe down to the point at (0.5, 1),
    // then returns over the right lobe.
    p.moveTo(0.5, 0.25);
    p.cubicTo(0.5, 0.1, 0.38, 0, 0.25, 0);
    p.cubicTo(0.1, 0, 0, 0.12, 0, 0.3);
    p.cubicTo(0, 0.55, 0.25, 0.75, 0.5, 1);
    p.cubicTo(0.75, 0.75, 1, 0.55, 1, 0.3);
    p.cubicTo(1, 0.12, 0.9, 0, 0.75, 0);
    p.cubicTo(0.62, 0, 0.5, 0.1, 0.5, 0.25);
    p.closeSubpath();
    return fit(p);
}

// Body with a tail at the lower left; `out` puts the tip beyond the body, `tailLen` is the tail
// share of the height.
QPainterPath speechBubble(bool out, double tailLen) {
    const double bodyH = 1 - tailLen;
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, 1, bodyH), 0.15, 0.15 / bodyH, Qt::RelativeSize);
    const double tipX = out ? 0.0 : 0.3;
    // With tailLen 0.2 the body is 0.8 high and the tail starts 0.05 inside it, at y 0.75, so the
    // union joins them into one outline. The tail base spans x 0.18 to 0.38. `out` moves the tip
    // to x 0, left of the base; otherwise the tip sits at x 0.3, under the base.
    QPainterPath tail = poly({{0.18, bodyH - 0.05}, {0.38, bodyH - 0.05}, {tipX, 1}});
    return fit(body.united(tail));
}

QPainterPath thoughtBubble() {
    // One large ellipse and two smaller ones, lower down and towards the left edge.
    QPainterPath p = ellipse(0.1, 0, 0.9, 0.7);
    p = p.united(ellipse(0.1, 0.7, 0.14, 0.12));
    p = p.united(ellipse(0, 0.88, 0.08, 0.08));
    return fit(p);
}

QPainterPath frame(double inset) {
    // The outer square minus the inner one leaves a band `inset` wide; frame(0.15) leaves a 0.7 by
    // 0.7 hole.
    return rect(0, 0, 1, 1).subtracted(rect(inset, inset, 1 - 2 * inset, 1 - 2 * inset));
}

QPainterPath cog(int teeth, bool square) {
    // Teeth are clamped to 4..100. Each tooth adds four points around the origin: two on the root
    // circle of radius 0.78 at ±(w + 0.1) steps, and two on the tip circle of radius 1 at ±w
    // steps. Square teeth (w 0.25) are half a step wide at the tip and 0.7 of a step at the root,
    // leaving 0.3 of a step between teeth.
    teeth = std::clamp(teeth, 4, 100);
    QPolygonF pts;
    const double step = 2 * kPi / teeth;
    for (int i = 0; i < teeth; ++i) {
        const double a = i * step;
        const double w = square ? 0.25 : 0.18; // tooth half-width in steps
        pts << QPointF(0.78 * std::cos(a - step * (w + 0.1)), 0.78 * std::sin(a - step * (w + 0.1)))
            << QPointF(std::cos(a - step * w), std::sin(a - step * w))
            << QPointF(std::cos(a + step * w), std::sin(a + step * w))
            << QPointF(0.78 * std::cos(a + step * (w + 0.1)), 0.78 * std::sin(a + step * (w + 0.1)));
    }
    QPainterPath p;
    p.addPolygon(pts);
    p.closeSubpath();
    // The hole is cut before fitting, so it is centred on the origin like the teeth, with radius
    // 0.3 against the outer radius 1.
    return fit(p.subtracted(ellipse(-0.3, -0.3, 0.6, 0.6)));
}

QPainterPath flower(int petals) {
    // Petals are clamped to 3..60. Each petal reaches from the top edge to below the centre and is
    // turned about (0.5, 0.5) by its index times 360 / petals degrees. The disc of diameter 0.3
    // covers the middle.
    petals = std::clamp(petals, 3, 60);
    QPainterPath p = ellipse(0.35, 0.35, 0.3, 0.3);
    for (int i = 0; i < petals; ++i) {
        QPainterPath petal = ellipse(0.38, 0, 0.24, 0.5);
        QTransform t;
        t.translate(0.5, 0.5);
        t.rotate(360.0 * i / petals);
        t.translate(-0.5, -0.5);
        p = p.united(t.map(petal));
    }
    return fit(p);
}

QPainterPath asterisk(int arms) {
    // Arms are clamped to 2..60. Each line crosses the centre and gives two spokes, so the lines
    // are spread over only 180 degrees. Three arms give lines at -90, -30 and 30 degrees, which
    // make six spokes 60 degrees apart.
    arms = std::clamp(arms, 2, 60);
    QPainterPath lines;
    for (int i = 0; i < arms; ++i) {
        const double a = -kPi / 2 + kPi * i / arms;
        lines.moveTo(0.5 - 0.5 * std::cos(a), 0.5 - 0.5 * std::sin(a));
        lines.lineTo(0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a));
    }
    return fit(stroked(lines, 0.14));
}

QPainterPath simpleArrowRight() {
    // A shaft and an open V head that meet at x 0.95, stroked with square caps so the ends stay
    // square. Fit then stretches the stroke, caps included, back to the box.
    QPainterPath lines;
    lines.moveTo(0, 0.5);
    lines.lineTo(0.95, 0.5);
    lines.moveTo(0.6, 0.15);
    lines.lineTo(0.95, 0.5);
    lines.lineTo(0.6, 0.85);
    return fit(stroked(lines, 0.1, Qt::SquareCap));
}

QPainterPath pineTree() {
    // Three overlapping triangles, each lower and wider than the last, and a trunk that overlaps
    // the lowest one.
    QPainterPath p = poly({{0.5, 0}, {0.75, 0.3}, {0.25, 0.3}});
    p = p.united(poly({{0.5, 0.15}, {0.88, 0.58}, {0.12, 0.58}}));
    p = p.united(poly({{0.5, 0.35}, {1, 0.85}, {0, 0.85}}));
    p = p.united(rect(0.42, 0.8, 0.16, 0.2));
    return fit(p);
}

QPainterPath palmTree() {
    QPainterPath trunk;
    trunk.moveTo(0.5, 0.35);
    trunk.quadTo(0.55, 0.7, 0.45, 1);
    QPainterPath p = stroked(trunk, 0.08);
    // Five leaves are turned about the trunk top at -170, -130, -90, -50 and -10 degrees. Negative
    // angles turn counter-clockwise on screen, so the leaves fan over the upper side.
    for (int i = 0; i < 5; ++i) {
        QPainterPath leaf = ellipse(0.5, 0.3, 0.45, 0.12);
        QTransform t;
        t.translate(0.5, 0.36);
        t.rotate(-170 + 40.0 * i);
        t.translate(-0.5, -0.36);
        p = p.united(t.map(leaf));
    }
    return fit(p);
}

QPainterPath dinosaur() {
    QPainterPath p;
    p.moveTo(0, 0.75);                   // tail tip
    p.quadTo(0.3, 0.7, 0.35, 0.45);      // back of the tail
    p.quadTo(0.5, 0.3, 0.68, 0.35);      // back
    p.quadTo(0.75, 0.1, 0.82, 0.05);     // neck
    p.lineTo(1, 0.08);                   // head
    p.lineTo(0.98, 0.18);
    p.lineTo(0.86, 0.2);
    p.quadTo(0.82, 0.45, 0.8, 0.6);      // chest
    p.lineTo(0.78, 1);                   // front leg
    p.lineTo(0.68, 1);
    p.lineTo(0.66, 0.72);
    p.lineTo(0.5, 0.72);
    p.lineTo(0.48, 1);                   // back leg
    p.lineTo(0.38, 1);
    p.lineTo(0.36, 0.7);
    p.quadTo(0.2, 0.8, 0, 0.75);
    p.closeSubpath();
    return fit(p);
}

QPainterPath hand() {
    // Pointing right: palm with folded fingers and the index finger out.
    QPainterPath p;
    p.addRoundedRect(QRectF(0, 0.3, 0.5, 0.7), 0.12, 0.12);
    // The index finger reaches from inside the palm to the right edge.
    p = p.united([] { QPainterPath f; f.addRoundedRect(QRectF(0.35, 0.3, 0.65, 0.16), 0.08, 0.08); return f; }());
    // Three folded fingers, stacked 0.17 apart below the index finger.
    for (int i = 0; i < 3; ++i) {
        QPainterPath f;
        f.addRoundedRect(QRectF(0.35, 0.48 + i * 0.17, 0.3, 0.15), 0.07, 0.07);
        p = p.united(f);
    }
    return fit(p.united(ellipse(0.05, 0.1, 0.2, 0.35)));
}

// Outline of `shape` in the unit box. `mod` sets the count for the custom variants; 0 or a
// negative value uses the default. The builders clamp it: regular to 3..100, star to 3..200, cog
// to 4..100, flower to 3..60 and asterisk to 2..60. Shapes whose points already span the box are
// returned unfitted.
QPainterPath unitShape(TIEShape shape, int mod) {
    switch (shape) {
    case iesEllipse: return ellipse(0, 0, 1, 1);
    case iesHalfEllipse: return halfEllipse(QRectF(0, 0, 1, 2));
    case iesQuarterEllipse: {
        QPainterPath p;
        // A quarter of the ellipse centred at (0, 1) with radius 1: up the left edge, then
        // clockwise from the top (90 degrees) to its right end at (1, 1).
        p.moveTo(0, 1);
        p.lineTo(0, 0);
        p.arcTo(QRectF(-1, 0, 2, 2), 90, -90);
        p.closeSubpath();
        return p;
    }
    case iesEllipseSegment: {
        QPainterPath p;
        // A pie from the centre that sweeps 270 degrees counter-clockwise from the top, which
        // leaves the top-right quarter cut out.
        p.moveTo(0.5, 0.5);
        p.arcTo(QRectF(0, 0, 1, 1), 90, 270);
        p.closeSubpath();
        return p;
    }
    case iesRectangle: return rect(0, 0, 1, 1);
    case iesTriangle: return poly({{0.5, 0}, {1, 1}, {0, 1}});
    case iesCorner: return poly({{0, 0}, {0.35, 0}, {0.35, 0.65}, {1, 0.65}, {1, 1}, {0, 1}});
    case iesDiamond: return poly({{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}});
    case iesPentagon: return regular(5);
    case iesHexagon: return regular(6);
    case iesHeptagon: return regular(7);
    case iesOctagon: return regular(8);
    case iesCustomShape: return regular(mod > 0 ? mod : 5);
    case iesStar5: return star(5, 0.382);
    case iesStar6: return star(6, 0.55);
    case iesCustomStar: return star(mod > 0 ? mod : 8, 0.5);
    case iesArrowRight: return arrowRight(0.25, 0.55);
    case iesArrowLeft: return mirrored(arrowRight(0.25, 0.55));
    case iesArrowUp: return rotated(arrowRight(0.25, 0.55), -90);
    case iesArrowDown: return rotated(arrowRight(0.25, 0.55), 90);
    case iesArrowLeftRight:
        return poly({{0, 0.5}, {0.3, 0}, {0.3, 0.25}, {0.7, 0.25}, {0.7, 0}, {1, 0.5}, {0.7, 1},
                     {0.7, 0.75}, {0.3, 0.75}, {0.3, 1}});
    case iesArrowUpDown:
        return poly({{0.5, 0}, {1, 0.3}, {0.75, 0.3}, {0.75, 0.7}, {1, 0.7}, {0.5, 1}, {0, 0.7},
                     {0.25, 0.7}, {0.25, 0.3}, {0, 0.3}});
    case iesArrowNW: return rotated(arrowRight(0.2, 0.55), -135);
    case iesArrowNE: return rotated(arrowRight(0.2, 0.55), -45);
    case iesArrowSW: return rotated(arrowRight(0.2, 0.55), 135);
    case iesArrowSE: return rotated(arrowRight(0.2, 0.55), 45);
    case iesFatArrowRight: return arrowRight(0.35, 0.45);
    case iesFatArrowLeft: return mirrored(arrowRight(0.35, 0.45));
    case iesFatArrowUp: return rotated(arrowRight(0.35, 0.45), -90);
    case iesFatArrowDown: return rotated(arrowRight(0.35, 0.45), 90);
    case iesShootingArrowNW:
    case iesShootingArrowNE:
    case iesShootingArrowSW:
    case iesShootingArrowSE: {
        const QPainterPath a = poly({{0, 0.3}, {0.6, 0.3}, {0.6, 0.05}, {1, 0.5}, {0.6, 0.95},
                                     {0.6, 0.7}, {0, 0.7}, {0.15, 0.5}});
        // NW and NE turn the notched arrow up-left and up-right (-135 and -45 degrees); SW and SE
        // turn it down-left and down-right.
        const double deg = shape == iesShootingArrowNW ? -135 : shape == iesShootingArrowNE ? -45
                           : shape == iesShootingArrowSW ? 135 : 45;
        return rotated(a, deg);
    }
    case iesLightningRight:
        return poly({{0.35, 0}, {0.75, 0}, {0.55, 0.38}, {0.85, 0.38}, {0.25, 1}, {0.42, 0.55}, {0.15, 0.55}});
    case iesLightningLeft:
        return mirrored(poly({{0.35, 0}, {0.75, 0}, {0.55, 0.38}, {0.85, 0.38}, {0.25, 1}, {0.42, 0.55},
                              {0.15, 0.55}}));
    // Twelve points, each with its outer radius shortened by up to 0.3.
    case iesExplosion: return star(12, 0.55, 0.3);
    case iesCustomExplosion: return star(mod > 0 ? mod : 12, 0.55, 0.3);
    case iesCross:
        return poly({{1 / 3.0, 0}, {2 / 3.0, 0}, {2 / 3.0, 1 / 3.0}, {1, 1 / 3.0}, {1, 2 / 3.0},
                     {2 / 3.0, 2 / 3.0}, {2 / 3.0, 1}, {1 / 3.0, 1}, {1 / 3.0, 2 / 3.0}, {0, 2 / 3.0},
                     {0, 1 / 3.0}, {1 / 3.0, 1 / 3.0}});
    case iesHeart: return heart();
    case iesDoubleHeart: {
        const QPainterPath h = heart();
        // Both copies are scaled to 0.65 of the box. The second is moved by 0.35, so it ends at
        // the bottom-right corner and overlaps the first.
        const QPainterPath a = QTransform::fromScale(0.65, 0.65).map(h);
        const QPainterPath b = QTransform(0.65, 0, 0, 0.65, 0.35, 0.35).map(h);
        return fit(a.united(b));
    }
    case iesCloud: {
        QPainterPath p = ellipse(0.1, 0.3, 0.35, 0.45);
        p = p.united(ellipse(0.25, 0.1, 0.4, 0.5));
        p = p.united(ellipse(0.5, 0.2, 0.35, 0.45));
        p = p.united(ellipse(0.65, 0.4, 0.35, 0.4));
        p = p.united(ellipse(0, 0.5, 0.35, 0.35));
        p = p.united(ellipse(0.3, 0.45, 0.45, 0.45));
        return fit(p);
    }
    // The larger ellipse, moved right and reaching above the top, bites away all but a crescent on
    // the left. Fit then stretches the crescent to the full box.
    case iesMoon: return fit(ellipse(0, 0, 1, 1).subtracted(ellipse(0.3, -0.05, 1, 1.1)));
    case iesSpeechBubbleLeftInShort: return speechBubble(false, 0.2);
    case iesSpeechBubbleLeftOutShort: return speechBubble(true, 0.2);
    case iesSpeechBubbleRightInShort: return mirrored(speechBubble(false, 0.2));
    case iesSpeechBubbleRightOutShort: return mirrored(speechBubble(true, 0.2));
    case iesSpeechBubbleLeftInLong: return speechBubble(false, 0.35);
    case iesSpeechBubbleLeftOutLong: return speechBubble(true, 0.35);
    case iesSpeechBubbleRightInLong: return mirrored(speechBubble(false, 0.35));
    case iesSpeechBubbleRightOutLong: return mirrored(speechBubble(true, 0.35));
    case iesThoughtBubbleLeft: return thoughtBubble();
    case iesThoughtBubbleRight: return mirrored(thoughtBubble());
    case iesShield: {
        QPainterPath p;
        // The outline already spans the unit box, so it is returned without fit.
        p.moveTo(0, 0);
        p.lineTo(1, 0);
        p.lineTo(1, 0.45);
        p.cubicTo(1, 0.75, 0.75, 0.9, 0.5, 1);
        p.cubicTo(0.25, 0.9, 0, 0.75, 0, 0.45);
        p.closeSubpath();
        return p;
    }
    case iesBadge: return star(16, 0.85);
    case iesNamePlate: {
        QPainterPath p = rect(0, 0, 1, 1);
        // Cuts quarter circles of radius 0.12 from each corner; the straight edges still reach all
        // four sides.
        for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}})
            p = p.subtracted(ellipse(x - 0.12, y - 0.12, 0.24, 0.24));
        return fit(p);
    }
    case iesFrame: return frame(0.15);
    case iesNarrowFrame: return frame(0.07);
    case iesFatFrame: return frame(0.25);
    case iesCircularFrame: return ellipse(0, 0, 1, 1).subtracted(ellipse(0.15, 0.15, 0.7, 0.7));
    case iesMarker:
    case iesPinLeft:
    case iesPinRight: {
        // A round head over a triangle that ends at the bottom point, with a round hole in the
        // head. The pins are the same marker tilted 30 degrees either way.
        QPainterPath p = ellipse(0.15, 0, 0.7, 0.7).united(poly({{0.19, 0.5}, {0.81, 0.5}, {0.5, 1}}));
        p = p.subtracted(ellipse(0.38, 0.23, 0.24, 0.24));
        if (shape == iesPinLeft) return rotated(p, 30);
        if (shape == iesPinRight) return rotated(p, -30);
        return fit(p);
    }
    case iesRainDrop: {
        QPainterPath p;
        p.moveTo(0.5, 0);
        p.cubicTo(0.6, 0.2, 1, 0.45, 1, 0.7);
        // From the right end of the side curve, the arc runs clockwise through the bottom of the
        // ellipse to its left end and forms the round base.
        p.arcTo(QRectF(0, 0.4, 1, 0.6), 0, -180);
        p.cubicTo(0, 0.45, 0.4, 0.2, 0.5, 0);
        p.closeSubpath();
        return fit(p);
    }
    case iesBanner: return poly({{0, 0.2}, {1, 0.2}, {0.88, 0.5}, {1, 0.8}, {0, 0.8}, {0.12, 0.5}});
    case iesFemale: {
        // A ring with a stem and a cross bar below it.
        QPainterPath p = ellipse(0.15, 0, 0.7, 0.62).subtracted(ellipse(0.27, 0.11, 0.46, 0.4));
        p = p.united(rect(0.44, 0.6, 0.12, 0.4)).united(rect(0.28, 0.77, 0.44, 0.1));
        return fit(p);
    }
    case iesMale: {
        // A ring at the lower left, a diagonal stroke towards the top-right corner, and a
        // triangular head in that corner.
        QPainterPath p = ellipse(0, 0.3, 0.7, 0.7).subtracted(ellipse(0.12, 0.42, 0.46, 0.46));
        QPainterPath l;
        l.moveTo(0.55, 0.45);
        l.lineTo(0.97, 0.03);
        p = p.united(stroked(l, 0.1)).united(poly({{0.6, 0}, {1, 0}, {1, 0.4}}));
        return fit(p);
    }
    case iesMusic: {
        QPainterPath p = ellipse(0, 0.72, 0.4, 0.28).united(rect(0.3, 0.05, 0.1, 0.82));
        p = p.united(poly({{0.3, 0}, {0.45, 0}, {1, 0.3}, {0.95, 0.45}, {0.4, 0.2}}));
        return fit(p);
    }
    case iesPower: {
        QPainterPath arc;
        // The stroke begins at 120 degrees and sweeps 300, so the ring is open between 60 and 120
        // degrees around the top, where the bar stands.
        arc.arcMoveTo(QRectF(0.1, 0.1, 0.8, 0.8), 120);
        arc.arcTo(QRectF(0.1, 0.1, 0.8, 0.8), 120, 300); // open at the top
        QPainterPath p = stroked(arc, 0.14);
        p = p.united(rect(0.43, 0, 0.14, 0.5));
        return fit(p);
    }
    case iesSmile: {
        QPainterPath p = ellipse(0, 0, 1, 1);
        // The eyes and mouth are cut out of the disc; the mouth arc runs from 200 to 340 degrees,
        // through the bottom at 270. The disc already fills the box, so there is no fit.
        p = p.subtracted(ellipse(0.28, 0.25, 0.12, 0.16)).subtracted(ellipse(0.6, 0.25, 0.12, 0.16));
        QPainterPath mouth;
        mouth.arcMoveTo(QRectF(0.22, 0.2, 0.56, 0.55), 200);
        mouth.arcTo(QRectF(0.22, 0.2, 0.56, 0.55), 200, 140);
        return p.subtracted(stroked(mouth, 0.07, Qt::RoundCap));
    }
    // The inner half ellipse also has its base at y 1, so the arch is 0.3 wide at the feet and 0.6
    // at the top.
    case iesRainbow: return halfEllipse(QRectF(0, 0, 1, 2)).subtracted(halfEllipse(QRectF(0.3, 0.6, 0.4, 0.8)));
    case iesCandy: {
        QPainterPath p = ellipse(0.25, 0.2, 0.5, 0.6);
        p = p.united(poly({{0.3, 0.5}, {0, 0.2}, {0, 0.8}})).united(poly({{0.7, 0.5}, {1, 0.2}, {1, 0.8}}));
        return fit(p);
    }
    case iesSun: return fit(star(12, 0.6).united(ellipse(0.2, 0.2, 0.6, 0.6)));
    case iesBrooch: {
        QPainterPath p = ellipse(0.15, 0.15, 0.7, 0.7);
        // Eight circles of radius 0.14, centred on a ring of radius 0.36 around the middle,
        // scallop the edge of the disc.
        for (int i = 0; i < 8; ++i) {
            const double a = 2 * kPi * i / 8;
            p = p.united(ellipse(0.5 + 0.36 * std::cos(a) - 0.14, 0.5 + 0.36 * std::sin(a) - 0.14, 0.28, 0.28));
        }
        return fit(p);
    }
    case iesCog: return cog(8, true);
    case iesCog2: return cog(12, false);
    case iesCustomCog: return cog(mod > 0 ? mod : 10, true);
    case iesAsterisk: return asterisk(3);
    case iesCustomAsterisk: return asterisk(mod > 0 ? mod : 4);
    case iesClover: {
        QPainterPath p = ellipse(0.25, 0, 0.5, 0.5).united(ellipse(0, 0.25, 0.5, 0.5));
        p = p.united(ellipse(0.5, 0.25, 0.5, 0.5)).united(ellipse(0.25, 0.5, 0.5, 0.5));
        return fit(p);
    }
    case iesFlower: return flower(6);
    case iesFlower2: return flower(8);
    case iesCustomFlower: return flower(mod > 0 ? mod : 10);
    case iesRadiance: return star(16, 0.3);
    case iesCustomRadiance: return star(mod > 0 ? mod : 24, 0.3);
    case iesCustomRadiance2: return star(mod > 0 ? mod : 24, 0.5);
    case iesSplat: {
        QPainterPath p = star(10, 0.5, 0.35);
        // Five droplets centred on the unit circle around the star's centre, starting 0.3 radians
        // past 3 o'clock.
        for (int i = 0; i < 5; ++i) {
            const double a = 2 * kPi * i / 5 + 0.3;
            p = p.united(ellipse(0.5 + 0.5 * std::cos(a) - 0.06, 0.5 + 0.5 * std::sin(a) - 0.06, 0.12, 0.12));
        }
        return fit(p);
    }
    case iesCrown:
        return poly({{0, 0.2}, {0.27, 0.5}, {0.5, 0}, {0.73, 0.5}, {1, 0.2}, {0.88, 1}, {0.12, 1}});
    case iesEnvelope: {
        QPainterPath flap;
        flap.moveTo(0, 0);
        flap.lineTo(0.5, 0.55);
        flap.lineTo(1, 0);
        // The V of the flap is stroked and cut out of the rectangle, so it shows as a thin gap.
        return rect(0, 0, 1, 1).subtracted(stroked(flap, 0.05));
    }
    case iesHandPointRight: return hand();
    case iesHandPointLeft: return mirrored(hand());
    case iesTagRight:
    case iesTagLeft:
    case iesTagUp:
    case iesTagDown:
    case iesTag2Right:
    case iesTag2Left:
    case iesTag2Up:
    case iesTag2Down: {
        // Every value up to iesTagDown counts as a tag with a hole; later values count as the
        // plain Tag2 kind.
        const bool hole = shape <= iesTagDown;
        QPainterPath p = poly({{0, 0}, {0.72, 0}, {1, 0.5}, {0.72, 1}, {0, 1}});
        if (hole) p = p.subtracted(ellipse(0.7, 0.42, 0.12, 0.16));
        // dir is the distance from iesTagLeft modulo 4. 0 mirrors the tag to the left, 2 turns it
        // up, 3 turns it down, and any other value keeps the right-pointing tag.
        const int dir = (shape - iesTagLeft) % 4; // left, right, up, down
        if (dir == 0) return mirrored(p);
        if (dir == 2) return rotated(p, -90);
        if (dir == 3) return rotated(p, 90);
        return p;
    }
    case iesChevronRight: return poly({{0, 0}, {0.6, 0}, {1, 0.5}, {0.6, 1}, {0, 1}, {0.4, 0.5}});
    case iesChevronLeft: return mirrored(poly({{0, 0}, {0.6, 0}, {1, 0.5}, {0.6, 1}, {0, 1}, {0.4, 0.5}}));
    case iesChevronUp: return rotated(poly({{0, 0}, {0.6, 0}, {1, 0.5}, {0.6, 1}, {0, 1}, {0.4, 0.5}}), -90);
    case iesChevronDown: return rotated(poly({{0, 0}, {0.6, 0}, {1, 0.5}, {0.6, 1}, {0, 1}, {0.4, 0.5}}), 90);
    case iesSimpleArrowRight: return simpleArrowRight();
    case iesSimpleArrowLeft: return mirrored(simpleArrowRight());
    case iesSimpleArrowUp: return rotated(simpleArrowRight(), -90);
    case iesSimpleArrowDown: return rotated(simpleArrowRight(), 90);
    case iesSimpleArrowNW: return rotated(simpleArrowRight(), -135);
    case iesSimpleArrowNE: return rotated(simpleArrowRight(), -45);
    case iesSimpleArrowSW: return rotated(simpleArrowRight(), 135);
    case iesSimpleArrowSE: return rotated(simpleArrowRight(), 45);
    case iesFlag: {
        QPainterPath p = rect(0, 0, 0.08, 1);
        QPainterPath f;
        f.moveTo(0.08, 0.02);
        f.cubicTo(0.4, -0.06, 0.6, 0.16, 1, 0.05);
        f.lineTo(1, 0.55);
        f.cubicTo(0.6, 0.66, 0.4, 0.44, 0.08, 0.52);
        f.closeSubpath();
        return fit(p.united(f));
    }
    case iesPineTree: return pineTree();
    case iesPalmTree: return palmTree();
    case iesDinosaur: return dinosaur();
    case iesRoundRect: break; // built at its real size
    }
    // Reached by iesRoundRect and by any value that no case handles. shapePath builds iesRoundRect
    // itself, so this unit version would be stretched with the box.
    QPainterPath p;
    p.addRoundedRect(QRectF(0, 0, 1, 1), 0.2, 0.2);
    return p;
}
} // namespace

// r is normalized first, so a box with a negative width or height gives the same outline. An empty
// box gives an empty path.
QPainterPath shapePath(TIEShape shape, const QRectF& r, int modifier) {
    const QRectF n = r.normalized();
    if (n.isEmpty()) return {};
    if (shape == iesRoundRect || int(shape) >= kShapeCount) {
        // Round corners stay round whatever the box's aspect ratio.
        const double pct = modifier > 0 ? std::min(modifier, 50) / 100.0 : 0.2;
        // The modifier is capped at 50 percent, and the default is 20 percent of the shorter side.
        // A 200 by 100 box with modifier 10 gets radius 10 in both directions, where a stretched
        // unit shape would have elliptical corners.
        const double rad = std::min(n.width(), n.height()) * pct;
        QPainterPath p;
        p.addRoundedRect(n, rad, rad);
        return p;
    }
    QPainterPath p = unitShape(shape, modifier);
    // Points are scaled by the box size and then moved to its corner: unit (1, 1) in box (10, 20,
    // 100, 50) lands at (110, 70).
    QTransform t;
    t.translate(n.x(), n.y());
    t.scale(n.width(), n.height());
    return t.map(p);
}

QBrush gradientBrush(TIEGDIPlusGradient g, const QRectF& r, const QColor& c1, const QColor& c2) {
    // The centre variants put c2 at 0.5 and c1 at both ends; the others run from c1 to c2.
    auto linear = [&](QPointF a, QPointF b, bool centre) {
        QLinearGradient lg(a, b);
        lg.setColorAt(0, c1);
        if (centre) {
            lg.setColorAt(0.5, c2);
            lg.setColorAt(1, c1);
        } else {
            lg.setColorAt(1, c2);
        }
        return QBrush(lg);
    };
    auto radial = [&](QPointF centre) {
        // Reaches c2 at the farthest corner of the box.
        double rad = 0;
        // For r (0, 0, 100, 50) and gpgLeft, the centre is (0, 25). The farthest corners are (100,
        // 0) and (100, 50), so the radius is hypot(100, 25), about 103.1.
        for (const QPointF& c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            rad = std::max(rad, std::hypot(c.x() - centre.x(), c.y() - centre.y()));
        // The 1e-6 floor keeps the radius positive when the box is empty.
        QRadialGradient rg(centre, std::max(rad, 1e-6));
        rg.setColorAt(0, c1);
        rg.setColorAt(1, c2);
        return QBrush(rg);
    };
    const QPointF mid = r.center();
    switch (g) {
    case gpgNone: return QBrush(c1);
    case gpgHorizontal: return linear(r.topLeft(), r.topRight(), false);
    case gpgVertical: return linear(r.topLeft(), r.bottomLeft(), false);
    case gpgHorzCenter: return linear(r.topLeft(), r.topRight(), true);
    case gpgVertCenter: return linear(r.topLeft(), r.bottomLeft(), true);
    case gpgDiagonal: return linear(r.topLeft(), r.bottomRight(), false);
    case gpgDiagonal2: return linear(r.topRight(), r.bottomLeft(), false);
    case gpgDiagCenter: return linear(r.topLeft(), r.bottomRight(), true);
    case gpgDiagCenter2: return linear(r.topRight(), r.bottomLeft(), true);
    case gpgLeft: return radial({r.left(), mid.y()});
    case gpgRight: return radial({r.right(), mid.y()});
    case gpgTop: return radial({mid.x(), r.top()});
    case gpgBottom: return radial({mid.x(), r.bottom()});
    case gpgTopLeft: return radial(r.topLeft());
    case gpgTopRight: return radial(r.topRight());
    case gpgBottomLeft: return radial(r.bottomLeft());
    case gpgBottomRight: return radial(r.bottomRight());
    }
    // A value that no case names falls back to the plain colour, as gpgNone does.
    return QBrush(c1);
}

} // namespace kv::imaging
