#include "editor/document/versionspanel.h"

#include "editor/app/closetabsheet.h"
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/translation.h"
#include "editor/document/panelparts.h"
#include "editor/document/versionview.h"
#include "imaging/render/compositor.h"

#include <QAction>
#include <QBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <opencv2/imgproc.hpp>

namespace kv::editor {

namespace {
const QColor kThumbBackground(45, 49, 52);
const QColor kSelectedFill(91, 95, 97);

// The view's current image scaled to fit a square of `side` (small images grow), over the
// panel's colour, cut to the scaled size.
QImage thumbnailOf(const imaging::Image& img, int side) {
    const QRect canvas = imaging::canvasRect(img.layers);
    if (canvas.width() <= 0 || canvas.height() <= 0) return {};
    const double k = qMin(double(side) / canvas.width(), double(side) / canvas.height());
    const QSize size(qMax(1, qRound(canvas.width() * k)), qMax(1, qRound(canvas.height() * k)));
    QImage scaled;
    // A lone opaque background is scaled in place: flattening a 24 MP copy of every version
    // would make each tab change slow.
    const imaging::ImageLayer* bg = img.layers.background();
    if (img.layers.count() == 1 && bg && bg->visible && !bg->bitmap.hasAlpha() &&
        bg->bitmap.format() == imaging::PixelFormat::ie24RGB && bg->bitmap.size() == canvas.size()) {
        // Point-sample down to 8x the thumbnail first: area-averaging all 24 MP for a 35-pixel
        // picture would cost more than the rest of opening the photo.
        const cv::Mat src = bg->bitmap.constMat();
        const cv::Size mid(std::min(src.cols, size.width() * 8), std::min(src.rows, size.height() * 8));
        cv::Mat sampled, small;
        if (mid.width < src.cols) cv::resize(src, sampled, mid, 0, 0, cv::INTER_NEAREST);
        else sampled = src;
        cv::resize(sampled, small, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_AREA);
        scaled = QImage(small.data, small.cols, small.rows, int(small.step), QImage::Format_BGR888).copy();
    } else {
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
    VersionsDelegate(TQuintelMainForm& form, TVersionsPanel& panel, QObject* parent)
        : QStyledItemDelegate(parent), m_form(form), m_panel(panel) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        if (!m_form.ActiveImageEnView()) return;
        const QRect& r = opt.rect;
        p->fillRect(r, (opt.state & QStyle::State_Selected) ? kSelectedFill : opt.palette.color(QPalette::Base));
        const int h = r.height(), d = h / 40;
        const QRect thumbArea(QPoint(r.left() + d, r.top() + d), QPoint(r.left() + h - d, r.bottom() - d));
        if (index.row() < m_panel.VersionImages.size()) {
            const QImage& t = m_panel.VersionImages[index.row()];
            p->drawImage(thumbArea.center() - QPoint(t.width() / 2, t.height() / 2), t);
        }
        QFont f = opt.font;
        f.setBold(index.row() == 0);
        p->setFont(f);
        p->setPen(Qt::white);
        m_panel.LeftPosForEdit = thumbArea.right() + 1 + 6;
        p->drawText(QRect(m_panel.LeftPosForEdit, r.top(), r.right() - m_panel.LeftPosForEdit, h),
                    Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(opt, index).width(), TVersionsPanel::kItemHeight};
    }

private:
    TQuintelMainForm& m_form;
    TVersionsPanel& m_panel;
};

} // namespace

TVersionsPanel::TVersionsPanel(TQuintelMainForm& form, QWidget* host) : QObject(host), m_form(form) {
    QVBoxLayout* l = panelBody(host);

    lbVersions = panelList(host, "lbVersions");
    lbVersions->setItemDelegate(new VersionsDelegate(form, *this, lbVersions));
    lbVersions->setContextMenuPolicy(Qt::CustomContextMenu);
    lbVersions->installEventFilter(this);
    lblNoVariants = emptyListLabel(form, lbVersions, "lblNoVariants", "No Variants");
    Edit1 = new QLineEdit(lbVersions);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->hide();
    Edit1->installEventFilter(this);

    QWidget* row = nullptr;
    QHBoxLayout* rl = panelButtonRow(host, row);
    btAddVersion = panelButton(form, row, "btAddVersion", QStringLiteral("+"), "Duplicate as Variant");
    btnSetAsMainVersion = panelButton(form, row, "btnSetAsMainVersion", QStringLiteral("\u2605"), "Set As Default");
    btnRemoveVersion = panelButton(form, row, "btnRemoveVersion", QStringLiteral("\u2715"), "Remove Variant");
    rl->addWidget(btAddVersion);
    rl->addWidget(btnSetAsMainVersion);
    rl->addStretch(1);
    rl->addWidget(btnRemoveVersion);
    if (l) {
        l->addWidget(lbVersions, 1);
        l->addWidget(row);
    }

    PopupMenu1 = new QMenu(lbVersions);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char* name, const char* caption, const char* suffix, auto slot) {
        QAction* a = PopupMenu1->addAction(translate(QLatin1String(caption)) + QLatin1String(suffix));
        a->setObjectName(QLatin1String(name));
        a->setProperty("kvCaption", QLatin1String(caption));
        a->setProperty("kvSuffix", QLatin1String(suffix));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    miDuplicateVersion = item("miDuplicateVersion", "Duplicate as Variant", "", [this] { btAddVersionClick(); });
    miAddVersionsUsingPresets = item("miAddVersionsUsingPresets", "Add Variants Using Presets", "",
                                     [this] { m_form.commands().trigger(QStringLiteral("btnCreateVersionsUsingPresets")); });
    miSetAsDefault = item("miSetAsDefault", "Set As Default", "", [this] { btnSetAsMainVersionClick(); });
    miRemoveVersion = item("miRemoveVersion", "Remove Variant", "", [this] { btnRemoveVersionClick(); });
    PopupMenu1->addSeparator();
    miRenameVersion = item("miRenameVersion", "Rename", "...", [this] { miRenameVersionClick(); });
    connect(lbVersions, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        for (QAction* a : PopupMenu1->actions())
            if (!a->isSeparator())
                a->setText(translate(a->property("kvCaption").toString()) + a->property("kvSuffix").toString());
        updateButtons();
        PopupMenu1->popup(lbVersions->viewport()->mapToGlobal(pos));
    });

