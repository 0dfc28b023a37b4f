/*
 * Shows the active version's undo history as a list whose selected row is the current state, and
 * turns row choices, the panel buttons and the Undo, Redo and Clear History commands into jumps on
 * that version. UpdateHistoryList rebuilds the rows and reselects the current state, while
 * SkipHistoryClick and a signal blocker keep that from jumping; lbHistoryClick does the jumping
 * itself. updateCommandStates then sets the enabling and the Undo/Redo captions. Each row's paint
 * reads the undo count live, so rows turn grey or white without their text changing.
 */
#include "editor/document/historypanel.h"

#include "editor/document/versionview.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/translation.h"
#include "editor/document/panelparts.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace kv::editor {

namespace {
// Fixed row height; sizeHint keeps the style's width and replaces only the height.
constexpr int kItemHeight = 26;
const QColor kSelectedFill(91, 95, 97);
const QColor kRedoText(128, 128, 128);
// English caption of the merged property-edit record; it is translated at use, and the translated
// text is also how the newest record is recognised as one.
constexpr char kPropsCaption[] = "Edit Layer Properties";

// Draws the rows: the current state filled, the redo rows (after it) grey.
class HistoryDelegate : public QStyledItemDelegate {
public:
    // Holds the context, not a view, so each paint asks for the view that is active at that
    // moment.
    explicit HistoryDelegate(EditorContext& form, QObject* parent) : QStyledItemDelegate(parent), m_form(form) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        const VersionView* v = m_form.ActiveImageEnView();
        // Without an active view nothing is drawn, not even the text.
        if (!v) return;
        const QRect r = opt.rect.adjusted(6, 6, -6, -6);
        if (opt.state & QStyle::State_Selected) p->fillRect(r, kSelectedFill);
        // Row 0 is Start and row undoCount is the current state, so a row is grey only past it:
        // with 3 undo steps, rows 4 and up.
        p->setPen(index.row() > v->image().history.undoCount() ? kRedoText : QColor(Qt::white));
        p->setFont(opt.font);
        // The text starts 6 pixels inside the fill and is centred in the full row height, not the
        // inset one.
        const QRect text(r.left() + 6, opt.rect.top(), opt.rect.right() - r.left() - 6, opt.rect.height());
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(opt, index).width(), kItemHeight};
    }

private:
    EditorContext& m_form;
};

} // namespace

THistoryPanel::THistoryPanel(EditorContext& form, QWidget* host) : QObject(host), m_form(form) {
    // May be null when the host has no vertical layout; the widgets are then created but not
    // placed.
    QVBoxLayout* l = panelBody(host);

    lbHistory = panelList(host, "lbHistory");
    lbHistory->setItemDelegate(new HistoryDelegate(form, lbHistory));
    // Watches the list's resizes to keep the empty label centred.
    lbHistory->installEventFilter(this);
    lblNoEvents = emptyListLabel(form, lbHistory, "lblNoEvents", "No Events");

    QWidget* row = nullptr;
    QHBoxLayout* rl = panelButtonRow(host, row);
    btnHistoryFirst = panelButton(form, row, "btnHistoryFirst", QStringLiteral("|\u25C0"), "First");
    btnHistoryPrevious = panelButton(form, row, "btnHistoryPrevious", QStringLiteral("\u25C0"), "Previous");
    btnHistoryNext = panelButton(form, row, "btnHistoryNext", QStringLiteral("\u25B6"), "Next");
    btnHistoryLast = panelButton(form, row, "btnHistoryLast", QStringLiteral("\u25B6|"), "Last");
    btnHistoryClear = panelButton(form, row, "btnHistoryClear", QStringLiteral("\u2715"), "Clear All");
    for (QToolButton* b : {btnHistoryFirst, btnHistoryPrevious, btnHistoryNext, btnHistoryLast}) rl->addWidget(b);
    rl->addStretch(1);
    rl->addWidget(btnHistoryClear);
    if (l) {
        l->addWidget(lbHistory, 1);
        l->addWidget(row);
    }

    // Only the user's choices jump; rows selected by code come with SkipHistoryClick set or
    // equal the current state.
    connect(lbHistory, &QListWidget::currentRowChanged, this, [this] { lbHistoryClick(); });
    CommandRegistry& c = form.commands();
    const QString edit = QStringLiteral("Edit");
    // The Edit commands are added to the dialog parent so their shortcuts act in its window, not
    // only in the panel.
    for (QAction* a : {c.add(QStringLiteral("ActionUndo"), edit, QStringLiteral("Undo"), [this] { ActionUndoExecute(); },
                             QKeySequence(Qt::CTRL | Qt::Key_Z)),
                       c.add(QStringLiteral("ActionRedo"), edit, QStringLiteral("Redo"), [this] { ActionRedoExecute(); },
                             QKeySequence(Qt::CTRL | Qt::Key_Y)),
                       c.add(QStringLiteral("ActionClearHistory"), edit, QStringLiteral("Clear History"),
                             [this] { ActionClearHistoryExecute(); })})
        form.dialogParent()->addAction(a);
    // The panel's buttons are commands of their own, so their enabling rules live with the others.
    const QString history = QStringLiteral("History");
    bindButton(btnHistoryFirst, c.add(QStringLiteral("btnHistoryFirst"), history, QStringLiteral("First"), [this] { btnHistoryFirstClick(); }));
    bindButton(btnHistoryPrevious, c.add(QStringLiteral("btnHistoryPrevious"), history, QStringLiteral("Previous"), [this] { btnHistoryPreviousClick(); }));
    bindButton(btnHistoryNext, c.add(QStringLiteral("btnHistoryNext"), history, QStringLiteral("Next"), [this] { btnHistoryNextClick(); }));
    bindButton(btnHistoryLast, c.add(QStringLiteral("btnHistoryLast"), history, QStringLiteral("Last"), [this] { btnHistoryLastClick(); }));
    // Clear All goes through the ActionClearHistory command, so it asks the same confirmation.
    bindButton(btnHistoryClear, c.add(QStringLiteral("btnHistoryClear"), history, QStringLiteral("Clear All"),
                                      [this] { m_form.commands().trigger(QStringLiteral("ActionClearHistory")); }));
    UpdateHistoryList();
}

