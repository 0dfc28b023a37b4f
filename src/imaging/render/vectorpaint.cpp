// How vector layers draw themselves. Every kind draws inside `target`, the layer box in painter
// coordinates, so the same code serves display, thumbnails and rasterizing at any size.
#include "imaging/render/vectorpaint.h"

#include "imaging/render/shapes.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>

namespace kv::imaging {

namespace {
constexpr double kPi = 3.14159265358979323846;

QPen makePen(ColorRef c, double width, TIEGPPenStyle style = iegpSolid, Qt::PenJoinStyle join = Qt::RoundJoin) {
    // No colour, or a width of zero or less, gives no pen, so strokes and outlines drawn with it
    // show nothing.
    if (isNoColor(c) || width <= 0) return Qt::NoPen;
    QPen pen(toQColor(c), width, toQtPenStyle(style));
    // Only the narrow and wide dash styles get their own pattern from dashPattern; the other
    // styles keep the pattern of the Qt style from toQtPenStyle.
    if (style == iegpNarrowDash || style == iegpWideDash) pen.setDashPattern(dashPattern(style));
    // Flat caps keep the gaps of dashed and dotted styles open.
    pen.setCapStyle(style == iegpSolid ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(join);
    pen.setMiterLimit(0.75); // right angles stay sharp, sharper corners are clipped
    return pen;
}

QColor colorWithAlpha(ColorRef c, double alpha) {
    // The given alpha replaces any alpha the colour carries and is clamped to 0..1.
    QColor q = toQColor(c);
    q.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return q;
}

// Fill of shapes, polylines and text boxes: fill colour at fill opacity, optionally a gradient.
QBrush layerFill(const Layer& l, const QRectF& r) {
    // Nothing is filled without a colour or with an opacity of zero or less. A gradient needs both
    // a direction and a second colour, and both colours share the fill opacity.
    if (isNoColor(l.fillColor) || l.fillOpacity <= 0) return Qt::NoBrush;
    const QColor c1 = colorWithAlpha(l.fillColor, l.fillOpacity);
    if (l.fillGradient == gpgNone || isNoColor(l.fillColor2)) return c1;
    return gradientBrush(l.fillGradient, r, c1, colorWithAlpha(l.fillColor2, l.fillOpacity));
}

Qt::Alignment horizontalAlignment(TIEAlignment a) {
    switch (a) {
    case iejRight: return Qt::AlignRight;
    case iejCenter: return Qt::AlignHCenter;
    case iejJustify: return Qt::AlignJustify;
    // Any other value, unknown ones included, aligns left.
    default: return Qt::AlignLeft;
    }
}

Qt::PenJoinStyle toQtJoin(TIECanvasPenLineJoin j) {
    switch (j) {
    case ieljMiter: return Qt::SvgMiterJoin; // bevelled beyond the limit
    case ieljBevel: return Qt::BevelJoin;
    case ieljMiterClipped: return Qt::MiterJoin; // clipped at the limit
    // Unknown joins are round.
    default: return Qt::RoundJoin;
    }
}

// Fill and border of a shape outline; the border stays inside `box`.
void drawShape(QPainter& p, const Layer& l, TIEShape shape, int modifier, const QRectF& box) {
    // The border is capped at half the shorter side, and the outline is moved in by half the
    // border, so the stroke, centred on the outline, ends at the box edge. A 100 by 40 box with
    // border 30 gets bw 20 and an 80 by 20 outline. If that leaves no area, as border 40 on the
    // same box does, the full box is used.
    const bool border = !isNoColor(l.borderColor) && l.borderWidth > 0;
    const double bw = border ? std::min<double>(l.borderWidth, std::min(box.width(), box.height()) / 2) : 0;
    const QRectF r = box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    const QPainterPath path = shapePath(shape, r.isEmpty() ? box : r, modifier);
    // The fill, and its gradient, span the inset rectangle.
    p.fillPath(path, layerFill(l, r));
    if (border) p.strokePath(path, makePen(l.borderColor, bw, iegpSolid, Qt::MiterJoin));
}

// ---- lines --------------------------------------------------------------------------------

// Length of the line consumed by an end shape, so the pen does not poke out under it.
double endShapeInset(TIELineEndShape s, double size) {
    switch (s) {
    // Arrows take 0.9 of the size, and circles and diamonds take half. Bars, dots, open arrows and
    // reverse arrows take nothing, so the line runs all the way to the tip under them.
    case ieesArrow: return size * 0.9;
    case ieesCircle:
    case ieesDiamond: return size / 2;
    default: return 0;
    }
}

// Draws an end shape at `tip`; `dir` is the unit vector pointing away from the line.
void drawEndShape(QPainter& p, const LineLayer& l, TIELineEndShape s, QPointF tip, QPointF dir) {
    if (s == ieesNone) return;
    // The size is at least 1, and n is dir turned by 90 degrees, used for widths across the line.
    // Filled shapes get a 1-wide outline; the open arrow and the bar use the line width.
    const double size = std::max(1, l.endShapeSize);
    const QPointF n(-dir.y(), dir.x());
    const QBrush fill = isNoColor(l.lineFillColor) ? QBrush(Qt::NoBrush) : QBrush(toQColor(l.lineFillColor));
    const QPen outline = makePen(l.lineColor, 1, iegpSolid, Qt::MiterJoin);
    const QPen stroke = makePen(l.lineColor, std::max(1, l.lineWidth), iegpSolid, Qt::MiterJoin);
    p.save();
    switch (s) {
    case ieesArrow:
    case ieesReverseArrow: {
        // The filled arrow has its point at `tip` and its base `size` back along the line, 0.8 ×
        // size wide: size 20 gives a 16-wide base 20 back. The reverse arrow swaps them, with its
        // point at the base and its wide end at the tip.
        const QPointF base = tip - dir * size;
        QPolygonF tri;
        if (s == ieesArrow) tri << tip << base + n * size * 0.4 << base - n * size * 0.4;
        else tri << base << tip + n * size * 0.4 << tip - n * size * 0.4;
        p.setPen(outline);
        p.setBrush(fill);
        p.drawPolygon(tri);
        break;
    }
    case ieesArrow2: {
        const QPointF base = tip - dir * size;
        QPolygonF v;
        v << base + n * size * 0.4 << tip << base - n * size * 0.4;
        p.setPen(stroke);
        p.drawPolyline(v);
        break;
    }
    case ieesCircle:
        p.setPen(outline);
        p.setBrush(fill);
        p.drawEllipse(tip, size / 2, size / 2);
        break;
    case ieesDot:
        // The dot has no outline, so without a fill colour nothing shows.
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(tip, size / 4, size / 4);
        break;
    case ieesDiamond: {
        QPolygonF d;
        d << tip + dir * size / 2 << tip + n * size / 2 << tip - dir * size / 2 << tip - n * size / 2;
        p.setPen(outline);
        p.setBrush(fill);
        p.drawPolygon(d);
        break;
    }
    case ieesBar:
        p.setPen(stroke);
        p.drawLine(tip + n * size / 2, tip - n * size / 2);
        break;
    case ieesNone: break;
    }
    p.restore();
}

// Points along the line (a quadratic curve when `curve` is set), trimmed by the given lengths.
QPolygonF linePoints(QPointF a, QPointF b, double curve, double trimStart, double trimEnd) {
    QPolygonF pts;
    const QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    // The line stays straight when curve is 0 or the two points coincide.
    if (curve == 0 || len == 0) {
        pts << a << b;
    } else {
        // A larger curve value bends less: the control point sits len / curve off the chord.
        const double off = std::clamp(len / curve, -10 * len, 10 * len);
        const QPointF ctrl = (a + b) / 2 + QPointF(d.y(), -d.x()) / len * off;
        // The curve is sampled at 65 evenly spaced t values, both ends included.
        for (int i = 0; i <= 64; ++i) {
            const double t = i / 64.0;
            pts << a * (1 - t) * (1 - t) + ctrl * 2 * t * (1 - t) + b * t * t;
        }
    }
    // Drops whole segments from the front while the amount covers them, then moves the new first
    // point into the next segment. Trimming (0,0), (10,0), (20,0) by 15 drops the first point and
    // moves (10,0) to (15,0). Trimming past the end leaves two equal points, which the caller
    // tests for.
    auto trim = [](QPolygonF& poly, double amount) { // from the front
        while (amount > 0 && poly.size() >= 2) {
            const QPointF s = poly[1] - poly[0];
            const double l = std::hypot(s.x(), s.y());
            if (l > amount) {
                poly[0] += s * (amount / l);
                return;
            }
            amount -= l;
            if (poly.size() == 2) { poly[0] = poly[1]; return; }
            poly.removeFirst();
        }
    };
    trim(pts, trimStart);
    // Reversing lets the same front trim shorten the end; reversing back restores the order.
    std::reverse(pts.begin(), pts.end());
    trim(pts, trimEnd);
    std::reverse(pts.begin(), pts.end());
    return pts;
}

QPointF unit(QPointF v) {
    const double l = std::hypot(v.x(), v.y());
    // A zero vector gives (1, 0), so an end shape on a zero-length line still gets a direction.
    return l > 0 ? v / l : QPointF(1, 0);
}

// Text in a box centred on `centre`, optionally turned by `angle` degrees, with the label shape.
void drawLabel(QPainter& p, const LineLayer& l, QPointF centre, double angle) {
    const QFont font = toQFont(l.labelFont);
    const QFontMetricsF fm(font);
    const int flags = int(horizontalAlignment(l.labelAlignment)) | Qt::AlignVCenter;
    // The text is measured in a huge rectangle so it never wraps, and justify is left out of the
    // measuring flags. The box then adds each margin on both sides.
    const QRectF tr = fm.boundingRect(QRectF(0, 0, 1e6, 1e6), flags & ~Qt::AlignJustify, l.labelText);
    const QSizeF sz(tr.width() + 2 * l.labelHorzMargin, tr.height() + 2 * l.labelVertMargin);
    p.save();
    p.translate(centre);
    p.rotate(angle);
    const QRectF box(-sz.width() / 2, -sz.height() / 2, sz.width(), sz.height());
    // The label shape is drawn only when there is a fill colour, and drawShape gives it the line
    // layer's own fill and border.
    if (!isNoColor(l.fillColor)) drawShape(p, l, l.labelShape, 0, box);
    p.setFont(font);
    p.setPen(toQColor(l.labelFont.color));
    p.drawText(box.adjusted(l.labelHorzMargin, l.labelVertMargin, -l.labelHorzMargin, -l.labelVertMargin),
               flags, l.labelText);
    p.restore();
}

// ---- text ---------------------------------------------------------------------------------

struct TextOutline {
    // Outlines of all kept lines, in layout coordinates with the first line's top at y 0.
    QPainterPath glyphs;
    // Sum of the kept lines' heights, plus one line spacing for each empty paragraph that got no
    // line.
    double height = 0;
};

// Lays out plain text (paragraphs split at line breaks) in `width` and returns the glyph
// outlines with underline and strike-out bars. With `maxHeight` > 0 lines that would end below
// it are left out.
TextOutline layoutText(const QString& text, const QFont& font, double width, bool wrap, TIEAlignment align,
                       double maxHeight) {
    TextOutline out;
    const QFontMetricsF fm(font);
    QString t = text;
    // Carriage returns are dropped, so CR LF and LF both split paragraphs exactly once.
    t.remove(QLatin1Char('\r'));
    const QStringList paras = t.split(QLatin1Char('\n'));
    for (const QString& para : paras) {
        QTextLayout layout(para, font);
        QTextOption opt(horizontalAlignment(align));
        opt.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(opt);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        int kept = 0;
        bool full = false;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // Each line gets a width of at least 1, so a zero-width area still lays text out.
            line.setLineWidth(std::max(1.0, width));
            // The limit allows half a pixel over. Once a line does not fit, `full` stops this
            // paragraph and every later one, so no later text appears below a gap.
            if (maxHeight > 0 && out.height + line.height() > maxHeight + 0.5) {
                full = true;
                break;
            }
            // out.height carries across paragraphs, so each paragraph starts below the previous
            // one.
            line.setPosition(QPointF(0, out.height));
            out.height += line.height();
            ++kept;
        }
        layout.endLayout();
        for (int i = 0; i < kept; ++i) {
            const QTextLine line = layout.lineAt(i);
            // Empty paragraphs add no glyphs and no bars.
            if (para.isEmpty()) break;
            for (const QGlyphRun& run : line.glyphRuns()) {
                const QRawFont raw = run.rawFont();
                const auto idx = run.glyphIndexes();
                const auto pos = run.positions();
                for (qsizetype g = 0; g < idx.size(); ++g) {
                    QPainterPath gp = raw.pathForGlyph(idx[g]);
                    gp.translate(pos[g]);
                    out.glyphs.addPath(gp);
                }
            }
            const QRectF nr = line.naturalTextRect();
            const double base = line.y() + line.ascent();
            // The underline sits underlinePos below the baseline and the strike-out sits
            // strikeOutPos above it. Both are as wide as the line's text and lineWidth thick.
            if (font.underline())
                out.glyphs.addRect(QRectF(nr.x(), base + fm.underlinePos(), nr.width(), fm.lineWidth()));
            if (font.strikeOut())
                out.glyphs.addRect(QRectF(nr.x(), base - fm.strikeOutPos(), nr.width(), fm.lineWidth()));
        }
        // An empty paragraph that got no line still takes a line spacing, unless the height limit
        // ended the layout.
        if (kept == 0 && para.isEmpty() && !full) out.height += fm.lineSpacing();
        if (full) break;
    }
    return out;
}

// When the text is taller than the area, the bottom and centre offsets are negative, so the text
// rises above the top of the area.
double layoutOffset(TIELayout layout, double areaHeight, double textHeight) {
    switch (layout) {
    case ielBottom: return areaHeight - textHeight;
    case ielCenter: return (areaHeight - textHeight) / 2;
    default: return 0;
    }
}
} // namespace

// A positive pixelSize overrides the record's size; either one is clamped to 1..10000.
QFont toQFont(const LayerFont& f, int pixelSize) {
    QFont font(f.name);
    // Bounded: a damaged record must not ask the font engine for absurd glyphs.
    font.setPixelSize(std::clamp(pixelSize > 0 ? pixelSize : f.pixelSize(), 1, 10000));
    font.setBold(f.style & LayerFont::Bold);
    font.setItalic(f.style & LayerFont::Italic);
    font.setUnderline(f.style & LayerFont::Underline);
    font.setStrikeOut(f.style & LayerFont::StrikeOut);
    return font;
}

void ShapeLayer::paint(QPainter& p, const QRectF& target) const {
    p.save();
    drawShape(p, *this, shape, shapeModifier, target);
    p.restore();
}

void LineLayer::paint(QPainter& p, const QRectF& target) const {
    // Start and end points are fractions of the layer box: (0.5, 1) in a 200 by 100 target at (10,
    // 10) lands at (110, 110).
    const QPointF a(target.x() + startPoint.x() * target.width(), target.y() + startPoint.y() * target.height());
    const QPointF b(target.x() + endPoint.x() * target.width(), target.y() + endPoint.y() * target.height());
    const double size = std::max(1, endShapeSize);
    const QPolygonF full = linePoints(a, b, curve, 0, 0);
    // The stroke is trimmed by the end shapes' insets. The untrimmed `full` gives the end
    // directions and label positions, so the trim does not change them.
    const QPolygonF pts = linePoints(a, b, curve, endShapeInset(startShape, size), endShapeInset(endShape, size));
    p.save();
    p.setPen(makePen(lineColor, lineWidth, lineStyle));
    p.setBrush(Qt::NoBrush);
    // Nothing is stroked when trimming used up the whole line.
    if (pts.size() >= 2 && pts.first() != pts.last()) p.drawPolyline(pts);
    // End shapes follow the direction the line leaves its end points.
    drawEndShape(p, *this, startShape, a, unit(full[0] - full[1]));
    drawEndShape(p, *this, endShape, b, unit(full[full.size() - 1] - full[full.size() - 2]));
    if (!labelText.isEmpty() && labelPosition != ielpHide) {
        const QFontMetricsF fm(toQFont(labelFont));
        const QPointF mid = full[full.size() / 2];
        const QPointF dir = unit(b - a);
        QPointF up(dir.y(), -dir.x()); // normal pointing up the screen
        // up is flipped when needed so that it never points down the screen.
        if (up.y() > 0) up = -up;
        // The gap is half the font height, plus half the line width, plus 2 pixels, plus the
        // vertical margin.
        const double gap = fm.height() / 2 + lineWidth / 2.0 + 2 + labelVertMargin;
        double angle = 0;
        QPointF centre;
        switch (labelPosition) {
        case ielpAtStart:
        case ielpAtEnd: {
            const bool start = labelPosition == ielpAtStart;
            const QPointF out = start ? unit(full[0] - full[1]) : unit(full.last() - full[full.size() - 2]);
            const double w = fm.horizontalAdvance(labelText) / 2 + labelHorzMargin;
            // Half the label's size, projected on the outgoing direction. A 60-wide label with no
            // margins, leaving to the right, extends 30, so its centre sits 30 + inset + 2 past
            // the end point.
            const double extent = std::abs(out.x()) * w + std::abs(out.y()) * (fm.height() / 2 + labelVertMargin);
            centre = (start ? a : b) + out * (extent + (start ? endShapeInset(startShape, size) : endShapeInset(endShape, size)) + 2);
            break;
        }
        case ielpAbove: centre = mid + QPointF(0, -gap); break;
        case ielpBelow: centre = mid + QPointF(0, gap); break;
        case ielpAutoAbove:
        case ielpAutoBelow: {
            angle = std::atan2(dir.y(), dir.x()) * 180 / kPi;
            // The angle is folded into (-90, 90]: a line drawn right to left gives 180, which
            // becomes 0.
            if (angle > 90) angle -= 180; // keep the text upright
            if (angle <= -90) angle += 180;
            // AutoAbove moves the label by gap along up; AutoBelow moves it the other way.
            centre = mid + up * (labelPosition == ielpAutoAbove ? gap : -gap);
            break;
        }
        case ielpHide: break;
        }
        drawLabel(p, *this, centre, angle);
    }
    p.restore();
}

void PolylineLayer::paint(QPainter& p, const QRectF& target) const {
    // A polyline without points draws nothing.
    if (points.empty()) return;
    // The border stays inside the box, as for shapes.
    const bool border = !isNoColor(borderColor) && borderWidth > 0;
    const double bw = border ? std::min<double>(borderWidth, std::min(target.width(), target.height()) / 2) : 0;
    QRectF r = target.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    // A border capped at half the shorter side can still leave negative sizes after rounding, so
    // they are clamped to 0.
    if (r.width() < 0) r.setWidth(0);
    if (r.height() < 0) r.setHeight(0);
    QPolygonF poly;
    // Points are scaled by kPointRange across the inset box: a point at half of kPointRange lands
    // in the middle.
    for (const auto& q : points)
        poly << QPointF(r.x() + q.x() / kPointRange * r.width(), r.y() + q.y() / kPointRange * r.height());
    QPainterPath path;
    path.addPolygon(poly);
    if (closed) path.closeSubpath();
    p.save();
    // Only closed polylines are filled, and the border uses the layer's line style.
    if (closed) p.fillPath(path, layerFill(*this, r));
    if (border) p.strokePath(path, makePen(borderColor, bw, lineStyle));
    p.restore();
}

void TextLayer::paint(QPainter& p, const QRectF& target) const {
    p.save();
    const bool border = !isNoColor(borderColor) && borderWidth > 0;
    // The background shape is drawn only when there is a border or a visible fill.
    if (border || (!isNoColor(fillColor) && fillOpacity > 0)) drawShape(p, *this, borderShape, 0, target);
    const double bw = border ? borderWidth : 0;
    // The text area is inset by the border width and the margins on each side, then moved by the
    // text offsets.
    const QRectF area = target.adjusted(bw + horzMargin, bw + vertMargin, -bw - horzMargin, -bw - vertMargin)
                            .translated(textOffsetX, textOffsetY);
    // Truncate and hide clip to the whole layer box, not just to the text area.
    if (textOverflow == ieoTruncate || textOverflow == ieoHide) p.setClipRect(target, Qt::IntersectClip);

    // Rich text is set as HTML; content that starts with "{\rtf" is drawn as plain text instead.
    if (enableFormatting && !richText.isEmpty() && !richText.startsWith(QLatin1String("{\\rtf"))) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(toQFont(font));
        doc.setHtml(richText);
        // A width of -1 turns wrapping off.
        doc.setTextWidth(wordWrap ? std::max(1.0, area.width()) : -1);
        if (textOverflow == ieoShrink) {
            // Scale the whole document down until it fits the height.
            const double h = doc.size().height();
            if (h > area.height() && area.height() > 0) {
                // For an area 100 high and a document 200 high, s is 0.5 and the wrap width is
                // doubled, so after scaling the lines still fill the area's width.
                const double s = area.height() / h;
                doc.setTextWidth(wordWrap ? std::max(1.0, area.width() / s) : -1);
                // The scale is applied about the area's top-left, so the text still starts there.
                p.translate(area.topLeft());
                p.scale(s, s);
                p.translate(-area.topLeft());
            }
        }
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette.setColor(QPalette::Text, toQColor(font.color));
        // The offset is clamped at 0, so rich text never starts above the area.
        p.translate(area.x(), area.y() + std::max(0.0, layoutOffset(layout, area.height(), doc.size().height())));
        doc.documentLayout()->draw(&p, ctx);
        // This restore matches the save at the top before the early return.
        p.restore();
        return;
    }