    connect(lbVersions, &QListWidget::itemClicked, this, [this] { lbVersionsClick(true); });
    connect(btAddVersion, &QToolButton::clicked, this, [this] { btAddVersionClick(); });
    connect(btnRemoveVersion, &QToolButton::clicked, this, &TVersionsPanel::btnRemoveVersionClick);
    connect(btnSetAsMainVersion, &QToolButton::clicked, this, &TVersionsPanel::btnSetAsMainVersionClick);

    inputQuery = [this](const QString& title, const QString& prompt, QString& value) {
        bool ok = false;
        const QString t = QInputDialog::getText(m_form.window(), title, prompt, QLineEdit::Normal, value, &ok);
        if (ok) value = t;
        return ok;
    };
    lbVersionsUpdate();
}

TVersionsPanel::~TVersionsPanel() { VersionImages.clear(); }

QString TVersionsPanel::duplicateName(const QString& source, const QStringList& taken) {
    const QString format = translate(QStringLiteral("Copy %s of %s"));
    for (int n = 1;; ++n) {
        QString name = format;
        const int first = name.indexOf(QLatin1String("%s"));
        if (first >= 0) name.replace(first, 2, QString::number(n));
        const int second = name.indexOf(QLatin1String("%s"), first < 0 ? 0 : first);
        if (second >= 0) name.replace(second, 2, source);
        if (!taken.contains(name)) return name;
    }
}

TVersionsPanel::RenameCheck TVersionsPanel::checkRename(const QString& oldName, const QString& typed,
                                                        const QStringList& names) {
    // An empty name would leave the version without one (the project file needs it).
    if (typed == oldName || typed.trimmed().isEmpty()) return RenameCheck::Unchanged;
    for (const QString& n : names)
        if (n.compare(typed, Qt::CaseInsensitive) == 0) return RenameCheck::Taken;
    return RenameCheck::Allowed;
}

TCloseTabSheet* TVersionsPanel::activeTab() const { return m_form.pgcEditor->sheet(m_form.pgcEditor->currentIndex()); }

