/*
 * Document tabs and the page control that holds them. Each TCloseTabSheet owns an imaging document
 * and keeps one VersionView per version, which syncViews rebuilds whenever the document reports
 * that its versions changed. TPageControl installs a CloseTabBar whose tabs have a fixed size and
 * are painted by a TClosePageControlHandler. The handler draws each caption and close glyph and
 * records the glyph's rectangle on the sheet. Through an event filter on the bar, it turns a press
 * and a release on the same glyph into the sheet's Close, which runs the sheet's callbacks around
 * its own deletion.
 */
#include "editor/app/pagecontrol.h"

#include "editor/document/versionview.h"
#include "imaging/document/document.h"

#include <QEvent>
#include <QGridLayout>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolTip>
#include <png.h>

namespace kv::editor {

// ---- TCloseTabSheet -----------------------------------------------------------------------

TCloseTabSheet::TCloseTabSheet(QWidget* parent) : QWidget(parent) {
    auto* l = new QGridLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
}

// The query may veto the close. fOnClose is copied first because delete this frees it along with
// the rest of the sheet, and the copy is called whether or not the close was allowed.
bool TCloseTabSheet::Close() {
    bool CanClose = true;
    if (fOnCloseQuery) fOnCloseQuery(this, CanClose);
    const auto onClose = fOnClose; // the tab may be gone when it runs
    if (CanClose) {
        QTabWidget* tw = nullptr;
        // QTabWidget puts its pages inside an internal stack, so the tab widget is found by
        // walking up the parents. A sheet outside any tab widget is simply deleted.
        for (QObject* p = parent(); p && !tw; p = p->parent()) tw = qobject_cast<QTabWidget*>(p);
        if (tw) {
            // The change handler runs once, below, after the views are freed.
            const QSignalBlocker block(tw);
            tw->removeTab(tw->indexOf(this));
        }
        delete this;
    }
    if (onClose) onClose();
    return CanClose;
}

// Views and document are both children of the sheet, and the document became one first:
// setDocument parents it before syncViews makes any view. Qt's own child deletion would therefore
// free the document before the views, so they are deleted here in the right order.
TCloseTabSheet::~TCloseTabSheet() {
    // Views go before the document, so none of them shows a version being destroyed.
    for (const auto& v : m_views) delete v.data();
    m_views.clear();
    delete m_document;
}

void TCloseTabSheet::setDocument(imaging::Document* document, std::function<VersionView*(imaging::Version*)> makeView) {
    m_document = document;
    m_makeView = std::move(makeView);
    document->setParent(this);
    connect(document, &imaging::Document::versionsChanged, this, &TCloseTabSheet::syncViews);
    syncViews();
}

// Views of known versions are reused, new versions get a hidden view, and views whose version is
// gone are deleted. If the shown view was deleted, or none was shown, the view at the old index
// (clamped) is shown. Example: with A, B, C and C shown, removing C's version gives shownIndex 2
// and the list A, B, so B (index min(2, 1) = 1) is shown. The first sync shows index 0.
void TCloseTabSheet::syncViews() {
    VersionView* shown = shownView();
    int shownIndex = shown ? views().indexOf(shown) : 0;
    QList<QPointer<VersionView>> ordered;
    for (imaging::Version* version : m_document->versions()) {
        VersionView* view = viewOf(version);
        if (!view) {
            view = m_makeView(version);
            view->setParent(this);
            view->hide();
            static_cast<QGridLayout*>(layout())->addWidget(view, 0, 0);
        }
        ordered.append(view);
    }
    for (const auto& v : m_views)
        if (v && !ordered.contains(v)) {
            if (v == shown) shown = nullptr;
            delete v.data();
        }
    m_views = ordered;
    if (!shown && !m_views.isEmpty()) showView(m_views.value(qMin(shownIndex, int(m_views.size()) - 1)));
}

QList<VersionView*> TCloseTabSheet::views() const {
    QList<VersionView*> r;
    for (const auto& v : m_views)
        if (v) r.append(v.data());
    return r;
}

VersionView* TCloseTabSheet::viewOf(const imaging::Version* version) const {
    for (const auto& v : m_views)
        if (v && v->version() == version) return v.data();
    return nullptr;
}

// Views are created hidden, and showView leaves only one visible, so the first view not explicitly
// hidden is the one on screen.
VersionView* TCloseTabSheet::shownView() const {
    for (const auto& v : m_views)
        if (v && !v->isHidden()) return v.data();
    return nullptr;
}

void TCloseTabSheet::showView(VersionView* view) {
    if (!view || shownView() == view) return;
    for (const auto& v : m_views)
        if (v && v != view) v->hide();
    view->show();
    emit shownViewChanged(view);
}

// ---- tab bar and page control -------------------------------------------------------------

QSize CloseTabBar::tabSizeHint(int index) const {
    // A fixed width also fixes the height at 23 pixels, whatever the style asks for.
    QSize s = QTabBar::tabSizeHint(index);
    if (fixedTabWidth > 0) s = QSize(fixedTabWidth, 23);
    return s;
}

void CloseTabBar::paintEvent(QPaintEvent* e) {
    if (!handler) {
        QTabBar::paintEvent(e);
        return;
    }
    QPainter p(this);
    for (int i = 0; i < count(); ++i) handler->drawTab(p, i, tabRect(i), i == currentIndex());
}

// Document mode without a base line suits the handler's flat drawing. With no expanding and no
// eliding, tabs keep their fixed width and the handler shortens captions itself. Scroll buttons
// appear when the tabs don't fit.
TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent), m_bar(new CloseTabBar(this)) {
    setTabBar(m_bar);
    setDocumentMode(true);
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    m_bar->setElideMode(Qt::ElideNone);
    m_bar->setUsesScrollButtons(true);
}

