/*
 * Shows a page control's tab titles in a popup list below a button, and switching to the clicked
 * tab. toggle either hides the popup or refills, sizes and places it, remembering the page control
 * that a later click acts on.
 */
#include "editor/app/tabslist.h"

#include "editor/app/pagecontrol.h"

#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::editor {

TfrmTabsList::TfrmTabsList(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("TfrmTabsList"));
    setFrameShape(QFrame::NoFrame);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    l->addWidget(ListBox1);
    // The list is filled in tab order, so the clicked row is the tab index.
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (m_pc) m_pc->setCurrentIndex(ListBox1->row(item));
        hide();
    });
}

void TfrmTabsList::toggle(TPageControl* pc, QToolButton* button) {
    // A second toggle while shown closes the popup instead of refilling it.
    if (isVisible()) {
        hide();
        return;
    }
    m_pc = pc;
    ListBox1->clear();
    for (int i = 0; i < pc->count(); ++i) ListBox1->addItem(pc->tabText(i));
    ListBox1->setCurrentRow(pc->currentIndex());
    const QFontMetrics fm(ListBox1->font());
    const int borders = ListBox1->frameWidth() * 2;
    int widest = 0;
    for (int i = 0; i < pc->count(); ++i) widest = qMax(widest, fm.horizontalAdvance(pc->tabText(i)));
    // Without items the font height stands in for the row height.
    const int itemHeight = ListBox1->count() ? ListBox1->sizeHintForRow(0) : fm.height();
    const int w = widest + fm.horizontalAdvance(QStringLiteral("  ")) + borders;
    // Five tabs of 18 px rows with a 1 px frame give 5 × 20 + 2 = 102, capped at the page
    // control's height; the next line keeps at least one row.
    const int h = qMin(ListBox1->count() * (itemHeight + 2) + borders, pc->height());
    resize(w, qMax(h, itemHeight + borders));
    const QPoint bottomRight = button->mapToGlobal(QPoint(button->width(), button->height()));
    // Right edge aligned with the button's right edge, top at its bottom.
    move(bottomRight.x() - width(), bottomRight.y());
    show();
    ListBox1->setFocus();
}

} // namespace kv::editor