    int px = font.pixelSize();
    // Only hide cuts lines at the area height; the other overflow modes lay everything out.
    TextOutline t = layoutText(text, toQFont(font, px), area.width(), wordWrap, alignment,
                               textOverflow == ieoHide ? area.height() : 0);
    // Shrinking repeats at most 30 times. Each pass scales the pixel size by the area-to-text
    // height ratio, clamped to 0.5..0.95: 40 px text 160 high in a 100-high area gives 0.625, so
    // 25 px.
    if (textOverflow == ieoShrink)
        for (int i = 0; i < 30 && px > 1 && t.height > area.height(); ++i) {
            px = std::max(1, int(px * std::max(0.5, std::min(0.95, area.height() / t.height))));
            t = layoutText(text, toQFont(font, px), area.width(), wordWrap, alignment, 0);
        }
    t.glyphs.translate(area.x(), area.y() + layoutOffset(layout, area.height(), t.height));
    // The default odd-even rule would punch holes where glyph contours or bars overlap; winding
    // fills them solid.
    t.glyphs.setFillRule(Qt::WindingFill);

    // Outline first: the glyph fill then covers its inner half and the letters keep their weight.
    if (textStyling.borderWidth > 0 && !isNoColor(textStyling.borderColor))
        p.strokePath(t.glyphs, makePen(textStyling.borderColor, textStyling.borderWidth, iegpSolid,
                                       toQtJoin(textStyling.lineJoin)));
    // The transparency values act as alpha out of 255, so 255 is opaque and 0 fills nothing.
    const QColor c1 = colorWithAlpha(font.color, textStyling.fillTransparency1 / 255.0);
    if (textStyling.fillGradient != gpgNone && !isNoColor(textStyling.fillColor2)) {
        const QColor c2 = colorWithAlpha(textStyling.fillColor2, textStyling.fillTransparency2 / 255.0);
        // The gradient spans the glyphs' bounds, not the layer box.
        p.fillPath(t.glyphs, gradientBrush(textStyling.fillGradient, t.glyphs.boundingRect(), c1, c2));
    } else if (c1.alpha() > 0) {
        p.fillPath(t.glyphs, c1);
    }
    p.restore();
}

