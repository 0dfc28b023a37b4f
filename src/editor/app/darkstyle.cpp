/*
 * Gives the application a dark look by wrapping Qt's Fusion style in a proxy that draws the parts
 * a palette cannot colour, and by installing a matching application palette. applyDarkStyle is the
 * entry point: it creates Fusion, hands it to DarkStyle, then sets the palette. DarkStyle takes
 * over menu and menu-bar panels, items and separators, tooltips, progress bars, splitters and the
 * tool-bar extension icon, and passes every other element to Fusion. The colour constants feed
 * both the style's own drawing and the palette, so changing one constant changes both.
 */
#include "editor/app/darkstyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

namespace kv::editor {

namespace {

const QColor kBackground(32, 34, 36); // window, title bar, start screen, menu bar
const QColor kPanel(54, 54, 54);      // tool strip, active tab
const QColor kBase(45, 49, 52);       // lists and edits
const QColor kDimText(170, 170, 170);
const QColor kAccent(101, 171, 226);
const QColor kDisabledText(110, 110, 110);
const QColor kMenu(43, 45, 48);
// kMenuHover marks a hovered menu item and a pressed menu-bar item; kMenuBarHover marks only a
// hovered, unpressed menu-bar item.
const QColor kMenuHover(68, 72, 77);
const QColor kMenuBarHover(107, 107, 107);
const QColor kOutline(70, 74, 78);

// The chevron of a menu bar or tool bar too narrow for its items. Fusion's is read from an
// image file as every menu bar is made, and the first image read loads Qt's image format
// plugins: a cost of the window's construction, for a button rarely seen.
class ChevronIcon : public QIconEngine {
public:
    // m_vertical selects downward-pointing chevrons for the vertical extension button; otherwise
    // the chevrons point right.
    explicit ChevronIcon(bool vertical) : m_vertical(vertical) {}
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Disabled mode draws in kDisabledText; every other mode draws in white.
        p->setPen(QPen(mode == QIcon::Disabled ? kDisabledText : QColor(Qt::white), 1.4));
        // The strokes sit inside a box inset by a quarter of the width and 30% of the height on
        // each side. For example, a 16×16 rect gives x 4..12 and y 4.8..11.2.
        const QRectF r = QRectF(rect).adjusted(rect.width() * 0.25, rect.height() * 0.3, -rect.width() * 0.25, -rect.height() * 0.3);
        for (int k = 0; k < 2; ++k) {
            // There are two strokes, the second shifted 40% along the box. Each stroke is 60%
            // deep, so the second tip lands on the far edge. In the 16-pixel example, the
            // horizontal tips fall at x 8.8 and 12.
            const double shift = k * 0.4;
            QPolygonF v;
            if (m_vertical) {
                const double y = r.top() + r.height() * shift;
                v << QPointF(r.left(), y) << QPointF(r.center().x(), y + r.height() * 0.6) << QPointF(r.right(), y);
            } else {
                const double x = r.left() + r.width() * shift;
                v << QPointF(x, r.top()) << QPointF(x + r.width() * 0.6, r.center().y()) << QPointF(x, r.bottom());
            }
            p->drawPolyline(v);
        }
        p->restore();
    }
    // Copies of the QIcon need their own engine, so the clone keeps the same orientation.
    QIconEngine* clone() const override { return new ChevronIcon(m_vertical); }

private:
    bool m_vertical;
};

// `rect` filled with `fill` inside a 1-pixel outline.
void outlined(QPainter* p, const QRect& rect, const QColor& fill) {
    // save and restore keep the caller's pen and brush unchanged after the outline is drawn.
    p->save();
    p->setPen(kOutline);
    p->setBrush(fill);
    // The half-pixel inset puts the one-pixel pen on pixel centres, so the outline and fill stay
    // exactly within `rect`.
    p->drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    p->restore();
}

// Fusion with the few parts its palette cannot colour drawn here. An application-wide style
// sheet did this before, but it puts every widget through the style-sheet machinery: about a
// sixth of the window's construction and first paint.
class DarkStyle : public QProxyStyle {
public:
    explicit DarkStyle(QStyle* base) : QProxyStyle(base) {}

    // Menus and tooltips get the same outlined panel, tooltips in kPanel and menus in kMenu.
    // Returning skips Fusion's own frame for these elements.
    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
        switch (pe) {
        case PE_PanelMenu:
        case PE_FrameMenu:
        case PE_PanelTipLabel:
            outlined(p, opt->rect, pe == PE_PanelTipLabel ? kPanel : kMenu);
            return;
        case PE_PanelMenuBar:
            p->fillRect(opt->rect, kBackground);
            return;
        default:
            QProxyStyle::drawPrimitive(pe, opt, p, w);
        }
    }