QStringList TVersionsPanel::listNames() const {
    QStringList r;
    for (int i = 0; i < lbVersions->count(); ++i) r << lbVersions->item(i)->text();
    return r;
}

void TVersionsPanel::lbVersionsUpdate() {
    const QSignalBlocker block(lbVersions);
    lbVersions->clear();
    VersionImages.clear();
    const TCloseTabSheet* tab = activeTab();
    if (!tab) {
        UpdateLabelNoVariants();
        updateButtons();
        return;
    }
    const int side = kItemHeight - kItemHeight / 20;
    int shown = -1;
    const QList<VersionView*> views = tab->views();
    for (int i = 0; i < views.size(); ++i) {
        lbVersions->addItem(views[i]->VersionName());
        VersionImages.append(thumbnailOf(views[i]->image(), side));
        if (!views[i]->isHidden()) shown = i;
    }
    lbVersions->setCurrentRow(shown);
    if (shown < 0) lbVersions->clearSelection();
    UpdateLabelNoVariants();
    updateButtons();
}

void TVersionsPanel::lbVersionsClick(bool fromUser) {
    TCloseTabSheet* tab = activeTab();
    const int index = lbVersions->currentRow();
    if (!tab || index < 0) return;
    const QString name = lbVersions->item(index)->text();
    VersionView* shown = nullptr;
    for (VersionView* v : tab->views()) {
        const bool show = v->VersionName() == name;
        v->setVisible(show);
        if (show) shown = v;
    }
    if (shown) {
        shown->setZoomFilter(imaging::rfNone);
        shown->setDelayZoomFilter(true, 20);
        shown->setRulersVisible(m_form.fCurrentShowRulers);
        shown->setRulerUnits(widgets::RulerUnits(m_form.fCurrentShowRulersUnits));
        if (const auto* bg = shown->image().layers.background()) m_form.tabs().documentPixelFormat = bg->bitmap.format();
        shown->fitWhenSized();
    }
    m_form.UpdateHistoryList();
    m_form.UpdateButtonStatus();
    m_form.UpdateStatusCaption();
    updateButtons();

    if (fromUser && index == PreviouslbVersionsItemIndex) {
        const QRect item = lbVersions->visualItemRect(lbVersions->item(index));
        const int width = lbVersions->width() - LeftPosForEdit - lbVersions->width() / 10;
        Edit1->setGeometry(LeftPosForEdit, item.top() + qRound(item.height() / 4.0), qMax(20, width), Edit1->sizeHint().height());
        Edit1->setText(name);
        Edit1->show();
        Edit1->setFocus();
    } else {
        Edit1->hide();
    }
    PreviouslbVersionsItemIndex = index;
}

void TVersionsPanel::configureVersionView(VersionView* view, const VersionView* like) {
    m_form.tabs().configureView(view);
    view->TheFileName = like ? like->TheFileName : QString();
    view->image().history.setLimit(imaging::History::kDefaultLimit);
}

VersionView* TVersionsPanel::btAddVersionClick() {
    TCloseTabSheet* tab = activeTab();
    VersionView* source = m_form.ActiveImageEnView();
    if (!tab || !source) return nullptr;
    auto* view = new VersionView(tab);
    view->hide();
    // Layers share their pixels with the source until one of the two is edited.
    imaging::Image copy = source->image();
    copy.history.clear();
    view->setImage(std::move(copy));
    QStringList taken;
    for (const VersionView* v : tab->views()) taken << v->VersionName();
    view->setVersionName(duplicateName(source->VersionName(), taken));
    configureVersionView(view, source);
    tab->addView(view);
    view->hide();
    m_form.UpdateStatusCaption();
    view->setModified(true);
    if (!view->image().layers.isEmpty()) view->image().layers.setCurrentIndex(0);
    m_form.UpdatePageCaptionAndHint();
    lbVersionsUpdate();
    return view;
}