// ---- TClosePageControlHandler -------------------------------------------------------------

namespace {
// A PNG of the program's own, read by libpng: the first read through Qt's image reader, even one
// told the format, scans Qt's image format plugins (~3 ms as the first tab is drawn).
QImage readOwnPng(const QString& resource) {
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = f.readAll();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.constData(), size_t(data.size()))) return {};
    // Small pictures only: a glyph, not a photo.
    if (image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        return {};
    }
    // QImage's ARGB32 is one 32-bit word per pixel: B, G, R, A in memory on little-endian machines.
    image.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage out(int(image.width), int(image.height), QImage::Format_ARGB32);
    // Rows go straight into the QImage's buffer using its own stride. A failed read frees libpng's
    // state and returns a null image, so closeGlyph falls back to the drawn cross.
    if (out.isNull() || !png_image_finish_read(&image, nullptr, out.bits(), int(out.bytesPerLine()), nullptr)) {
        png_image_free(&image);
        return {};
    }
    return out;
}
} // namespace

QImage closeGlyph() {
    QImage g = readOwnPng(QStringLiteral(":/icons/3004.png"));
    if (g.isNull()) { // no resources linked: draw the cross ourselves
        g = QImage(14, 14, QImage::Format_ARGB32);
        g.fill(Qt::transparent);
        QPainter p(&g);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(150, 150, 150), 1.6));
        p.drawLine(QPointF(3.5, 3.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 3.5), QPointF(3.5, 10.5));
    }
    g = g.convertToFormat(QImage::Format_ARGB32);
    // Lightness +30 (of 100): the glyph is drawn a little brighter than stored.
    for (int y = 0; y < g.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(g.scanLine(y));
        for (int x = 0; x < g.width(); ++x) {
            QColor c = QColor::fromRgba(row[x]);
            int h, s, l, a;
            c.getHsl(&h, &s, &l, &a);
            // 30 of 100 is 30 * 255 / 100 = 76 on Qt's 0..255 scale, in integer arithmetic. A
            // pixel of lightness 100 becomes 176, and one of 200 is capped at 255; hue, saturation
            // and alpha are kept.
            c.setHsl(h, s, qMin(255, l + 30 * 255 / 100), a);
            row[x] = c.rgba();
        }
    }
    return g;
}

TClosePageControlHandler::TClosePageControlHandler(TPageControl* AOwner) : QObject(AOwner), m_pc(AOwner) {
    CloseTabBar* bar = AOwner->closeTabBar();
    bar->handler = this;
    bar->fixedTabWidth = 250;
    bar->setMouseTracking(true);
    bar->installEventFilter(this);
}

// The star is removed before measuring and added back afterwards. Characters are chopped from the
// end until the rest plus "..." fits, so "holiday.png*" may become "holi...*". A caption that fits
// is returned unchanged, and a width too small for any character leaves just "...".
QString TClosePageControlHandler::shortenCaption(const QString& caption, const QFontMetrics& fm, int width) {
    QString s = caption;
    const bool star = s.endsWith(QLatin1Char('*'));
    if (star) s.chop(1);
    if (fm.horizontalAdvance(s) > width) {
        const QString dots = QStringLiteral("...");
        while (!s.isEmpty() && fm.horizontalAdvance(s + dots) > width) s.chop(1);
        s += dots;
    }
    return star ? s + QLatin1Char('*') : s;
}