    void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
        switch (ce) {
        case CE_MenuBarEmptyArea:
            p->fillRect(opt->rect, kBackground);
            return;
        case CE_MenuBarItem:
            // If the option is not a menu-item option, the break hands the item to Fusion.
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
                const bool enabled = item->state & State_Enabled;
                const bool hot = enabled && (item->state & State_Selected);
                // The background is kBackground when the item is disabled or unselected. It is
                // kMenuHover when the item is also sunken, which is the open or pressed state, and
                // kMenuBarHover otherwise.
                p->fillRect(opt->rect, !hot ? kBackground : (item->state & State_Sunken) ? kMenuHover : kMenuBarHover);
                p->save();
                p->setPen(enabled ? QColor(Qt::white) : kDisabledText);
                // The text is centred and underlines its mnemonic. The room around it comes from
                // the CT_MenuBarItem size below.
                p->drawText(opt->rect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, item->text);
                p->restore();
                return;
            }
            break;
        case CE_MenuItem:
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
                if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                    const int y = opt->rect.center().y();
                    // A separator is a one-pixel line on the row's centre, inset 8 pixels at each
                    // end. It fits the 9-pixel row height set in sizeFromContents.
                    p->fillRect(QRect(opt->rect.left() + 8, y, opt->rect.width() - 16, 1), kOutline);
                    return;
                }
                // Fusion's item on the menu's colours, the hovered item grey rather than accent.
                QStyleOptionMenuItem o = *item;
                // These colours are changed on a copy of the option, so the caller's option and
                // palette stay untouched.
                o.palette.setColor(QPalette::Window, kMenu);
                o.palette.setColor(QPalette::Base, kMenu);
                o.palette.setColor(QPalette::Highlight, kMenuHover);
                o.palette.setColor(QPalette::HighlightedText, Qt::white);
                o.palette.setColor(QPalette::Light, kMenu); // no etched shadow under disabled items
                // The whole rect is filled first, so Fusion's item always sits on the menu colour.
                p->fillRect(opt->rect, kMenu);
                QProxyStyle::drawControl(ce, &o, p, w);
                return;
            }
            break;
        case CE_ProgressBarGroove:
            outlined(p, opt->rect, kBase);
            return;
        case CE_ProgressBarContents:
            if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(opt)) {
                if (bar->minimum == bar->maximum) break; // busy: Fusion's moving stripes
                const QRect inner = opt->rect.adjusted(1, 1, -1, -1);
                // The filled share is clamped to 0..1 and rounded. For example, minimum 0, maximum
                // 200, progress 50 and an inner width of 100 give 25 pixels.
                const double part = double(bar->progress - bar->minimum) / (bar->maximum - bar->minimum);
                const int width = int(inner.width() * std::clamp(part, 0.0, 1.0) + 0.5);
                QRect chunk(inner.topLeft(), QSize(width, inner.height()));
                // An inverted bar keeps the same width but grows from the right edge.
                if (bar->invertedAppearance) chunk.moveRight(inner.right());
                p->fillRect(chunk, kAccent);
                return;
            }
            break;
        case CE_ProgressBarLabel:
            return; // the bar is its own label
        case CE_Splitter:
            p->fillRect(opt->rect, kBackground);
            return;
        default:
            break;
        }
        // Every case that breaks out of the switch, including the busy progress bar, is drawn by
        // Fusion here.
        QProxyStyle::drawControl(ce, opt, p, w);
    }

    QRect subElementRect(SubElement se, const QStyleOption* opt, const QWidget* w) const override {
        switch (se) {
        // The groove and contents both take the bar's whole rect. Together with the empty label
        // this lets the fill span the full width.
        case SE_ProgressBarGroove:
        case SE_ProgressBarContents:
            return opt->rect; // no room kept for a label
        default:
            return QProxyStyle::subElementRect(se, opt, w);
        }
    }

    QSize sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& size, const QWidget* w) const override {
        if (ct == CT_MenuBarItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
                const QSize text = item->fontMetrics.size(Qt::TextShowMnemonic, item->text);
                // Menu-bar items get 18 pixels of width and 12 of height around their text. For
                // example, 40×16 text becomes a 58×28 item.
                return {text.width() + 18, text.height() + 12};
            }
        }
        if (ct == CT_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
                item && item->menuItemType == QStyleOptionMenuItem::Separator)
                return {size.width(), 9};
            const QSize fusion = QProxyStyle::sizeFromContents(ct, opt, size, w);
            // Other menu items keep Fusion's size plus 10 pixels of width and 2 of height.
            return {fusion.width() + 10, fusion.height() + 2};
        }
        return QProxyStyle::sizeFromContents(ct, opt, size, w);
    }

    QIcon standardIcon(StandardPixmap sp, const QStyleOption* opt, const QWidget* w) const override {
        if (sp == SP_ToolBarHorizontalExtensionButton || sp == SP_ToolBarVerticalExtensionButton)
            return QIcon(new ChevronIcon(sp == SP_ToolBarVerticalExtensionButton));
        return QProxyStyle::standardIcon(sp, opt, w);
    }

    int pixelMetric(PixelMetric pm, const QStyleOption* opt, const QWidget* w) const override {
        switch (pm) {
        case PM_MenuBarPanelWidth:
        case PM_MenuBarVMargin:
            // With no panel width or margins, the menu bar's items start at its edges.
            return 0;
        case PM_MenuBarHMargin:
            return 0;
        case PM_MenuBarItemSpacing:
            return 6;
        case PM_MenuPanelWidth:
            // A menu panel width of 1 matches the one-pixel outline that `outlined` draws round
            // menus.
            return 1;
        default:
            return QProxyStyle::pixelMetric(pm, opt, w);
        }
    }
};

} // namespace

void applyDarkStyle(QApplication& app) {
    // If Fusion cannot be created, the current style is kept, but the palette below is still
    // applied.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(new DarkStyle(fusion));
    const QColor text(Qt::white);
    QPalette p;
    p.setColor(QPalette::Window, kBackground);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, kBase);
    p.setColor(QPalette::AlternateBase, kPanel);
    p.setColor(QPalette::ToolTipBase, kPanel);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, kDimText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, kPanel);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    // The bevel roles Light through Shadow step from light to dark for the parts Fusion shades
    // with them.
    p.setColor(QPalette::Light, QColor(80, 84, 88));
    p.setColor(QPalette::Midlight, QColor(68, 72, 77));
    p.setColor(QPalette::Mid, QColor(45, 49, 52));
    p.setColor(QPalette::Dark, QColor(24, 25, 27));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, kAccent);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, kAccent);
    // Disabled text in windows, edits and buttons shares kDisabledText, the grey that DarkStyle
    // uses for disabled menu items.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, kDisabledText);
    app.setPalette(p);
}

} // namespace kv::editor
