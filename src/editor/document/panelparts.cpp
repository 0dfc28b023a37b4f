/*
 * Small builders for the side panels: each creates a widget or layout, gives it its object name
 * and look, and parents it to the given widget, with label and hint texts bound through the editor
 * context.
 */
#include "editor/document/panelparts.h"

#include "editor/services/editorcontext.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>

namespace kv::editor {

QVBoxLayout* panelBody(QWidget* host) {
    auto* l = qobject_cast<QVBoxLayout*>(host->layout());
    // One trailing spacer is removed, and only when it is the last item; a host whose layout is
    // not vertical gets null.
    if (l && l->count() > 0 && l->itemAt(l->count() - 1)->spacerItem()) delete l->takeAt(l->count() - 1);
    return l;
}

QListWidget* panelList(QWidget* host, const char* name) {
    auto* list = new QListWidget(host);
    list->setObjectName(QLatin1String(name));
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setStyleSheet(QStringLiteral("QListWidget { background: rgb(45,49,52); color: white; }"));
    return list;
}

QLabel* emptyListLabel(EditorContext& form, QListWidget* list, const char* name, const char* text) {
    // Parented to the list, so it floats over it and the caller positions it.
    auto* label = new QLabel(list);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QStringLiteral("color: rgb(128,128,128);"));
    form.bindText(label, QLatin1String(text));
    return label;
}

QHBoxLayout* panelButtonRow(QWidget* host, QWidget*& row) {
    row = new QWidget(host);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(4, 2, 4, 2);
    l->setSpacing(2);
    return l;
}

QToolButton* panelButton(EditorContext& form, QWidget* parent, const char* name, const QString& glyph, const char* hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(glyph);
    b->setAutoRaise(true);
    b->setFixedSize(28, 24);
    form.bindToolTip(b, QLatin1String(hint));
    return b;
}

} // namespace kv::editor