double measuredAngle(const AngleLayer& l) {
    const QPointF v = l.anglePoints[1];
    const QPointF r1 = QPointF(l.anglePoints[0]) - v, r2 = QPointF(l.anglePoints[2]) - v;
    // A zero-length ray measures 0.
    if ((r1.x() == 0 && r1.y() == 0) || (r2.x() == 0 && r2.y() == 0)) return 0;
    // Counter-clockwise on screen (y grows downwards) from the first ray to the second.
    double a = (std::atan2(-r2.y(), r2.x()) - std::atan2(-r1.y(), r1.x())) * 180 / kPi;
    while (a < 0) a += 360;
    while (a >= 360) a -= 360;
    // With the vertex at (0,0) and the first point at (10,0), a second point at (0,-10), above on
    // screen, gives 90. A second point at (0,10) gives -90, which wraps to 270. Inverted returns
    // 360 - a but keeps 0 as 0; the small and large modes pick between a and its complement.
    switch (l.angleMode) {
    case ieaInverted: return a == 0 ? 0 : 360 - a;
    case ieaSmallOnly: return std::min(a, 360 - a);
    case ieaLargeOnly: return std::max(a, 360 - a);
    default: return a;
    }
}

void AngleLayer::paint(QPainter& p, const QRectF& target) const {
    // Points are in layer pixels and are scaled to the target by width and height; a zero or
    // negative size keeps a scale of 1.
    const double sx = width > 0 ? target.width() / width : 1, sy = height > 0 ? target.height() / height : 1;
    auto map = [&](QPoint q) { return QPointF(target.x() + q.x() * sx, target.y() + q.y() * sy); };
    const QPointF a = map(anglePoints[0]), v = map(anglePoints[1]), b = map(anglePoints[2]);
    p.save();
    // Without a border colour the lines are black, and at least 1 wide.
    const QPen pen = makePen(isNoColor(borderColor) ? clBlack : borderColor, std::max(1, borderWidth));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(v, a);
    p.drawLine(v, b);
    const double l1 = std::hypot(a.x() - v.x(), a.y() - v.y()), l2 = std::hypot(b.x() - v.x(), b.y() - v.y());
    if (l1 > 0 && l2 > 0) {
        const double angle = measuredAngle(*this);
        const double start = std::atan2(-(a.y() - v.y()), a.x() - v.x()) * 180 / kPi;
        // ccw is the counter-clockwise turn from the first ray to the second. If the shown angle
        // equals it, the arc sweeps that way; otherwise it sweeps clockwise by the shown angle.
        // Either way the arc ends on the second ray: 360 - ccw clockwise lands where ccw
        // counter-clockwise does.
        double ccw = std::atan2(-(b.y() - v.y()), b.x() - v.x()) * 180 / kPi - start;
        while (ccw < 0) ccw += 360;
        // The arc runs the way that gives the shown angle.
        const double sweep = std::abs(angle - ccw) < 1e-6 ? angle : -angle;
        // The arc radius is at most 30 and at most 0.4 of the shorter ray.
        const double rad = std::min(30.0, 0.4 * std::min(l1, l2));
        const QRectF arcBox(v.x() - rad, v.y() - rad, 2 * rad, 2 * rad);
        QPainterPath arc;
        arc.arcMoveTo(arcBox, start);
        arc.arcTo(arcBox, start, sweep);
        p.drawPath(arc);

        // Decimal places are clamped to 0..10, and the degree sign is appended.
        const QString number = QString::number(angle, 'f', std::clamp(labelDecimalPlaces, 0, 10)) + QChar(0x00B0);
        const QString label = labelText.isEmpty() ? number : labelText + QLatin1Char(' ') + number;
        const QFont f = toQFont(font);
        const QFontMetricsF fm(f);
        const double mid = (start + sweep / 2) * kPi / 180;
        const QPointF dir(std::cos(mid), -std::sin(mid));
        const QSizeF ts(fm.horizontalAdvance(label), fm.height());
        // The label's centre lies on the arc's bisector, 4 past the radius plus half the text's
        // extent along that direction, so the text clears the arc.
        const QPointF c = v + dir * (rad + 4 + std::abs(dir.x()) * ts.width() / 2 + std::abs(dir.y()) * ts.height() / 2);
        p.setFont(f);
        p.setPen(toQColor(font.color));
        p.drawText(QRectF(c.x() - ts.width() / 2, c.y() - ts.height() / 2, ts.width(), ts.height()),
                   Qt::AlignCenter, label);
    }
    p.restore();
}

} // namespace kv::imaging
