/*
 * Gives a frameless window its own title bar, plus moving and edge resizing. LabelButton recolours
 * its text on hover and press and emits clicked only for a left release inside it. TitleBar has no
 * layout: relayout places the children from the right edge inward, and the menu bar takes what is
 * left. paintEvent draws the caption between the icon and the menu bar. Presses on empty bar
 * space, or on the menu bar away from any action, start a system move, and double-clicks toggle
 * maximization. FramelessResizer watches every application mouse event for its window's widgets to
 * set edge cursors and start system resizes.
 */
#include "editor/app/titlebar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

namespace kv::editor {

namespace {
const QColor kBarColor(32, 34, 36);
const QColor kHover(107, 107, 107);
const QColor kPressed(68, 72, 77);
} // namespace

LabelButton::LabelButton(const QColor& normal, const QColor& hover, const QColor& pressed, QWidget* parent)
    : QLabel(parent), m_normal(normal), m_hover(hover), m_pressed(pressed) {
    setCursor(Qt::PointingHandCursor);
    setColor(m_normal);
}

// Only the text colour role changes, so the background stays whatever the parent draws.
void LabelButton::setColor(const QColor& c) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}

void LabelButton::enterEvent(QEnterEvent*) { setColor(m_hover); }
void LabelButton::leaveEvent(QEvent*) { setColor(m_normal); }
void LabelButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) setColor(m_pressed);
}
// A press that is dragged out and released outside fires nothing. The colour returns to hover
// inside or normal outside, since the pointer may have left while pressed.
void LabelButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const bool inside = rect().contains(e->position().toPoint());
    setColor(inside ? m_hover : m_normal);
    if (inside) emit clicked();
}

// The children sit in no layout; relayout positions them on each resize.
TitleBar::TitleBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TitleBarPanel1"));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBarColor);
    setPalette(pal);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("VirtualImage3"));
    m_icon->setFixedSize(20, 20); // the logo comes with showLogo()

    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("ActionMainMenuBar1"));
    // Keeps the menus drawn inside this bar rather than moved to a platform menu bar. The event
    // filter lets the bar's empty part act as caption.
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->installEventFilter(this);

    m_donate = new LabelButton(QColor(91, 95, 97), QColor(101, 171, 226), QColor(67, 107, 136), this);
    m_donate->setObjectName(QStringLiteral("Label89"));

    // Window buttons are 46 pixels wide and the full bar height, take no focus, and draw their
    // hover and pressed backgrounds through the style sheet.
    auto makeButton = [this](const QString& name, const QString& glyph) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(glyph);
        b->setAutoRaise(true);
        b->setFixedSize(46, kHeight);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral(
            "QToolButton{border:none;color:white;background:transparent;font-size:13px}"
            "QToolButton:hover{background:rgb(107,107,107)}QToolButton:pressed{background:rgb(68,72,77)}"));
        return b;
    };
    m_min = makeButton(QStringLiteral("btnTitleMinimize"), QStringLiteral("\u2013"));
    m_max = makeButton(QStringLiteral("btnTitleMaximize"), QStringLiteral("\u25A1"));
    m_close = makeButton(QStringLiteral("btnTitleClose"), QStringLiteral("\u2715"));
    // The appended hover rule comes later than the shared one, so it wins for the close button
    // only.
    m_close->setStyleSheet(m_close->styleSheet() + QStringLiteral("QToolButton:hover{background:rgb(196,43,28)}"));
    connect(m_min, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_max, &QToolButton::clicked, this, [this] { toggleMaximized(); });
    connect(m_close, &QToolButton::clicked, this, [this] { window()->close(); });
}

void TitleBar::toggleMaximized() {
    QWidget* w = window();
    if (w->isMaximized()) w->showNormal();
    else w->showMaximized();
}

