/*
 * Builds a fixed-size dark panel holding a large accent-coloured heading, two buttons side by side
 * and a centred drop label, then paints a dashed rounded frame around that label. The labels' and
 * buttons' text is not set here; they are public members, so their owner fills them and connects
 * the buttons.
 */
#include "editor/app/startscreen.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace kv::editor {

namespace {
// The same colour appears as rgb(101,171,226) in the style sheets below, so changing it means
// changing them too.
const QColor kAccent(101, 171, 226);
constexpr int kDropTop = 150;
} // namespace

StartScreen::StartScreen(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("panStartScreen"));
    // Layout is by hand: buttons at x 28 and 234, each 180 wide, end at 414, leaving the same 28
    // px margin on the right of 442 as on the left; the drop label (28 + 386) matches.
    setFixedSize(442, 246);
    // Auto-fill with the Window colour gives the panel its dark background.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(32, 34, 36));
    setPalette(pal);

    lblGetStarted = new QLabel(this);
    lblGetStarted->setObjectName(QStringLiteral("lblGetStarted"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(33);
    lblGetStarted->setFont(f);
    lblGetStarted->setStyleSheet(QStringLiteral("color: rgb(101,171,226);"));
    lblGetStarted->setGeometry(24, 14, 400, 44);

    // One sheet for both buttons; the hover border takes the accent colour.
    const QString buttonStyle = QStringLiteral(
        "QPushButton{color:white;background:rgb(54,54,54);border:1px solid rgb(70,74,78);border-radius:3px;font-size:14px}"
        "QPushButton:hover{background:rgb(68,72,77);border-color:rgb(101,171,226)}"
        "QPushButton:pressed{background:rgb(45,49,52)}");
    btnOpen = new QPushButton(this);
    btnOpen->setObjectName(QStringLiteral("btnStartOpen"));
    btnOpen->setGeometry(28, 80, 180, 44);
    btnOpen->setStyleSheet(buttonStyle);
    btnCreate = new QPushButton(this);
    btnCreate->setObjectName(QStringLiteral("btnStartCreate"));
    btnCreate->setGeometry(234, 80, 180, 44);
    btnCreate->setStyleSheet(buttonStyle);

    lblDrop = new QLabel(this);
    lblDrop->setObjectName(QStringLiteral("lblDrop"));
    lblDrop->setAlignment(Qt::AlignCenter);
    lblDrop->setStyleSheet(QStringLiteral("color: rgb(101,171,226); font-size: 13px;"));
    lblDrop->setGeometry(28, kDropTop, 386, 70);
}

void StartScreen::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(kAccent, 1.5, Qt::DashLine);
    p.setPen(pen);
    // The frame follows the drop label's geometry, so moving that label moves the frame; the
    // half-pixel inset pulls the stroke toward the inside of its rectangle.
    p.drawRoundedRect(QRectF(lblDrop->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace kv::editor
