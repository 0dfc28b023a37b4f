// Vector layers drawing themselves: shapes, gradients, lines, polylines, text, angles.
#include "imaging/layers/layer.h"
#include "imaging/render/shapes.h"
#include "imaging/render/vectorpaint.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kv::imaging;

namespace {

// Layer fields take ColorRef values, while the rendered pixels are compared with qRgb of the same
// components.
constexpr ColorRef kRedRef = RGB(255, 0, 0), kBlueRef = RGB(0, 0, 255), kYellowRef = RGB(255, 255, 0),
                   kGreenRef = RGB(0, 255, 0);

// Paints the layer into `box` on a transparent canvas.
QImage render(const Layer& l, QSize canvas, const QRectF& box, bool antialias = false) {
    // Starting fully transparent means any pixel with alpha above 0 was drawn by the layer, which
    // is what drawn() counts.
    QImage img(canvas, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // With antialiasing off by default, edges are hard, so tests can count exact pixels and expect
    // exact colours.
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.setRenderHint(QPainter::TextAntialiasing, antialias);
    l.paint(p, box);
    p.end();
    return img;
}

// Each of the four channels, alpha included, may differ by at most tol.
bool near(QRgb a, QRgb b, int tol) {
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
           std::abs(qBlue(a) - qBlue(b)) <= tol && std::abs(qAlpha(a) - qAlpha(b)) <= tol;
}

// Pixels of `img` inside `r` for which `pred` holds.
template <class Pred> int countIn(const QImage& img, const QRect& r, Pred pred) {
    int n = 0;
    // Clipping to the image keeps pixel() inside bounds when a probe rectangle reaches past the
    // canvas; QRect's right() and bottom() are inclusive, hence the <= loops.
    const QRect c = r & img.rect();
    for (int y = c.top(); y <= c.bottom(); ++y)
        for (int x = c.left(); x <= c.right(); ++x) n += pred(img.pixel(x, y)) ? 1 : 0;
    return n;
}

int drawn(const QImage& img, const QRect& r) {
    return countIn(img, r, [](QRgb c) { return qAlpha(c) > 0; });
}

// Bounding box of the pixels matching `pred`.
template <class Pred> QRect boundsOf(const QImage& img, Pred pred) {
    // Uniting a null QRect with a 1x1 rectangle gives that rectangle. If no pixel matches, the
    // result stays null and isEmpty() is true.
    QRect b;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (pred(img.pixel(x, y))) b |= QRect(x, y, 1, 1);
    return b;
}

// The loose thresholds accept blended edge pixels as well as the pure colours.
bool isReddish(QRgb c) { return qAlpha(c) > 128 && qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; }
bool isBluish(QRgb c) { return qAlpha(c) > 128 && qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80; }

ShapeLayer shape(TIEShape s, ColorRef fill, ColorRef border, int borderWidth) {
    ShapeLayer l;
    l.shape = s;
    l.fillColor = fill;
    l.borderColor = border;
    l.borderWidth = borderWidth;
    return l;
}

// ---- shapes ---------------------------------------------------------------------------------

TEST(ShapePaint, FilledRectangleCoversItsBoxAndNothingElse) {
    // With border colour clNone the width of 3 has no effect, so the fill covers exactly 40*30 =
    // 1200 pixels and the whole canvas holds no other drawn pixel.
    const ShapeLayer l = shape(iesRectangle, kRedRef, clNone, 3);
    const QRect box(10, 10, 40, 30);
    const QImage img = render(l, {60, 60}, box);
    EXPECT_EQ(countIn(img, box, [](QRgb c) { return c == qRgb(255, 0, 0); }), box.width() * box.height());
    EXPECT_EQ(drawn(img, img.rect()), box.width() * box.height());
}

TEST(ShapePaint, BorderAtTheEdgeFillInside) {
    // Shapes with a straight vertical edge on the left at mid height.
    for (TIEShape s : {iesRectangle, iesEllipse, iesRoundRect, iesOctagon, iesCross}) {
        const ShapeLayer l = shape(s, kYellowRef, kBlueRef, 4);
        const QRect box(10, 10, 80, 60);
        const QImage img = render(l, {100, 80}, box);
        const int midY = box.top() + box.height() / 2;
        // x = left + 1 lies inside the 4-pixel border on each shape's straight left edge, while
        // the centre shows the fill.
        EXPECT_EQ(img.pixel(box.left() + 1, midY), qRgb(0, 0, 255)) << "shape " << int(s);
        EXPECT_EQ(img.pixel(box.center()), qRgb(255, 255, 0)) << "shape " << int(s);
        // Pixels drawn on the whole canvas minus those inside the box must be zero.
        EXPECT_EQ(drawn(img, img.rect()) - drawn(img, box), 0) << "shape " << int(s) << " drew outside its box";
    }
}

TEST(ShapePaint, NoBorderColourMeansNoBorderAndZeroFillOpacityNoFill) {
    ShapeLayer l = shape(iesRectangle, kYellowRef, clNone, 6);
    const QRect box(0, 0, 40, 40);
    // With no border colour, even pixel 1 inside a 6-wide border area shows the fill.
    EXPECT_EQ(render(l, {40, 40}, box).pixel(1, 20), qRgb(255, 255, 0));
    l.borderColor = kBlueRef;
    l.fillOpacity = 0;
    const QImage img = render(l, {40, 40}, box);
    EXPECT_EQ(img.pixel(1, 20), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(img.pixel(20, 20)), 0);
    l.fillOpacity = 0.5;
    // An opacity of 0.5 gives alpha 127.5 of 255, so 128 within 2.
    EXPECT_NEAR(qAlpha(render(l, {40, 40}, box).pixel(20, 20)), 128, 2);
}

TEST(ShapePaint, EveryShapeLiesInItsBoxAndIsNotEmpty) {
    const QRectF box(10, 20, 200, 100);
    // The two values past kShapeCount must still give a path inside the box. It must cover more
    // than a tenth of the 200x100 box (2000 pixels) and no more than the box's 20000.
    for (int s = 0; s < kShapeCount + 2; ++s) { // and two values beyond the list
        const QPainterPath path = shapePath(TIEShape(s), box);
        const QRectF b = path.boundingRect();
        EXPECT_GE(b.left(), box.left() - 1e-6) << "shape " << s;
        EXPECT_GE(b.top(), box.top() - 1e-6) << "shape " << s;
        EXPECT_LE(b.right(), box.right() + 1e-6) << "shape " << s;
        EXPECT_LE(b.bottom(), box.bottom() + 1e-6) << "shape " << s;
        // The 230x140 canvas holds the box, which ends at x 210 and y 120, with room to spare, so
        // a path leaving the box would still be counted.
        QImage img(230, 140, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.fillPath(path, Qt::black);
        p.end();
        const int area = drawn(img, img.rect());
        EXPECT_GT(area, 200 * 100 / 10) << "shape " << s << " covers almost nothing";
        EXPECT_LT(area, 200 * 100 + 1) << "shape " << s;
    }
    // A box of zero width gives an empty path.
    EXPECT_TRUE(shapePath(iesHeart, QRectF(5, 5, 0, 10)).isEmpty());
}

TEST(ShapePaint, ShapesHaveTheirOwnOutlines) {
    struct Case {
        TIEShape shape;
        std::vector<QPointF> inside, outside; // relative to the box
    };
    // The points are fractions of the 100x100 box and are scaled by 100 before contains().
    const std::vector<Case> cases = {
        {iesEllipse, {{0.5, 0.5}, {0.02, 0.5}}, {{0.03, 0.03}, {0.97, 0.97}}},
        {iesTriangle, {{0.5, 0.1}, {0.05, 0.95}}, {{0.05, 0.1}, {0.95, 0.1}}},
        {iesDiamond, {{0.5, 0.5}, {0.5, 0.05}}, {{0.1, 0.1}, {0.9, 0.9}}},
        {iesStar5, {{0.5, 0.5}, {0.5, 0.03}}, {{0.5, 0.97}, {0.05, 0.05}, {0.95, 0.05}}},
        {iesStar6, {{0.5, 0.5}}, {{0.05, 0.05}, {0.95, 0.95}}},
        {iesHeart, {{0.5, 0.5}, {0.25, 0.1}, {0.5, 0.95}}, {{0.5, 0.05}, {0.03, 0.97}, {0.97, 0.97}}},
        {iesArrowRight, {{0.97, 0.5}, {0.05, 0.5}}, {{0.05, 0.1}, {0.97, 0.1}}},
        {iesArrowLeft, {{0.03, 0.5}, {0.95, 0.5}}, {{0.95, 0.1}, {0.03, 0.1}}},
        {iesArrowUp, {{0.5, 0.03}, {0.5, 0.95}}, {{0.1, 0.95}, {0.1, 0.03}}},
        {iesArrowDown, {{0.5, 0.97}, {0.5, 0.05}}, {{0.1, 0.05}, {0.1, 0.97}}},
        {iesArrowLeftRight, {{0.03, 0.5}, {0.97, 0.5}, {0.5, 0.5}}, {{0.5, 0.1}, {0.5, 0.9}}},
        {iesCross, {{0.5, 0.5}, {0.05, 0.5}, {0.5, 0.05}}, {{0.1, 0.1}, {0.9, 0.9}}},
        {iesFrame, {{0.05, 0.5}}, {{0.5, 0.5}}},
        {iesCircularFrame, {{0.05, 0.5}}, {{0.5, 0.5}, {0.02, 0.02}}},
        {iesMoon, {{0.1, 0.5}}, {{0.7, 0.5}}},
        {iesHalfEllipse, {{0.5, 0.9}, {0.5, 0.1}}, {{0.03, 0.1}, {0.97, 0.1}}},
        {iesQuarterEllipse, {{0.1, 0.9}, {0.1, 0.1}}, {{0.97, 0.05}}},
        {iesSpeechBubbleLeftOutShort, {{0.5, 0.4}, {0.08, 0.9}}, {{0.9, 0.97}, {0.5, 0.9}}},
        {iesSpeechBubbleRightOutShort, {{0.5, 0.4}, {0.92, 0.9}}, {{0.1, 0.97}, {0.5, 0.9}}},
        {iesCloud, {{0.5, 0.55}}, {{0.02, 0.02}, {0.98, 0.02}}},
    };
    const QRectF box(0, 0, 100, 100);
    for (const Case& c : cases) {
        QPainterPath p = shapePath(c.shape, box);
        for (const QPointF& q : c.inside) EXPECT_TRUE(p.contains(q * 100)) << "shape " << int(c.shape) << " at " << q.x() << "," << q.y();
        for (const QPointF& q : c.outside) EXPECT_FALSE(p.contains(q * 100)) << "shape " << int(c.shape) << " at " << q.x() << "," << q.y();
    }
}

TEST(ShapePaint, RoundRectCornersFollowTheModifier) {
    const QRectF box(0, 0, 100, 50);
    // A modifier of 1 leaves the corner nearly square, so (1, 1) is inside. At 40, the corner
    // point (3, 3) falls outside the rounding while (50, 1) on the top edge stays inside.
    EXPECT_TRUE(shapePath(iesRoundRect, box, 1).contains(QPointF(1, 1)));
    EXPECT_FALSE(shapePath(iesRoundRect, box, 40).contains(QPointF(3, 3)));
    EXPECT_TRUE(shapePath(iesRoundRect, box, 40).contains(QPointF(50, 1)));
}

// ---- gradients ------------------------------------------------------------------------------

TEST(Gradient, EveryDirectionShowsBothColours) {
    struct Case {
        TIEGDIPlusGradient g;
        std::vector<QPoint> first, second; // where colour 1 and colour 2 are expected
    };
    // Probe points on the edge midpoints, the centre and the four corners of the 100x100 square.
    const QPoint l(0, 50), r(99, 50), t(50, 0), b(50, 99), c(50, 50), tl(0, 0), tr(99, 0), bl(0, 99), br(99, 99);
    const std::vector<Case> cases = {
        {gpgHorizontal, {l}, {r}},         {gpgVertical, {t}, {b}},
        {gpgHorzCenter, {l, r}, {c}},      {gpgVertCenter, {t, b}, {c}},
        {gpgDiagonal, {tl}, {br}},         {gpgDiagonal2, {tr}, {bl}},
        {gpgDiagCenter, {tl, br}, {c}},    {gpgDiagCenter2, {tr, bl}, {c}},
        {gpgLeft, {l}, {tr, br}},          {gpgRight, {r}, {tl, bl}},
        {gpgTop, {t}, {bl, br}},           {gpgBottom, {b}, {tl, tr}},
        {gpgTopLeft, {tl}, {br}},          {gpgTopRight, {tr}, {bl}},
        {gpgBottomLeft, {bl}, {tr}},       {gpgBottomRight, {br}, {tl}},
    };
    // Adding a gradient value without adding a case here fails this check.
    ASSERT_EQ(int(cases.size()), kGradientCount - 1);
    for (const Case& k : cases) {
        ShapeLayer s = shape(iesRectangle, kRedRef, clNone, 0);
        s.fillColor2 = kBlueRef;
        s.fillGradient = k.g;
        const QImage img = render(s, {100, 100}, QRectF(0, 0, 100, 100));
        for (QPoint p : k.first)
            EXPECT_TRUE(near(img.pixel(p), qRgb(255, 0, 0), 16)) << "gradient " << int(k.g) << " colour 1 at " << p.x() << "," << p.y() << ": " << std::hex << img.pixel(p);
        for (QPoint p : k.second)
            EXPECT_TRUE(near(img.pixel(p), qRgb(0, 0, 255), 16)) << "gradient " << int(k.g) << " colour 2 at " << p.x() << "," << p.y() << ": " << std::hex << img.pixel(p);
    }
}

TEST(Gradient, NoSecondColourOrNoDirectionFillsPlain) {
    ShapeLayer s = shape(iesRectangle, kRedRef, clNone, 0);
    s.fillGradient = gpgHorizontal; // but no second colour
    // Pixel 49 is at the right edge, where a horizontal gradient would show the second colour;
    // here it must stay red.
    EXPECT_EQ(render(s, {50, 50}, QRectF(0, 0, 50, 50)).pixel(49, 25), qRgb(255, 0, 0));
    s.fillColor2 = kBlueRef;
    s.fillGradient = gpgNone;
    EXPECT_EQ(render(s, {50, 50}, QRectF(0, 0, 50, 50)).pixel(49, 25), qRgb(255, 0, 0));
}

// ---- lines ----------------------------------------------------------------------------------

LineLayer line(QPointF a, QPointF b) {
    // Fixed width and end-shape size so every line test starts from the same look.
    LineLayer l;
    l.startPoint = a;
    l.endPoint = b;
    l.lineColor = clBlack;
    l.lineFillColor = kRedRef;
    l.lineWidth = 2;
    l.endShapeSize = 20;
    return l;
}

TEST(LinePaint, EndShapesMarkTheirEnd) {
    // Horizontal line through the middle of a 200x60 box; pixels well above the line can only
    // come from an end shape.
    const QRect box(0, 0, 200, 60);
    // Box fractions 0.1, 0.5 and 0.9, 0.5 of the 200x60 box give these pixel ends.
    const QPoint start(20, 30), end(180, 30);
    // The probe spans x-22 to x+11 and y-10 to y-4, i.e. rows 20..26 for the line at y 30, above
    // the 2-pixel line itself.
    auto aboveNear = [](QPoint p) { return QRect(p.x() - 22, p.y() - 10, 34, 7); };
    for (int s = 0; s < kLineEndShapeCount; ++s) {
        LineLayer l = line({0.1, 0.5}, {0.9, 0.5});
        l.endShape = TIELineEndShape(s);
        QImage img = render(l, box.size(), box);
        // The start probe is shifted right by 10, so it spans x 8 to 41 around the start at x 20.
        const int atEnd = drawn(img, aboveNear(end)), atStart = drawn(img, aboveNear(start).translated(10, 0));
        if (s == ieesNone) {
            EXPECT_EQ(atEnd, 0);
        } else {
            EXPECT_GT(atEnd, 0) << "end shape " << s;
        }
        EXPECT_EQ(atStart, 0) << "end shape " << s << " drawn at the start";

        // The end shape is cleared so only the start shape can appear in the second render.
        l.endShape = ieesNone;
        l.startShape = TIELineEndShape(s);
        img = render(l, box.size(), box);
        if (s != ieesNone) {
            EXPECT_GT(drawn(img, aboveNear(start).translated(10, 0)), 0) << "start shape " << s;
        }
        EXPECT_EQ(drawn(img, aboveNear(end)), 0) << "start shape " << s << " drawn at the end";
    }
}

TEST(LinePaint, FilledEndShapesUseTheFillColour) {
    for (TIELineEndShape s : {ieesArrow, ieesCircle, ieesDiamond}) {
        LineLayer l = line({0.1, 0.5}, {0.9, 0.5});
        l.lineColor = kBlueRef;
        l.endShape = s;
        const QImage img = render(l, {200, 60}, QRectF(0, 0, 200, 60));
        // Inside the shape, a little off the line.
        const QPoint inside = s == ieesArrow ? QPoint(168, 27) : QPoint(180, 26);
        // The blue outline colour must not reach this point: the red lineFillColor from line()
        // fills the shape.
        EXPECT_EQ(img.pixel(inside), qRgb(255, 0, 0)) << "end shape " << int(s);
    }
}

TEST(LinePaint, PenStylesLeaveGapsExceptSolid) {
    std::vector<std::vector<int>> runsByStyle;
    for (int st = 0; st < kPenStyleCount; ++st) {
        LineLayer l = line({0, 0.5}, {1, 0.5});
        l.lineWidth = 3;
        l.lineStyle = TIEGPPenStyle(st);
        const QImage img = render(l, {300, 20}, QRectF(0, 0, 300, 20));
        // Run-length encoding of row 10 from x 5 to 294, skipping the ends where caps could
        // differ.
        std::vector<int> runs; // lengths of drawn and empty stretches along the line
        // The first run's state is taken from the first sampled pixel, so runs alternate starting
        // from it.
        bool on = qAlpha(img.pixel(5, 10)) > 0;
        int len = 0;
        for (int x = 5; x < 295; ++x) {
            const bool d = qAlpha(img.pixel(x, 10)) > 0;
            if (d == on) { ++len; continue; }
            runs.push_back(len);
            on = d;
            len = 1;
        }
        // The last run is only stored after the loop, since no change of state ends it.
        runs.push_back(len);
        if (st == iegpSolid) EXPECT_EQ(runs.size(), 1u) << "solid line has gaps";
        else EXPECT_GE(runs.size(), 6u) << "style " << st << " has no gaps";
        // Runs 1 to 4 of each dashed style are compared after the loop; run 0 is skipped because
        // the pattern may start part-way through a dash.
        runsByStyle.push_back(runs);
    }
    // The dashed styles are told apart by their pattern.
    for (int a = 1; a < kPenStyleCount; ++a)
        for (int b = a + 1; b < kPenStyleCount; ++b)
            EXPECT_NE(std::vector<int>(runsByStyle[a].begin() + 1, runsByStyle[a].begin() + 5),
                      std::vector<int>(runsByStyle[b].begin() + 1, runsByStyle[b].begin() + 5))
                << "styles " << a << " and " << b;
}

TEST(LinePaint, CurveBendsTheLineAndWidthThickensIt) {
    LineLayer l = line({0, 0.5}, {1, 0.5});
    const QRect box(0, 0, 200, 100);
    // The straight line at y 50 crosses the probe at x 95..104, y 48..51.
    EXPECT_GT(drawn(render(l, box.size(), box), QRect(95, 48, 10, 4)), 0);
    l.curve = 4; // control point a quarter of the line length off the chord: bends 25 pixels
    const QImage bent = render(l, box.size(), box);
    // With the bend, the middle rows 40..59 are empty and the stroke lies in rows 20..29.
    EXPECT_EQ(drawn(bent, QRect(95, 40, 10, 20)), 0);
    EXPECT_GT(drawn(bent, QRect(95, 20, 10, 10)), 0);
    l.curve = -4;
    // A negative curve bends the other way, below the chord.
    EXPECT_GT(drawn(render(l, box.size(), box), QRect(95, 70, 10, 10)), 0);
    l.curve = 0;
    l.lineWidth = 10;
    const QRect col(100, 0, 1, 100);
    // The column at x 100 crosses the horizontal line once, so exactly its width of 10 pixels is
    // drawn.
    EXPECT_EQ(drawn(render(l, box.size(), box), col), 10);
}

TEST(LinePaint, LabelAboveOrBelowTheLine) {
    LineLayer l = line({0, 0.5}, {1, 0.5});
    l.labelText = "Label";
    l.labelFont.height = -16;
    const QRect box(0, 0, 200, 100);
    // The bands leave rows 45..54 out, so the line at y 50 is never counted and only label pixels
    // are.
    const QRect above(0, 0, 200, 45), below(0, 55, 200, 45);
    l.labelPosition = ielpHide;
    EXPECT_EQ(drawn(render(l, box.size(), box), above) + drawn(render(l, box.size(), box), below), 0);
    for (TIELineLabelPos pos : {ielpAbove, ielpAutoAbove}) {
        l.labelPosition = pos;
        const QImage img = render(l, box.size(), box);
        EXPECT_GT(drawn(img, above), 0) << int(pos);
        EXPECT_EQ(drawn(img, below), 0) << int(pos);
    }
    for (TIELineLabelPos pos : {ielpBelow, ielpAutoBelow}) {
        l.labelPosition = pos;
        const QImage img = render(l, box.size(), box);
        EXPECT_EQ(drawn(img, above), 0) << int(pos);
        EXPECT_GT(drawn(img, below), 0) << int(pos);
    }
}

// ---- polylines ------------------------------------------------------------------------------

TEST(PolylinePaint, ClosedIsFilledOpenIsNot) {
    PolylineLayer l;
    // Points are on a 0..1000 scale across the box, so the triangle's corners are (0, 100), (50,
    // 0) and (100, 100).
    l.points = {{0, 1000}, {500, 0}, {1000, 1000}};
    l.fillColor = kGreenRef;
    l.borderColor = kBlueRef;
    l.borderWidth = 2;
    const QRect box(0, 0, 100, 100);
    l.closed = true;
    QImage img = render(l, box.size(), box);
    // (50, 70) lies inside the triangle, below its apex.
    EXPECT_EQ(img.pixel(50, 70), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(50, 98), qRgb(0, 0, 255)); // closing edge along the bottom
    l.closed = false;
    img = render(l, box.size(), box);
    // Open, there is no fill and no closing edge along the bottom.
    EXPECT_EQ(qAlpha(img.pixel(50, 70)), 0);
    EXPECT_EQ(qAlpha(img.pixel(50, 98)), 0);
    // The left edge passes through (25, 50), inside this probe.
    EXPECT_GT(drawn(img, QRect(20, 40, 10, 30)), 0); // the left edge is drawn
}

TEST(PolylinePaint, PenStyleAndPathLook) {
    PolylineLayer l;
    l.points = {{0, 500}, {1000, 500}};
    l.borderColor = clWhite;
    l.borderWidth = 1;
    l.lineStyle = iegpWideDash;
    const QImage img = render(l, {200, 10}, QRectF(0, 0, 200, 10));
    const int on = drawn(img, QRect(0, 0, 200, 10));
    // A solid 1-pixel line across 200 pixels would draw about 200; a count between 60 and 190
    // means drawn dashes with gaps.
    EXPECT_GT(on, 60);
    EXPECT_LT(on, 190);
}

// ---- text -----------------------------------------------------------------------------------

TextLayer text(const QString& s, TIEAlignment a = iejLeft) {
    TextLayer t;
    t.text = s;
    t.font.color = kRedRef;
    // A red font with height -20, left-aligned unless the caller asks otherwise.
    t.font.height = -20;
    t.alignment = a;
    return t;
}

TEST(TextPaint, DrawsInTheFontColourAndAlignmentMovesIt) {
    const QRect box(0, 0, 300, 60);
    std::map<TIEAlignment, QRect> where;
    for (TIEAlignment a : {iejLeft, iejCenter, iejRight}) {
        const QImage img = render(text("Hello", a), box.size(), box);
        where[a] = boundsOf(img, isReddish);
        ASSERT_FALSE(where[a].isEmpty()) << int(a);
        // With text antialiasing off, every drawn pixel is pure font colour, so no drawn pixel may
        // be anything but reddish.
        EXPECT_EQ(countIn(img, box, [](QRgb c) { return qAlpha(c) > 0 && !isReddish(c); }), 0)
            << "pixels of another colour";
    }
    EXPECT_LT(where[iejLeft].left(), 5);
    EXPECT_GT(where[iejRight].right(), 294);
    EXPECT_NEAR(where[iejCenter].center().x(), 150, 4);
    // Alignment only moves the text; its ink width is the same at left and right.
    EXPECT_EQ(where[iejLeft].width(), where[iejRight].width());
}

TEST(TextPaint, VerticalLayoutAndMargins) {
    const QRect box(0, 0, 200, 120);
    TextLayer t = text("Hi");
    t.layout = ielTop;
    EXPECT_LT(boundsOf(render(t, box.size(), box), isReddish).top(), 20);
    t.layout = ielBottom;
    EXPECT_GT(boundsOf(render(t, box.size(), box), isReddish).bottom(), 100);
    t.layout = ielCenter;
    // The ink's vertical centre is within 8 pixels of the box's middle at y 60.
    EXPECT_NEAR(boundsOf(render(t, box.size(), box), isReddish).center().y(), 60, 8);
    t.layout = ielTop;
    t.horzMargin = 30;
    t.vertMargin = 25;
    const QRect m = boundsOf(render(t, box.size(), box), isReddish);
    // The margins push the ink at least 30 pixels from the left and 25 from the top.
    EXPECT_GE(m.left(), 30);
    EXPECT_GE(m.top(), 25);
}

TEST(TextPaint, WordWrapBreaksLines) {
    const QRect box(0, 0, 120, 200);
    TextLayer t = text("one two three four five six");
    t.wordWrap = true;
    const QRect wrapped = boundsOf(render(t, box.size(), box), isReddish);
    t.wordWrap = false;
    const QRect single = boundsOf(render(t, box.size(), box), isReddish);
    // Wrapping in a 120-wide box needs at least three lines, so the ink is more than twice as tall
    // as the unwrapped line.
    EXPECT_GT(wrapped.height(), 2 * single.height());
    EXPECT_LE(wrapped.right(), 120);
}

TEST(TextPaint, OutlineAndGradientOfTheGlyphs) {
    const QRect box(0, 0, 300, 60);
    TextLayer t = text("MMMMMMMM");
    t.font.height = -40;
    t.textStyling.borderWidth = 3;
    t.textStyling.borderColor = kBlueRef;
    // A fill value of 0 leaves no red glyph fill and 255 shows it, so these values act as opacity.
    t.textStyling.fillTransparency1 = 0;
    t.textStyling.fillTransparency2 = 0;
    QImage img = render(t, box.size(), box);
    EXPECT_GT(countIn(img, box, isBluish), 100);
    EXPECT_EQ(countIn(img, box, isReddish), 0);

    t.textStyling.fillTransparency1 = 255;
    t.textStyling.fillTransparency2 = 255;
    img = render(t, box.size(), box);
    EXPECT_GT(countIn(img, box, isBluish), 100);
    EXPECT_GT(countIn(img, box, isReddish), 100);

    // Glyph fill from the font colour to the second colour.
    t.textStyling.borderWidth = 0;
    t.textStyling.fillColor2 = kGreenRef;
    t.textStyling.fillGradient = gpgHorizontal;
    img = render(t, box.size(), box);
    // Only fully opaque pixels mark the ink bounds, so faint edges do not widen them.
    const QRect ink = boundsOf(img, [](QRgb c) { return qAlpha(c) == 255; });
    auto isGreenish = [](QRgb c) { return qAlpha(c) > 128 && qGreen(c) > 180 && qRed(c) < 80; };
    // The left and right eighths of the ink must each show only one end of the gradient.
    const QRect leftPart(ink.left(), 0, ink.width() / 8, 60), rightPart(ink.right() - ink.width() / 8, 0, ink.width() / 8, 60);
    EXPECT_GT(countIn(img, leftPart, isReddish), 10);
    EXPECT_EQ(countIn(img, leftPart, isGreenish), 0);
    EXPECT_GT(countIn(img, rightPart, isGreenish), 10);
    EXPECT_EQ(countIn(img, rightPart, isReddish), 0);
}

TEST(TextPaint, FillAndBorderShapeBehindTheText) {
    // Empty text, so only the ellipse behind it is drawn: yellow in the middle, blue at the left
    // edge, transparent in the corner outside the ellipse.
    TextLayer t = text("");
    t.fillColor = kYellowRef;
    t.borderColor = kBlueRef;
    t.borderWidth = 2;
    t.borderShape = iesEllipse;
    const QImage img = render(t, {100, 60}, QRectF(0, 0, 100, 60));
    EXPECT_EQ(img.pixel(50, 30), qRgb(255, 255, 0));
    EXPECT_EQ(img.pixel(1, 30), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);
}

TEST(TextPaint, RichTextIsRenderedWhenFormattingIsOn) {
    TextLayer t = text("plain");
    t.richText = "<p><span style=\"color:#00ff00; font-size:30px\">Green</span></p>";
    const QRect box(0, 0, 200, 60);
    auto isGreenish = [](QRgb c) { return qAlpha(c) > 128 && qGreen(c) > 180 && qRed(c) < 80 && qBlue(c) < 80; };
    QImage img = render(t, box.size(), box);
    // Without enableFormatting the rich text is ignored and the plain text draws in red.
    EXPECT_EQ(countIn(img, box, isGreenish), 0);
    EXPECT_GT(countIn(img, box, isReddish), 0);
    t.enableFormatting = true;
    img = render(t, box.size(), box);
    EXPECT_GT(countIn(img, box, isGreenish), 20);
    // Once formatting is on, the plain text is no longer drawn at all.
    EXPECT_EQ(countIn(img, box, isReddish), 0);
}

TEST(TextPaint, OverflowShrinkFitsAndTruncateClips) {
    // The canvas is larger than the 60x20 box so any overflow would show up as drawn pixels
    // outside the box.
    const QRect box(0, 0, 60, 20);
    TextLayer t = text("Wide text that does not fit\nsecond line\nthird line");
    t.font.height = -18;
    t.textOverflow = ieoShrink;
    const QImage shrunk = render(t, {120, 80}, box);
    EXPECT_EQ(drawn(shrunk, QRect(0, 0, 120, 80)) - drawn(shrunk, box), 0);
    // Red in rows 12..19 shows that the shrunk text still reaches the lower part of the box.
    EXPECT_GT(countIn(shrunk, QRect(0, 12, 60, 8), isReddish), 0); // the lines are still there, smaller
    t.textOverflow = ieoTruncate;
    const QImage clipped = render(t, {120, 80}, box);
    EXPECT_EQ(drawn(clipped, QRect(0, 0, 120, 80)) - drawn(clipped, box), 0);
}

// ---- angles ---------------------------------------------------------------------------------

TEST(AnglePaint, MeasuredAngleFollowsTheMode) {
    struct Case { QPoint second; TIEAngleMode mode; double degrees; };
    // Vertex (50, 50), first ray towards east; screen y grows downwards.
    const Case cases[] = {
        {{50, 0}, ieaNormal, 90},      {{50, 0}, ieaInverted, 270},  {{50, 0}, ieaSmallOnly, 90},
        {{50, 0}, ieaLargeOnly, 270},  {{50, 100}, ieaNormal, 270},  {{50, 100}, ieaSmallOnly, 90},
        {{0, 0}, ieaNormal, 135},      {{0, 50}, ieaLargeOnly, 180}, {{100, 50}, ieaNormal, 0},
    };
    // The vertex is (50, 50) and the first ray points east. A second point straight up gives 90 in
    // normal mode and 270 inverted. Straight down gives 270, which the small-only mode turns into
    // 90. Straight west is 180 in every mode, and due east is 0.
    for (const Case& c : cases) {
        AngleLayer a;
        a.anglePoints = {QPoint(100, 50), QPoint(50, 50), c.second};
        a.angleMode = c.mode;
        // The cases lie on exact angles, so a tolerance of 1e-9 demands the exact value.
        EXPECT_NEAR(measuredAngle(a), c.degrees, 1e-9) << c.second.x() << "," << c.second.y() << " mode " << int(c.mode);
    }
}

TEST(AnglePaint, DrawsBothRaysAndTheLabel) {
    AngleLayer a;
    a.width = 120;
    a.height = 120;
    // A right angle at (10, 100): one ray runs to the right along y 100 and the other runs up to
    // (10, 0).
    a.anglePoints = {QPoint(110, 100), QPoint(10, 100), QPoint(10, 0)};
    a.borderColor = kBlueRef;
    a.borderWidth = 2;
    a.font.color = kRedRef;
    const QImage img = render(a, {120, 120}, QRectF(0, 0, 120, 120));
    EXPECT_GT(countIn(img, QRect(80, 98, 20, 4), isBluish), 0);  // first ray
    EXPECT_GT(countIn(img, QRect(8, 10, 4, 20), isBluish), 0);   // second ray
    EXPECT_GT(countIn(img, QRect(15, 30, 80, 65), isReddish), 0); // "90.0°" inside the angle
    // Drawn at twice the size, the rays scale along.
    const QImage big = render(a, {240, 240}, QRectF(0, 0, 240, 240));
    // At twice the size, the first ray lies at y about 200 and x 160..199, twice its place in the
    // first render.
    EXPECT_GT(countIn(big, QRect(160, 196, 40, 8), isBluish), 0);
}

} // namespace