// With 2 undo steps and 1 redo step the rows are Start, undoCaption(1), undoCaption(0),
// redoCaption(0), and the current state is row 2.
QStringList THistoryPanel::historyItems(const imaging::History& h) {
    QStringList items{translate(QStringLiteral("Start"))};
    for (int i = h.undoCount() - 1; i >= 0; --i) items << h.undoCaption(i);
    for (int i = 0; i < h.redoCount(); ++i) items << h.redoCaption(i);
    return items;
}

// Without a view the list is emptied and only the label and enabling are refreshed.
void THistoryPanel::UpdateHistoryList() {
    VersionView* v = m_form.ActiveImageEnView();
    if (!v) {
        lbHistory->clear();
        UpdateLabelNoEvents();
        updateCommandStates();
        return;
    }
    const imaging::History& h = v->image().history;
    {
        // Adding or removing rows can move the current row and emit currentRowChanged; the flag
        // makes lbHistoryClick ignore those, and the scope guard clears it on every exit from the
        // block.
        SkipHistoryClick = true;
        const auto done = qScopeGuard([this] { SkipHistoryClick = false; });
        const QStringList wanted = historyItems(h);
        // Fewest changes: grow or shrink at the end, then rewrite the rows that differ.
        while (lbHistory->count() < wanted.size()) lbHistory->addItem(wanted[lbHistory->count()]);
        while (lbHistory->count() > wanted.size()) delete lbHistory->takeItem(lbHistory->count() - 1);
        // Rows are compared by text, so a step with the same caption at the same place is left
        // untouched.
        for (int i = 0; i < wanted.size(); ++i)
            if (lbHistory->item(i)->text() != wanted[i]) lbHistory->item(i)->setText(wanted[i]);
    }
    {
        // Selecting the current state is not a jump, so the signal is blocked outright here.
        const QSignalBlocker block(lbHistory);
        lbHistory->setCurrentRow(h.undoCount());
    }
    // Grey and white depend on the undo count, not the row text, so unchanged rows still need a
    // repaint.
    lbHistory->viewport()->update();
    UpdateLabelNoEvents();
    updateCommandStates();
}

// Turns the chosen row into an undo or redo step count measured from the current state at row
// undoCount.
void THistoryPanel::lbHistoryClick() {
    VersionView* v = m_form.ActiveImageEnView();
    const int i = lbHistory->currentRow();
    // The row is -1 when the list has no current row, as after clear().
    if (!v || SkipHistoryClick || i < 0) return;
    imaging::History& h = v->image().history;
    const int u = h.undoCount();
    if (i == u) return;
    // The list already shows the target; the history signal only confirms it.
    if (i > u) v->version()->redoAt(qMin(i - u - 1, h.redoCount() - 1));
    else v->version()->undoAt(u - i - 1);
    lbHistory->viewport()->update();
}

// setCurrentRow emits nothing for the row already current, so that case calls the handler
// directly, which does nothing if the row is the current state.
void THistoryPanel::selectAndJump(int row) {
    if (row < 0 || row >= lbHistory->count()) return;
    if (lbHistory->currentRow() != row) lbHistory->setCurrentRow(row); // jumps through currentRowChanged
    else lbHistoryClick();
}

