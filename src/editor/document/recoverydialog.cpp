/*
 * Builds the start-up recovery question from autosave entries. Each entry becomes one checkable
 * list row, with a centred thumbnail and lines of text, and every row starts checked. Three
 * buttons each record a choice through choose. Later rejects the dialog while Recover and Discard
 * accept it, so callers read choice() and checkedRows() after it closes. The row helpers let code
 * read and tick rows without a user.
 */
#include "editor/document/recoverydialog.h"

#include "editor/services/translation.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::editor {

namespace {
constexpr int kThumbSide = 96;

// Pads the thumbnail into a transparent 96x96 square so every row's icon has the same size; a null
// thumbnail gives an empty square.
QIcon thumbnailIcon(const QImage& thumbnail) {
    QPixmap square(kThumbSide, kThumbSide);
    square.fill(Qt::transparent);
    if (!thumbnail.isNull()) {
        const QImage scaled = thumbnail.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter p(&square);
        // Centres the scaled picture: a 400x300 thumbnail scales to 96x72 and is drawn at (0, 12).
        p.drawImage((kThumbSide - scaled.width()) / 2, (kThumbSide - scaled.height()) / 2, scaled);
    }
    return QIcon(square);
}
} // namespace

AutosaveRecoveryDialog::AutosaveRecoveryDialog(const std::vector<imaging::AutosaveEntry>& entries, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)) {
    setObjectName(QStringLiteral("AutosaveRecoveryDialog"));
    setWindowTitle(translate(QStringLiteral("Recover Documents")));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(translate(QStringLiteral("Kavelio ended without closing these documents. Their unsaved changes were kept:")), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_list->setObjectName(QStringLiteral("lbRecoveredDocuments"));
    m_list->setIconSize(QSize(kThumbSide, kThumbSide));
    m_list->setSpacing(2);
    for (const imaging::AutosaveEntry& e : entries) {
        QStringList lines{e.record.caption};
        // The original path is added only when it is known and differs from the caption.
        if (!e.record.originalPath.isEmpty() && e.record.originalPath != e.record.caption) lines << e.record.originalPath;
        if (e.record.time.isValid())
            lines << QLocale().toString(e.record.time.toLocalTime(), QLocale::ShortFormat);
        // Entries that cannot be recovered still get a row and start checked; the error line and
        // the red text mark them.
        if (!e.ok()) lines << translate(QStringLiteral("Cannot be recovered:")) + QLatin1Char(' ') + e.error;
        auto* item = new QListWidgetItem(thumbnailIcon(e.thumbnail), lines.join(QLatin1Char('\n')), m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Checked);
        if (!e.ok()) item->setForeground(QColor(230, 90, 80));
    }
    layout->addWidget(m_list, 1);

    auto* note = new QLabel(translate(QStringLiteral("A recovered document opens with all its variants and its original file name. Its history starts anew.")), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(this);
    auto add = [&](const char* name, const QString& caption, Choice c) {
        QPushButton* b = buttons->addButton(caption, QDialogButtonBox::ActionRole);
        b->setObjectName(QLatin1String(name));
        // The choice is captured by value because c lives only for the call of add.
        connect(b, &QPushButton::clicked, this, [this, c] { choose(c); });
        return b;
    };
    add("btnRecover", translate(QStringLiteral("Recover")), Recover)->setDefault(true);
    add("btnDiscard", translate(QStringLiteral("Discard")), Discard);
    add("btnLater", translate(QStringLiteral("Later")), Later);
    layout->addWidget(buttons);
    resize(560, 420);
}

QList<int> AutosaveRecoveryDialog::checkedRows() const {
    QList<int> rows;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked) rows << i;
    return rows;
}

void AutosaveRecoveryDialog::setChecked(int row, bool on) {
    if (QListWidgetItem* item = m_list->item(row)) item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

int AutosaveRecoveryDialog::rowCount() const { return m_list->count(); }

QString AutosaveRecoveryDialog::rowText(int row) const {
    const QListWidgetItem* item = m_list->item(row);
    return item ? item->text() : QString();
}

// Later rejects, and closing the window also rejects with m_choice still at its initial Later, so
// both read the same to the caller.
void AutosaveRecoveryDialog::choose(Choice c) {
    m_choice = c;
    if (c == Later) reject();
    else accept();
}

} // namespace kv::editor
