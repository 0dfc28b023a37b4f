/*
 * Draws the tools' own pointer shapes onto 32 by 32 transparent pixmaps and turns them into
 * cursors. Each shape is built as one painter path and drawn by strokeTwice: first a dark pen 2
 * pixels wider, then a white one, which leaves a 1 pixel dark rim on each side of the white line.
 */
#include "widgets/imageview/toolcursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kv::widgets {

namespace {
// Dark outline under a light stroke, so the shape shows on any picture.
void strokeTwice(QPainter& p, const QPainterPath& path, double width) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 200), width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

QPixmap canvas() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    return pm;
}
} // namespace

QCursor zoomCursor(bool zoomOut) {
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The lens is centred on (12, 12) with radius 8, and the handle runs from (18, 18) to (27,
    // 27). The cursor's hotspot sits at the lens centre.
    path.addEllipse(QPointF(12, 12), 8, 8);
    path.moveTo(18, 18);
    path.lineTo(27, 27);
    path.moveTo(8, 12);
    path.lineTo(16, 12);
    if (!zoomOut) {
        path.moveTo(12, 8);
        path.lineTo(12, 16);
    }
    strokeTwice(p, path, 2);
    p.end();
    return QCursor(pm, 12, 12);
}

QCursor rotateCursor() {
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The arc lies in an 18 by 18 square centred on (16, 16), which is also the hotspot. It starts
    // at 200 degrees and sweeps 250, and both arrowhead strokes meet at its end point.
    path.arcMoveTo(QRectF(7, 7, 18, 18), 200);
    path.arcTo(QRectF(7, 7, 18, 18), 200, 250);
    const QPointF end = path.currentPosition();
    path.moveTo(end + QPointF(-5, -1));
    path.lineTo(end);
    path.lineTo(end + QPointF(0, -5));
    strokeTwice(p, path, 2);
    p.end();
    return QCursor(pm, 16, 16);
}

} // namespace kv::widgets