void THistoryPanel::btnHistoryFirstClick() { selectAndJump(0); }
void THistoryPanel::btnHistoryLastClick() { selectAndJump(lbHistory->count() - 1); }
// Previous and Next move from the selected row; with no selected row, Previous does nothing and
// Next goes to row 0.
void THistoryPanel::btnHistoryPreviousClick() {
    if (lbHistory->currentRow() > 0) selectAndJump(lbHistory->currentRow() - 1);
}
void THistoryPanel::btnHistoryNextClick() {
    if (lbHistory->currentRow() < lbHistory->count() - 1) selectAndJump(lbHistory->currentRow() + 1);
}

void THistoryPanel::ActionUndoExecute() {
    VersionView* v = m_form.ActiveImageEnView();
    // The history is checked again when run, so an empty one makes this a no-op.
    if (!v || !v->image().history.canUndo()) return;
    v->version()->undo(); // the version's signals refill the list and the commands
}

void THistoryPanel::ActionRedoExecute() {
    VersionView* v = m_form.ActiveImageEnView();
    if (!v || !v->image().history.canRedo()) return;
    v->version()->redo();
}

void THistoryPanel::ActionClearHistoryExecute() {
    VersionView* v = m_form.ActiveImageEnView();
    if (!v) return;
    // Only an explicit Yes clears; Cancel or closing the box keeps the history.
    if (MessageDlg(translate(QStringLiteral("Clear all history of changes?")), mtConfirmation, mbYesCancel) != mrYes)
        return;
    v->version()->clearHistory();
}

// Keeps one undo entry for a run of layer property changes: while the newest entry already carries
// the props caption, further edits add nothing.
void THistoryPanel::AddPropsEditedRecordToHistory() {
    VersionView* v = m_form.ActiveImageEnView();
    if (!v) return;
    imaging::History& h = v->image().history;
    const QString caption = translate(QLatin1String(kPropsCaption));
    if (h.canUndo() && h.undoCaption(0) == caption) return;
    // Otherwise a new entry is saved from the current image under that caption, the view is marked
    // modified and the version told its history changed.
    h.saveUndo(v->image(), caption);
    v->setModified(true);
    v->version()->notifyHistory();
}

void THistoryPanel::UpdateLabelNoEvents() {
    // With a view the list holds at least Start after UpdateHistoryList, so in practice the label
    // shows only when no view is active.
    const bool show = lbHistory->count() == 0 || !m_form.ActiveImageEnView();
    // Sized to its text first so the centring below uses the real width.
    lblNoEvents->adjustSize();
    lblNoEvents->move((lbHistory->width() - lblNoEvents->width()) / 2, (lbHistory->height() - lblNoEvents->height()) / 2);
    lblNoEvents->setVisible(show);
}

void THistoryPanel::updateCommandStates() {
    const VersionView* v = m_form.ActiveImageEnView();
    const imaging::History* h = v ? &v->image().history : nullptr;
    const bool canUndo = h && h->canUndo(), canRedo = h && h->canRedo();
    CommandRegistry& c = m_form.commands();
    // First, Previous and the panel's Clear button need an undo step; Next and Last need a redo
    // step.
    for (const char* n : {"btnHistoryFirst", "btnHistoryPrevious", "btnHistoryClear"})
        if (QAction* a = c.action(QLatin1String(n))) a->setEnabled(canUndo);
    for (const char* n : {"btnHistoryNext", "btnHistoryLast"})
        if (QAction* a = c.action(QLatin1String(n))) a->setEnabled(canRedo);
    if (QAction* a = c.action(QStringLiteral("ActionUndo"))) {
        a->setEnabled(canUndo);
        // The caption names the newest step, as Undo followed by undoCaption(0); with nothing to
        // undo it reads Undo last change.
        a->setText(canUndo ? translate(QStringLiteral("Undo")) + QLatin1Char(' ') + h->undoCaption(0)
                           : translate(QStringLiteral("Undo last change")));
    }
    if (QAction* a = c.action(QStringLiteral("ActionRedo"))) {
        a->setEnabled(canRedo);
        a->setText(canRedo ? translate(QStringLiteral("Redo")) + QLatin1Char(' ') + h->redoCaption(0)
                           : translate(QStringLiteral("Redo")));
    }
    // Clear History needs only a view, unlike the panel's Clear button, which also needs an undo
    // step.
    if (QAction* a = c.action(QStringLiteral("ActionClearHistory"))) a->setEnabled(v != nullptr);
}

// Never consumes an event; it only re-centres the empty label when the list is resized.
bool THistoryPanel::eventFilter(QObject* o, QEvent* e) {
    if (o == lbHistory && e->type() == QEvent::Resize) UpdateLabelNoEvents();
    return QObject::eventFilter(o, e);
}

} // namespace kv::editor
