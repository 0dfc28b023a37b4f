/*
 * Drives the variants panel. Its list rows mirror the active document's versions and are painted
 * by a delegate from a parallel list of thumbnails, with buttons and a context menu to duplicate,
 * remove, promote and rename versions. lbVersionsUpdate rebuilds the rows and thumbnails from the
 * document and highlights the version the active view shows. lbVersionsClick goes the other way,
 * activating the highlighted version and refreshing the editor. The buttons are bound to registry
 * commands, and updateButtons enables them and the menu items by one set of rules. An event filter
 * handles the inline rename keys and marks key presses, so arrow-key moves also switch the shown
 * version.
 */
#include "editor/document/versionspanel.h"

#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/prompts.h"
#include "editor/services/translation.h"
#include "editor/document/panelparts.h"
#include "editor/document/versionview.h"
#include "imaging/render/compositor.h"

#include <QAction>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <utility>
#include <opencv2/imgproc.hpp>

namespace kv::editor {

namespace {
// Shows through any transparent pixels of the scaled picture, since the thumbnail is exactly the
// scaled size.
const QColor kThumbBackground(45, 49, 52);
const QColor kSelectedFill(91, 95, 97);

// The view's current image scaled to fit a square of `side` (small images grow), over the
// panel's colour, cut to the scaled size.
QImage thumbnailOf(const imaging::Image& img, int side) {
    const QRect canvas = imaging::canvasRect(img.layers);
    if (canvas.width() <= 0 || canvas.height() <= 0) return {};
    // k fits the canvas inside the square: a 6000x4000 canvas with side 35 gives k = 35/6000 and a
    // 35x23 thumbnail; qMax keeps at least one pixel per axis for very thin canvases.
    const double k = qMin(double(side) / canvas.width(), double(side) / canvas.height());
    const QSize size(qMax(1, qRound(canvas.width() * k)), qMax(1, qRound(canvas.height() * k)));
    QImage scaled;
    // A lone opaque background is scaled in place: flattening a 24 MP copy of every version
    // would make each tab change slow.
    const imaging::ImageLayer* bg = img.layers.background();
    // The fast path needs the bitmap to be the whole picture: a single visible, opaque, 24-bit
    // layer exactly the canvas size; any other stack goes through flatten.
    if (img.layers.count() == 1 && bg && bg->visible && !bg->bitmap.hasAlpha() &&
        bg->bitmap.format() == imaging::PixelFormat::ie24RGB && bg->bitmap.size() == canvas.size()) {
        // Point-sample down to 8x the thumbnail first: area-averaging all 24 MP for a 35-pixel
        // picture would cost more than the rest of opening the photo.
        const cv::Mat src = bg->bitmap.constMat();
        // mid is eight times the target per axis but never more than the source: a 35x23 thumbnail
        // of a 6000x4000 photo samples to 280x184 first.
        const cv::Size mid(std::min(src.cols, size.width() * 8), std::min(src.rows, size.height() * 8));
        cv::Mat sampled, small;
        // Only the width decides whether the nearest-neighbour pass runs; otherwise the source
        // goes straight to the area resize.
        if (mid.width < src.cols) cv::resize(src, sampled, mid, 0, 0, cv::INTER_NEAREST);
        else sampled = src;
        cv::resize(sampled, small, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_AREA);
        // copy() detaches the QImage from the buffer of small, which is released when the function
        // returns.
        scaled = QImage(small.data, small.cols, small.rows, int(small.step), QImage::Format_BGR888).copy();
    } else {
        // Any other stack is flattened and smoothly scaled to the exact size computed above.
        scaled = imaging::flatten(img.layers).toQImage().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage thumb(size, QImage::Format_RGB32);
    thumb.fill(kThumbBackground);
    QPainter p(&thumb);
    p.drawImage(0, 0, scaled);
    return thumb;
}

class VersionsDelegate : public QStyledItemDelegate {
public:
    VersionsDelegate(EditorContext& form, TVersionsPanel& panel, QObject* parent)
        : QStyledItemDelegate(parent), m_form(form), m_panel(panel) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        // Rows are painted only while an image view is active.
        if (!m_form.ActiveImageEnView()) return;
        const QRect& r = opt.rect;
        p->fillRect(r, (opt.state & QStyle::State_Selected) ? kSelectedFill : opt.palette.color(QPalette::Base));
        // d is a margin of one fortieth of the row height; for the 36-pixel rows it is 0, so the
        // thumbnail area is roughly a square of the full row height at the left.
        const int h = r.height(), d = h / 40;
        const QRect thumbArea(QPoint(r.left() + d, r.top() + d), QPoint(r.left() + h - d, r.bottom() - d));
        // A row without a thumbnail in VersionImages gets only its text.
        if (index.row() < m_panel.VersionImages.size()) {
            const QImage& t = m_panel.VersionImages[index.row()];
            p->drawImage(thumbArea.center() - QPoint(t.width() / 2, t.height() / 2), t);
        }
        QFont f = opt.font;
        // Row 0 is drawn bold as the main version; Set As Default is enabled only for rows after
        // it.
        f.setBold(index.row() == 0);
        p->setFont(f);
        p->setPen(Qt::white);
        // Painting records where the text starts, and lbVersionsClick places the inline rename
        // edit at that x, so the edit lines up with the name once a row has been painted.
        m_panel.LeftPosForEdit = thumbArea.right() + 1 + 6;
        p->drawText(QRect(m_panel.LeftPosForEdit, r.top(), r.right() - m_panel.LeftPosForEdit, h),
                    Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        // Fixed row height, also used by lbVersionsUpdate to size the thumbnails.
        return {QStyledItemDelegate::sizeHint(opt, index).width(), TVersionsPanel::kItemHeight};
    }

private:
    EditorContext& m_form;
    TVersionsPanel& m_panel;
};

} // namespace

TVersionsPanel::TVersionsPanel(EditorContext& form, QWidget* host) : QObject(host), m_form(form) {
    QVBoxLayout* l = panelBody(host);

    lbVersions = panelList(host, "lbVersions");
    lbVersions->setItemDelegate(new VersionsDelegate(form, *this, lbVersions));
    lbVersions->setContextMenuPolicy(Qt::CustomContextMenu);
    lbVersions->installEventFilter(this);
    lblNoVariants = emptyListLabel(form, lbVersions, "lblNoVariants", "No Variants");
    // The inline rename field, hidden until a second click on the shown row; the event filter on
    // it takes Enter, Return and Escape.
    Edit1 = new QLineEdit(lbVersions);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->hide();
    Edit1->installEventFilter(this);

    QWidget* row = nullptr;
    QHBoxLayout* rl = panelButtonRow(host, row);
    btAddVersion = panelButton(form, row, "btAddVersion", QStringLiteral("+"), "Duplicate as Variant");
    btnSetAsMainVersion = panelButton(form, row, "btnSetAsMainVersion", QStringLiteral("\u2605"), "Set As Default");
    btnRemoveVersion = panelButton(form, row, "btnRemoveVersion", QStringLiteral("\u2715"), "Remove Variant");
    btnCreateVersionsUsingPresets =
        panelButton(form, row, "btnCreateVersionsUsingPresets", QStringLiteral("\u2726"), "Add Variants Using Presets... ");
    rl->addWidget(btAddVersion);
    rl->addWidget(btnCreateVersionsUsingPresets);
    rl->addWidget(btnSetAsMainVersion);
    rl->addStretch(1);
    rl->addWidget(btnRemoveVersion);
    if (l) {
        l->addWidget(lbVersions, 1);
        l->addWidget(row);
    }

    PopupMenu1 = new QMenu(lbVersions);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Each action keeps its untranslated caption and suffix as properties, so its text can be
    // translated again each time the menu opens.
    auto item = [this](const char* name, const char* caption, const char* suffix, auto slot) {
        QAction* a = PopupMenu1->addAction(translate(QLatin1String(caption)) + QLatin1String(suffix));
        a->setObjectName(QLatin1String(name));
        a->setProperty("kvCaption", QLatin1String(caption));
        a->setProperty("kvSuffix", QLatin1String(suffix));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    miDuplicateVersion = item("miDuplicateVersion", "Duplicate as Variant", "", [this] { btAddVersionClick(); });
    miAddVersionsUsingPresets = item("miAddVersionsUsingPresets", "Add Versions with Presets", "...",
                                     [this] { m_form.commands().trigger(QStringLiteral("btnCreateVersionsUsingPresets")); });
    miSetAsDefault = item("miSetAsDefault", "Set As Default", "", [this] { btnSetAsMainVersionClick(); });
    miRemoveVersion = item("miRemoveVersion", "Remove Variant", "", [this] { btnRemoveVersionClick(); });
    PopupMenu1->addSeparator();
    miRenameVersion = item("miRenameVersion", "Rename", "...", [this] { miRenameVersionClick(); });
    connect(lbVersions, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        for (QAction* a : PopupMenu1->actions())
            if (!a->isSeparator())
                a->setText(translate(a->property("kvCaption").toString()) + a->property("kvSuffix").toString());
        // Enabling is refreshed just before the popup, since the highlight may have changed since
        // the last update.
        updateButtons();
        PopupMenu1->popup(lbVersions->viewport()->mapToGlobal(pos));
    });

    // Only mouse clicks pass fromUser true, which is what allows the inline rename to open.
    connect(lbVersions, &QListWidget::itemClicked, this, [this] { lbVersionsClick(true); });
    // The panel's buttons are commands of their own, so their enabling rules live with the others.
    CommandRegistry& c = m_form.commands();
    const QString variants = QStringLiteral("Variants");
    bindButton(btAddVersion, c.add(QStringLiteral("btAddVersion"), variants, QStringLiteral("Duplicate as Variant"),
                                   [this] { btAddVersionClick(); }));
    bindButton(btnRemoveVersion, c.add(QStringLiteral("btnRemoveVersion"), variants, QStringLiteral("Remove Variant"),
                                       [this] { btnRemoveVersionClick(); }));
    // The presets' commands give this command its handler.
    bindButton(btnCreateVersionsUsingPresets, c.add(QStringLiteral("btnCreateVersionsUsingPresets"), variants,
                                                    QStringLiteral("Add Variants Using Presets"), {}, {}, true));
    bindButton(btnSetAsMainVersion, c.add(QStringLiteral("btnSetAsMainVersion"), variants, QStringLiteral("Set As Default"),
                                          [this] { btnSetAsMainVersionClick(); }));

    // Arrow keys move the highlight: the highlighted version is the one shown, so Remove and
    // Rename always act on the version on screen.
    connect(lbVersions, &QListWidget::currentRowChanged, this, [this](int row) {
        // std::exchange reads and clears the mark at once, so one key press lets through at most
        // one row change; changes from clicks or from code are ignored here.
        if (!std::exchange(m_keyMoves, false)) return; // clicks and code select through lbVersionsClick
        // A row of -1, which setCurrentRow(-1) or an emptied list produce, activates nothing.
        if (row >= 0 && activeDocument()) lbVersionsClick(false);
    });
    lbVersionsUpdate();
}

TVersionsPanel::~TVersionsPanel() { VersionImages.clear(); }

// The translated pattern has two %s places; the document chooses the first numbered copy name of
// the source that is not already taken.
QString TVersionsPanel::duplicateName(const QString& source, const QStringList& taken) {
    return imaging::Document::duplicateName(source, taken, translate(QStringLiteral("Copy %s of %s")));
}

imaging::Document* TVersionsPanel::activeDocument() const { return m_form.activeDocument(); }

imaging::Version* TVersionsPanel::selectedVersion() const {
    const imaging::Document* doc = activeDocument();
    // Row index equals version index, because lbVersionsUpdate adds the rows in document order.
    return doc ? doc->version(lbVersions->currentRow()) : nullptr;
}

void TVersionsPanel::lbVersionsUpdate() {
    // Signals are blocked so clearing and refilling the list neither fires currentRowChanged nor
    // reaches lbVersionsClick.
    const QSignalBlocker block(lbVersions);
    lbVersions->clear();
    VersionImages.clear();
    const imaging::Document* doc = activeDocument();
    if (!doc) {
        UpdateLabelNoVariants();
        updateButtons();
        return;
    }
    // side = 36 - 36/20 = 35, leaving a one-pixel margin inside each row.
    const int side = kItemHeight - kItemHeight / 20;
    const VersionView* active = m_form.ActiveImageEnView();
    int shown = -1;
    for (int i = 0; i < doc->count(); ++i) {
        const imaging::Version* v = doc->version(i);
        lbVersions->addItem(v->name());
        VersionImages.append(thumbnailOf(v->image(), side));
        if (active && active->version() == v) shown = i;
    }
    // When the active view shows no version of this document, shown stays -1: no row is current
    // and clearSelection drops any leftover highlight.
    lbVersions->setCurrentRow(shown);
    if (shown < 0) lbVersions->clearSelection();
    UpdateLabelNoVariants();
    updateButtons();
}

void TVersionsPanel::lbVersionsClick(bool fromUser) {
    const int index = lbVersions->currentRow();
    if (!activeDocument() || index < 0) return;
    // The row's text is kept to fill the inline edit below.
    const QString name = lbVersions->item(index)->text();
    // Switches the editor to the highlighted version's view, then refreshes history, buttons and
    // caption to match it.
    m_form.activateVersion(m_form.viewOf(selectedVersion()));
    m_form.UpdateHistoryList();
    m_form.UpdateButtonStatus();
    m_form.UpdateStatusCaption();
    updateButtons();

    // A second click on the row already shown renames it; the click that follows "Set As Default"
    // or any change of the list is a first click again.
    if (fromUser && index == PreviouslbVersionsItemIndex) {
        const QRect item = lbVersions->visualItemRect(lbVersions->item(index));
        // The edit starts at the painted text and stops a tenth of the list width short of the
        // right edge, with at least 20 pixels: a 300-pixel list with text at 43 gives 300 - 43 -
        // 30 = 227.
        const int width = lbVersions->width() - LeftPosForEdit - lbVersions->width() / 10;
        Edit1->setGeometry(LeftPosForEdit, item.top() + qRound(item.height() / 4.0), qMax(20, width), Edit1->sizeHint().height());
        Edit1->setText(name);
        Edit1->show();
        Edit1->setFocus();
    } else {
        Edit1->hide();
    }
    // Stored on every call, including calls from code, so only a click on the row that was already
    // current opens the edit.
    PreviouslbVersionsItemIndex = index;
}

VersionView* TVersionsPanel::btAddVersionClick() {
    imaging::Document* doc = activeDocument();
    VersionView* source = m_form.ActiveImageEnView();
    if (!doc || !source) return nullptr;
    // Returns the view of the new copy, or null when no document or view is active.
    return m_form.viewOf(doc->duplicate(source->version(), translate(QStringLiteral("Copy %s of %s"))));
}

void TVersionsPanel::btnRemoveVersionClick() {
    imaging::Document* doc = activeDocument();
    const int index = lbVersions->currentRow();
    imaging::Version* version = selectedVersion();
    // A document never loses its last version: with one left, only the label is updated.
    if (doc && version && doc->count() > 1) {
        const QString question = translate(QStringLiteral("Remove the variant \"%s\"?")).replace(QLatin1String("%s"), version->name());
        if (MessageDlg(question, mtConfirmation, mbYesCancel) == mrYes) {
            doc->remove(version);
            // Clamps the old row to the list's last row, so a row stays highlighted even when the
            // removed version was the last one.
            lbVersions->setCurrentRow(qMin(index, lbVersions->count() - 1));
            // Passes fromUser false so the editor shows the newly highlighted version without
            // opening the inline edit.
            lbVersionsClick(false);
            // The document lost a version: that is an unsaved change of what remains.
            if (VersionView* v = m_form.ActiveImageEnView()) v->setModified(true);
        }
    }
    UpdateLabelNoVariants();
}

void TVersionsPanel::btnSetAsMainVersionClick() {
    imaging::Document* doc = activeDocument();
    VersionView* v = m_form.ActiveImageEnView();
    if (!doc || !v) return;
    doc->promote(v->version());
    // The rows moved under the pointer: the next click on a row is a first click.
    PreviouslbVersionsItemIndex = -1;
}

void TVersionsPanel::renameSelected(const QString& typed) {
    imaging::Document* doc = activeDocument();
    imaging::Version* version = selectedVersion();
    if (!doc || !version) return;
    // Only the Taken and Invalid results produce a warning; Unchanged and Allowed pass silently.
    switch (doc->rename(version, typed)) {
    case RenameCheck::Unchanged:
    case RenameCheck::Allowed:
        break;
    case RenameCheck::Taken:
        MessageDlg(translate(QStringLiteral("Variant with the same name already exists. Please enter another name.")),
                   mtWarning, mbOKOnly);
        break;
    case RenameCheck::Invalid:
        MessageDlg(translate(QStringLiteral("A variant name cannot contain \";\" or line breaks. Please enter another name.")),
                   mtWarning, mbOKOnly);
        break;
    }
}

void TVersionsPanel::miRenameVersionClick() {
    const int index = lbVersions->currentRow();
    if (!activeDocument() || index < 0) return;
    QString value = lbVersions->item(index)->text();
    // value starts as the current name and receives the typed text; a cancelled prompt renames
    // nothing.
    if (Prompts::instance().inputQuery(translate(QStringLiteral("New Name")), translate(QStringLiteral("Specify new name:")), value))
        renameSelected(value);
}

void TVersionsPanel::Edit1KeyPress(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const int index = lbVersions->currentRow();
        // Enter with the text unchanged skips renameSelected, so no check or warning runs.
        const bool same = index >= 0 && Edit1->text() == lbVersions->item(index)->text();
        if (!same) renameSelected(Edit1->text());
        Edit1->hide();
        lbVersions->setFocus();
    } else if (key == Qt::Key_Escape) {
        Edit1->hide();
        lbVersions->setFocus();
    }
}

void TVersionsPanel::UpdateLabelNoVariants() {
    lblNoVariants->adjustSize();
    // Centred horizontally and placed half its own height below the top of the list; the event
    // filter calls this again on every resize.
    lblNoVariants->move((lbVersions->width() - lblNoVariants->width()) / 2, lblNoVariants->height() / 2);
    lblNoVariants->setVisible(lbVersions->count() == 0);
}

void TVersionsPanel::updateButtons() {
    const bool view = m_form.ActiveImageEnView() != nullptr;
    // Remove needs at least two rows, as btnRemoveVersionClick also requires, and promote needs a
    // current row after row 0.
    const bool canRemove = view && lbVersions->count() > 1;
    const bool canPromote = view && lbVersions->currentRow() > 0;
    // The same rules as the command table, applied at once for the panel's own changes.
    CommandRegistry& c = m_form.commands();
    c.action(QStringLiteral("btAddVersion"))->setEnabled(view);
    c.action(QStringLiteral("btnRemoveVersion"))->setEnabled(canRemove);
    c.action(QStringLiteral("btnSetAsMainVersion"))->setEnabled(canPromote);
    miDuplicateVersion->setEnabled(view);
    miRemoveVersion->setEnabled(canRemove);
    miSetAsDefault->setEnabled(canPromote);
    miRenameVersion->setEnabled(view && lbVersions->currentRow() >= 0);
    // The menu item follows the presets command, whose enabling is decided by that command's own
    // rules; a missing action leaves the item disabled.
    QAction* presets = m_form.commands().action(QStringLiteral("btnCreateVersionsUsingPresets"));
    miAddVersionsUsingPresets->setEnabled(view && presets && presets->isEnabled());
}

bool TVersionsPanel::eventFilter(QObject* o, QEvent* e) {
    if (o == Edit1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            Edit1KeyPress(key);
            // Returning true keeps the line edit from also handling these keys.
            return true;
        }
    }
    if (o == lbVersions && e->type() == QEvent::Resize) UpdateLabelNoVariants();
    if (o == lbVersions && e->type() == QEvent::KeyPress) {
        // The list moves its highlight after this filter; a key that moves nothing clears the mark.
        m_keyMoves = true;
        // A zero-delay timer clears the mark after the list has handled the key; if the key moved
        // the highlight, currentRowChanged has already used the mark.
        QTimer::singleShot(0, this, [this] { m_keyMoves = false; });
    }
    return QObject::eventFilter(o, e);
}

} // namespace kv::editor
