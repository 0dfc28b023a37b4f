/*
 * Draws the hint text word-wrapped in light grey over a translucent dark rounded box, sized from
 * the measured text.
 */
#include "widgets/imageview/hintoverlay.h"

#include "widgets/imageview/imageview.h"

#include <QFontMetrics>
#include <QPainter>

namespace kv::widgets {

void HintOverlay::paintOverlay(ImageView& v, QPainter& p) {
    if (m_text.isEmpty()) return;
    QString shown = m_text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QFontMetrics fm(v.font());
    const QRect text = fm.boundingRect(QRect(0, 0, v.viewport()->width() - 24, 1000), Qt::TextWordWrap, shown);
    // The text sits 14 px in from the top left and the box pads it 6 px sideways and 4 px
    // vertically, so the box corner lands at (8, 10).
    const QRect box = text.translated(14, 14).adjusted(-6, -4, 6, 4);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 22, 24, 210));
    p.drawRoundedRect(box, 4, 4);
    p.setPen(QColor(230, 230, 230));
    p.drawText(text.translated(14, 14), Qt::TextWordWrap, shown);
}

} // namespace kv::widgets