// The glyph sits 22 pixels left of the right edge, centred vertically. An inactive tab moves the
// glyph 2 right and 4 down, darkens its colours and lowers the text 1 pixel. For R = (0, 0, 250,
// 23) and an active tab, the glyph is at x = 228, y = (23 - 14) / 2 = 4, and the caption gets 228
// - 16 = 212 pixels; an inactive tab puts the glyph at (230, 8).
void TClosePageControlHandler::drawTab(QPainter& p, int index, const QRect& R, bool active) {
    const int h = R.bottom() + 1 - R.top();
    int x = R.right() + 1 - 22;
    int y = (h - 14) / 2;
    QColor back(54, 54, 54), text(Qt::white);
    int textDrop = 0;
    if (!active) {
        x += 2;
        y += 4;
        back = QColor(32, 34, 36);
        text = QColor(170, 170, 170);
        textDrop = 1;
    }
    y += R.top();
    const QFontMetrics fm(p.font());
    const QString caption = shortenCaption(m_pc->tabText(index), fm, x - (R.left() + 16));
    p.fillRect(R, back);
    p.setPen(text);
    const QRect textRect(R.left() + 8, R.top() + textDrop, x - 8 - (R.left() + 8), R.height());
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, caption);
    // mouseDown and mouseUp test against this rectangle, so a tab's glyph can only be clicked
    // after that tab has been painted at least once.
    if (TCloseTabSheet* sheet = m_pc->sheet(index)) sheet->fCloseButtonRect = QRect(x, y, 14, 14);
    if (fCloseBmp.isNull()) fCloseBmp = closeGlyph();
    p.drawImage(x, y, fCloseBmp);
}

bool TClosePageControlHandler::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) mouseDown(me->position().toPoint());
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        mouseMove(me->position().toPoint(), me->buttons() & Qt::LeftButton);
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton && fMouseDownTab) {
            const int before = m_pc->count();
            mouseUp(me->position().toPoint());
            if (m_pc->count() != before) return true; // the bar's own release must not see a gone tab
        }
        break;
    }
    case QEvent::Leave:
        mouseLeave();
        break;
    default:
        break;
    }
    return QObject::eventFilter(o, e);
}

void TClosePageControlHandler::mouseDown(const QPoint& pt) {
    for (int i = 0; i < m_pc->count(); ++i) {
        TCloseTabSheet* sheet = m_pc->sheet(i);
        if (sheet && sheet->fCloseButtonRect.contains(pt)) {
            fMouseDownTab = sheet;
            fCloseButtonPushed = true;
            m_pc->closeTabBar()->update();
        }
    }
}

// While the button is held, leaving and re-entering the pressed glyph toggles its pushed state.
// The tooltip follows the hovered tab, and any tip already shown is hidden so the new text
// appears.
void TClosePageControlHandler::mouseMove(const QPoint& pt, bool leftHeld) {
    if (leftHeld && fMouseDownTab) {
        const bool inside = fMouseDownTab->fCloseButtonRect.contains(pt);
        if (inside != fCloseButtonPushed) {
            fCloseButtonPushed = inside;
            m_pc->closeTabBar()->update();
        }
    }
    const int i = m_pc->closeTabBar()->tabAt(pt);
    if (i >= 0 && m_pc->tabToolTip(i) != m_pc->toolTip()) {
        QToolTip::hideText();
        m_pc->setToolTip(m_pc->tabToolTip(i));
    }
}

void TClosePageControlHandler::mouseUp(const QPoint& pt) {
    // A release anywhere ends the press; only one over the pressed glyph closes.
    QPointer<TCloseTabSheet> tab = fMouseDownTab;
    fMouseDownTab = nullptr;
    fCloseButtonPushed = false;
    // The local QPointer lets Close delete the sheet after the state above is cleared. It is also
    // null if the sheet was deleted since the press, in which case nothing closes.
    if (tab && tab->fCloseButtonRect.contains(pt)) tab->Close();
    m_pc->closeTabBar()->update();
}

void TClosePageControlHandler::mouseLeave() {
    fCloseButtonPushed = false;
    m_pc->closeTabBar()->update();
    m_pc->setToolTip(QString());
}

} // namespace kv::editor