void TitleBar::showLogo() {
    m_icon->setPixmap(QPixmap(QStringLiteral(":/icons/kavelio.png")).scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Only stores the values and schedules a repaint; shortening happens in shownCaption at paint
// time.
void TitleBar::setCaption(const QString& text, int maxWidth) {
    m_caption = text;
    m_captionMax = maxWidth;
    update();
}

// Measures with the same 9-point font that paintEvent uses. A caption too wide loses characters
// from its end until it fits together with "...". If even "..." alone is too wide, the loop
// empties the text and only "..." is returned.
QString TitleBar::shownCaption() const {
    QFont f = m_menuBar->font();
    f.setPointSize(9);
    const QFontMetrics fm(f);
    if (m_captionMax < 0 || fm.horizontalAdvance(m_caption) <= m_captionMax) return m_caption;
    QString s = m_caption;
    while (!s.isEmpty() && fm.horizontalAdvance(s + QStringLiteral("...")) > m_captionMax) s.chop(1);
    return s + QStringLiteral("...");
}

void TitleBar::setMenuLeft(int x) {
    m_menuLeft = x;
    relayout();
}

void TitleBar::resizeEvent(QResizeEvent*) { relayout(); }

// With a 1000-pixel bar, the buttons take x 862 to 999, and the donate label ends 16 pixels before
// 862. The menu bar runs from max(icon right + 8, m_menuLeft) to 8 pixels short of the label, and
// its width never drops below 0.
void TitleBar::relayout() {
    const int h = height();
    m_icon->move(10, (h - m_icon->height()) / 2);
    int right = width();
    for (QToolButton* b : {m_close, m_max, m_min}) {
        right -= b->width();
        b->move(right, 0);
    }
    // adjustSize first, so the label's width fits its current text before it is placed.
    m_donate->adjustSize();
    right -= m_donate->width() + 16;
    m_donate->move(right, (h - m_donate->height()) / 2);
    const int menuLeft = qMax(m_icon->geometry().right() + 8, m_menuLeft);
    const QSize mh = m_menuBar->sizeHint();
    m_menuBar->setGeometry(menuLeft, (h - mh.height()) / 2, qMax(0, right - 8 - menuLeft), mh.height());
}

// The caption box starts 3 pixels after the icon's last pixel and stops 4 pixels short of the menu
// bar, so a wider menu bar leaves less room.
void TitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBarColor);
    QFont f = m_menuBar->font();
    f.setPointSize(9);
    p.setFont(f);
    p.setPen(Qt::white);
    const int x = m_icon->geometry().right() + 1 + 2;
    p.drawText(QRect(x, 0, qMax(0, m_menuBar->x() - x - 4), height()), Qt::AlignVCenter | Qt::AlignLeft,
               shownCaption());
}

// windowHandle is null until a native window exists, and the press is then ignored.
void TitleBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) toggleMaximized();
}

bool TitleBar::eventFilter(QObject* o, QEvent* e) {
    // The menu bar is the caption: its empty part drags and maximizes the window.
    if (o == m_menuBar && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
        auto* me = static_cast<QMouseEvent*>(e);
        // Only a left press where no menu action sits counts as caption. Returning true keeps the
        // menu bar from also handling it; presses on menu titles pass through.
        if (me->button() == Qt::LeftButton && !m_menuBar->actionAt(me->position().toPoint())) {
            if (e->type() == QEvent::MouseButtonDblClick) toggleMaximized();
            else if (window()->windowHandle()) window()->windowHandle()->startSystemMove();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// Installed on qApp so it sees mouse events of every child widget, which would not reach the
// window otherwise. It is parented to the window and goes with it.
FramelessResizer::FramelessResizer(QWidget* window) : QObject(window), m_window(window) {
    qApp->installEventFilter(this);
}

// Each frame side whose distance to the point is under 5 pixels adds its flag, and near a corner
// two flags combine. For a frame spanning x 0 to 799, x 796 gives 799 − 796 = 3, so RightEdge.
Qt::Edges FramelessResizer::edgesAt(const QPoint& g) const {
    constexpr int kBorder = 5;
    const QRect r = m_window->frameGeometry();
    Qt::Edges edges;
    if (g.x() - r.left() < kBorder) edges |= Qt::LeftEdge;
    if (r.right() - g.x() < kBorder) edges |= Qt::RightEdge;
    if (g.y() - r.top() < kBorder) edges |= Qt::TopEdge;
    if (r.bottom() - g.y() < kBorder) edges |= Qt::BottomEdge;
    return edges;
}

// Moves never consume the event, and nothing happens while disabled, maximized or full screen.
bool FramelessResizer::eventFilter(QObject* o, QEvent* e) {
    if (!enabled || m_window->isMaximized() || m_window->isFullScreen()) return false;
    if (e->type() != QEvent::MouseMove && e->type() != QEvent::MouseButtonPress) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->window() != m_window) return false;
    auto* me = static_cast<QMouseEvent*>(e);
    const Qt::Edges edges = edgesAt(me->globalPosition().toPoint());
    // The diagonals are tested before single sides, so a corner gets a diagonal cursor. Off the
    // border, the window cursor is unset only if one is set.
    if (e->type() == QEvent::MouseMove && me->buttons() == Qt::NoButton) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) shape = Qt::SizeFDiagCursor;
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) shape = Qt::SizeBDiagCursor;
        else if (edges & (Qt::LeftEdge | Qt::RightEdge)) shape = Qt::SizeHorCursor;
        else if (edges & (Qt::TopEdge | Qt::BottomEdge)) shape = Qt::SizeVerCursor;
        if (edges) m_window->setCursor(shape);
        else if (m_window->testAttribute(Qt::WA_SetCursor)) m_window->unsetCursor();
        return false;
    }
    // The press is consumed, so the widget under the pointer never sees a press that starts a
    // resize.
    if (e->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton && edges && m_window->windowHandle()) {
        m_window->windowHandle()->startSystemResize(edges);
        return true;
    }
    return false;
}

} // namespace kv::editor