void TVersionsPanel::btnRemoveVersionClick() {
    TCloseTabSheet* tab = activeTab();
    const int index = lbVersions->currentRow();
    if (tab && index >= 0 && lbVersions->count() > 1) {
        const QString name = lbVersions->item(index)->text();
        const QString question = translate(QStringLiteral("Remove the variant \"%s\"?")).replace(QLatin1String("%s"), name);
        if (MessageDlg(question, mtConfirmation, mbYesCancel) == mrYes) {
            {
                const QSignalBlocker block(lbVersions);
                delete lbVersions->takeItem(index);
                if (index < VersionImages.size()) VersionImages.removeAt(index);
                for (VersionView* v : tab->views())
                    if (v->VersionName() == name) {
                        delete v;
                        break;
                    }
                lbVersions->setCurrentRow(qMin(index, lbVersions->count() - 1));
            }
            lbVersionsClick(false);
            if (VersionView* v = m_form.ActiveImageEnView()) v->setModified(true);
            m_form.UpdatePageCaptionAndHint();
            lbVersionsUpdate();
        }
    }
    UpdateLabelNoVariants();
}

void TVersionsPanel::btnSetAsMainVersionClick() {
    TCloseTabSheet* tab = activeTab();
    VersionView* v = m_form.ActiveImageEnView();
    if (!tab || !v) return;
    tab->moveView(tab->views().indexOf(v), 0);
    v->lower();
    v->setModified(true);
    m_form.UpdatePageCaptionAndHint();
    lbVersionsUpdate();
}

void TVersionsPanel::renameSelected(const QString& typed) {
    TCloseTabSheet* tab = activeTab();
    const int index = lbVersions->currentRow();
    if (!tab || index < 0) return;
    const QString old = lbVersions->item(index)->text();
    switch (checkRename(old, typed, listNames())) {
    case RenameCheck::Unchanged:
        break;
    case RenameCheck::Taken:
        MessageDlg(translate(QStringLiteral("Variant with the same name already exists. Please enter another name.")),
                   mtWarning, mbOKOnly);
        break;
    case RenameCheck::Allowed:
        lbVersions->item(index)->setText(typed);
        for (VersionView* v : tab->views())
            if (v->VersionName() == old) {
                v->setVersionName(typed);
                v->setModified(true);
                break;
            }
        break;
    }
}

void TVersionsPanel::miRenameVersionClick() {
    const int index = lbVersions->currentRow();
    if (!activeTab() || index < 0) return;
    QString value = lbVersions->item(index)->text();
    if (inputQuery && inputQuery(translate(QStringLiteral("New Name")), translate(QStringLiteral("Specify new name:")), value))
        renameSelected(value);
    m_form.UpdatePageCaptionAndHint();
}

void TVersionsPanel::Edit1KeyPress(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const int index = lbVersions->currentRow();
        const bool same = index >= 0 && Edit1->text() == lbVersions->item(index)->text();
        if (!same) renameSelected(Edit1->text());
        Edit1->hide();
        lbVersions->setFocus();
        if (!same) m_form.UpdatePageCaptionAndHint();
    } else if (key == Qt::Key_Escape) {
        Edit1->hide();
        lbVersions->setFocus();
    }
}

void TVersionsPanel::UpdateLabelNoVariants() {
    lblNoVariants->adjustSize();
    lblNoVariants->move((lbVersions->width() - lblNoVariants->width()) / 2, lblNoVariants->height() / 2);
    lblNoVariants->setVisible(lbVersions->count() == 0);
}

void TVersionsPanel::updateButtons() {
    const bool view = m_form.ActiveImageEnView() != nullptr;
    const bool canRemove = view && lbVersions->count() > 1;
    const bool canPromote = view && lbVersions->currentRow() > 0;
    btAddVersion->setEnabled(view);
    miDuplicateVersion->setEnabled(view);
    btnRemoveVersion->setEnabled(canRemove);
    miRemoveVersion->setEnabled(canRemove);
    btnSetAsMainVersion->setEnabled(canPromote);
    miSetAsDefault->setEnabled(canPromote);
    miRenameVersion->setEnabled(view && lbVersions->currentRow() >= 0);
    QAction* presets = m_form.commands().action(QStringLiteral("btnCreateVersionsUsingPresets"));
    miAddVersionsUsingPresets->setEnabled(view && presets && presets->isEnabled());
}

bool TVersionsPanel::eventFilter(QObject* o, QEvent* e) {
    if (o == Edit1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            Edit1KeyPress(key);
            return true;
        }
    }
    if (o == lbVersions && e->type() == QEvent::Resize) UpdateLabelNoVariants();
    return QObject::eventFilter(o, e);
}

} // namespace kv::editor
