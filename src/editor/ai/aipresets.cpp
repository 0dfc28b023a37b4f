/*
 * Keeps AI presets as text files in one folder: each .txt file is a category named by its base
 * name, and each nonblank line is one preset. Reading decodes by byte-order mark or else as UTF-8;
 * writing stores UTF-8 with CRLF through QSaveFile. UpdateAIPresetsListInMenu rebuilds a menu from
 * the folder, one submenu per nonempty category, each action calling `execute(category, preset)`.
 * TFormAIPresetsEditor lists the category files and adds, removes, edits and renames them. It uses
 * TformAIPresetContent to edit the lines and askName to check new names.
 */
#include "editor/ai/aipresets.h"

#include "editor/services/prompts.h"
#include "editor/services/translation.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace kv::editor {

namespace {
// Characters a category name may not contain, since the name becomes a file name. The warning
// message lists them separated by spaces.
const QString kForbidden = QStringLiteral("<>:\"/\\|?*");
const QString kExtension = QStringLiteral(".txt");

QString languageNote() { return translate(QStringLiteral("Only English language accepted!")); }
} // namespace

// An empty name passes this check; askName refuses blank names separately.
bool isValidAICategoryName(const QString& name) {
    for (QChar c : name)
        if (kForbidden.contains(c)) return false;
    return true;
}

QString invalidAICategoryNameMessage() {
    QStringList chars;
    for (QChar c : kForbidden) chars << QString(c);
    return translate(QStringLiteral("The name cannot contain the following characters:")) + QLatin1Char(' ') +
           chars.join(QLatin1Char(' '));
}

QStringList readAIPresetLines(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty list, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = f.readAll();
    QString text;
    // A byte-order mark picks the decoder; the decoded text may still start with U+FEFF, which is
    // removed. Without a mark the data is read as UTF-8.
    if (auto bom = QStringConverter::encodingForData(data)) {
        QStringDecoder decode(*bom);
        text = decode(data);
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    } else {
        text = QString::fromUtf8(data);
    }
    // Only CRLF is normalized. "a\r\nb\r\n" becomes "a\nb\n", which splits into "a", "b" and "",
    // and the last empty part is dropped. Blank lines in the middle are kept.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // the final line end
    return lines;
}

// QSaveFile replaces the target only on commit, so a failed write leaves the old file. False means
// opening or committing failed.
bool writeAIPresetLines(const QString& path, const QStringList& lines) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray out;
    // Every line, the last one too, ends with CRLF, so reading the file back yields the same
    // lines.
    for (const QString& l : lines) out += l.toUtf8() + "\r\n";
    f.write(out);
    return f.commit();
}

QStringList aiPresetCategoryNames(const QString& folder) {
    QStringList names;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*") + kExtension}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : files) names << fi.completeBaseName();
    return names;
}

QList<AIPresetCategory> loadAIPresetCategories(const QString& folder) {
    QList<AIPresetCategory> out;
    for (const QString& name : aiPresetCategoryNames(folder)) {
        AIPresetCategory c{name, {}};
        for (const QString& line : readAIPresetLines(QDir(folder).filePath(name + kExtension)))
            if (!line.trimmed().isEmpty()) c.presets << line;
        if (!c.presets.isEmpty()) out << c;
    }
    return out;
}

void UpdateAIPresetsListInMenu(QMenu* menu, const QString& folder, QAction* editAction,
                               const std::function<void(const QString&, const QString&)>& execute) {
    if (!menu) return;
    menu->clear();
    // Submenus of the previous build go with it.
    for (QMenu* old : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
    for (const AIPresetCategory& c : loadAIPresetCategories(folder)) {
        auto* sub = new QMenu(c.name, menu);
        sub->setObjectName(QStringLiteral("mnuAIPresetCategory"));
        sub->setToolTipsVisible(true);
        // The submenu's action carries the category name as its data.
        sub->menuAction()->setData(c.name);
        for (const QString& preset : c.presets) {
            // The user's own text: shown as written, never translated; "&" is no mnemonic.
            auto* a = new QAction(QString(preset).replace(QLatin1Char('&'), QStringLiteral("&&")), sub);
            a->setObjectName(QStringLiteral("AIPresetAction"));
            // The data holds the raw text, without the doubled "&" of the label.
            a->setData(preset);
            a->setToolTip(c.name);
            a->setStatusTip(c.name);
            const QString category = c.name;
            // The menu is the connection's context, so the connection ends with it. Category and
            // preset are captured by copy.
            QObject::connect(a, &QAction::triggered, menu, [execute, category, preset] { execute(category, preset); });
            sub->addAction(a);
        }
        menu->addMenu(sub);
    }
    // The separator and the edit action always come last, even when there are no categories.
    menu->addSeparator();
    if (editAction) menu->addAction(editAction);
}

// ---- TformAIPresetContent -------------------------------------------------------------------

TformAIPresetContent::TformAIPresetContent(const QString& category, QWidget* parent)
    : QDialog(parent), strCurrAICategoryName(category) {
    setObjectName(QStringLiteral("formAIPresetContent"));
    setWindowTitle(translate(QStringLiteral("AI Presets")));
    auto* v = new QVBoxLayout(this);
    Label1 = new QLabel(translate(QStringLiteral("Write the presets here, one per line. A preset is a description of how")) +
                            QStringLiteral(" \"") + category + QStringLiteral("\" ") +
                            translate(QStringLiteral("should be recolored.")) + QLatin1Char('\n') + languageNote(),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton(translate(QStringLiteral("OK")), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(translate(QStringLiteral("Cancel")), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    v->addWidget(Label1);
    v->addWidget(Memo1, 1);
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 360);
}

QStringList TformAIPresetContent::lines() const {
    const QString text = Memo1->toPlainText();
    // An empty memo gives no lines rather than one empty line. A trailing newline gives a trailing
    // empty line, which is saved as a blank line and skipped on load.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TformAIPresetContent::setLines(const QStringList& lines) { Memo1->setPlainText(lines.join(QLatin1Char('\n'))); }

// ---- TFormAIPresetsEditor -------------------------------------------------------------------

TFormAIPresetsEditor::TFormAIPresetsEditor(const QString& folder, QWidget* parent)
    : QDialog(parent), m_folder(folder) {
    setObjectName(QStringLiteral("FormAIPresetsEditor"));
    setWindowTitle(translate(QStringLiteral("AI Presets Editor")));
    auto* h = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    Label1 = new QLabel(translate(QStringLiteral("AI Preset Categories")) + QLatin1Char(':'), this);
    lbPresetNames = new QListWidget(this);
    lbPresetNames->setObjectName(QStringLiteral("lbPresetNames"));
    left->addWidget(Label1);
    left->addWidget(lbPresetNames, 1);
    auto* right = new QVBoxLayout;
    auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        right->addWidget(b);
        return b;
    };
    btnAdd = button("btnAdd", translate(QStringLiteral("Add")));
    btnRemove = button("btnRemove", translate(QStringLiteral("Remove")));
    btnEdit = button("btnEdit", translate(QStringLiteral("Edit...")));
    btnRename = button("btnRename", translate(QStringLiteral("Rename")) + QStringLiteral("..."));
    right->addStretch();
    btnClose = button("btnClose", translate(QStringLiteral("Close")));
    h->addLayout(left, 1);
    h->addLayout(right);
    connect(btnAdd, &QPushButton::clicked, this, &TFormAIPresetsEditor::btnAddClick);
    connect(btnRemove, &QPushButton::clicked, this, &TFormAIPresetsEditor::btnRemoveClick);
    connect(btnEdit, &QPushButton::clicked, this, &TFormAIPresetsEditor::btnEditClick);
    connect(btnRename, &QPushButton::clicked, this, &TFormAIPresetsEditor::btnRenameClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(lbPresetNames, &QListWidget::itemSelectionChanged, this, &TFormAIPresetsEditor::updateButtons);
    connect(lbPresetNames, &QListWidget::itemDoubleClicked, this, &TFormAIPresetsEditor::btnEditClick);
    resize(440, 340);
    // The list is filled at construction, with the category names as found in the folder.
    FormShow();
}

void TFormAIPresetsEditor::FormShow() {
    lbPresetNames->clear();
    lbPresetNames->addItems(aiPresetCategoryNames(m_folder));
    // Nothing is selected at first, so Remove, Edit and Rename start disabled.
    lbPresetNames->setCurrentRow(-1);
    updateButtons();
}

void TFormAIPresetsEditor::updateButtons() {
    const bool any = !lbPresetNames->selectedItems().isEmpty();
    btnRemove->setEnabled(any);
    btnEdit->setEnabled(any);
    btnRename->setEnabled(any);
}

// The category's file: the name plus ".txt" inside the preset folder.
QString TFormAIPresetsEditor::fileOf(const QString& name) const { return QDir(m_folder).filePath(name + kExtension); }

QString TFormAIPresetsEditor::selectedName() const {
    const QList<QListWidgetItem*> items = lbPresetNames->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

// Returns an empty string when the user cancels, when the name is invalid, or when a category with
// that name exists. Callers stop on empty.
QString TFormAIPresetsEditor::askName(const QString& caption, const QString& prefill) {
    const QString prompt = translate(QStringLiteral("Specify new name:")) + QLatin1Char('\n') +
                           translate(QStringLiteral(
                               "In fact, you need to specify what object must be found on photo (examples: Face,  Sky):")) +
                           QLatin1Char('\n') + languageNote();
    QString name = prefill;
    if (!Prompts::instance().inputQuery(caption, prompt, name)) {
        updateButtons();
        return {};
    }
    // A name of blanks only would be a file named ".txt": refused like the forbidden characters.
    if (!isValidAICategoryName(name) || name.trimmed().isEmpty()) {
        MessageDlg(invalidAICategoryNameMessage(), mtWarning, mbOKOnly);
        return {};
    }
    // Renaming to the unchanged name is refused as well, since that file exists.
    if (QFileInfo::exists(fileOf(name))) {
        MessageDlg(translate(QStringLiteral("Category with the same name already exists. Please enter another name.")),
                   mtWarning, mbOKOnly);
        return {};
    }
    return name;
}

void TFormAIPresetsEditor::btnAddClick() {
    const QString name = askName(translate(QStringLiteral("New Category")), QString());
    // Nothing is created unless the content dialog is accepted, so cancelling it leaves no file.
    if (name.isEmpty()) return;
    TformAIPresetContent content(name, this);
    if (Prompts::instance().execDialog(content) != QDialog::Accepted) return;
    QDir().mkpath(m_folder);
    if (!writeAIPresetLines(fileOf(name), content.lines())) {
        MessageDlg(translate(QStringLiteral("Unable to write file:")) + QLatin1Char(' ') + fileOf(name), mtError, mbOKOnly);
        return;
    }
    // The new name is appended at the end of the list, not sorted in; FormShow sorts only when it
    // refills the list.
    lbPresetNames->addItem(name);
    updateButtons();
}

void TFormAIPresetsEditor::btnRemoveClick() {
    const QString name = selectedName();
    if (name.isEmpty() || !QFileInfo::exists(fileOf(name))) return;
    // The list item is deleted only when the file was removed. A failed removal leaves both in
    // place without a message.
    if (QFile::remove(fileOf(name))) delete lbPresetNames->selectedItems().first();
    updateButtons();
}

void TFormAIPresetsEditor::btnEditClick() {
    const QString name = selectedName();
    if (name.isEmpty() || !QFileInfo::exists(fileOf(name))) return;
    TformAIPresetContent content(name, this);
    // The dialog shows the file's lines as read, blank ones included, and accepting rewrites the
    // whole file.
    content.setLines(readAIPresetLines(fileOf(name)));
    if (Prompts::instance().execDialog(content) != QDialog::Accepted) return;
    if (!writeAIPresetLines(fileOf(name), content.lines()))
        MessageDlg(translate(QStringLiteral("Unable to write file:")) + QLatin1Char(' ') + fileOf(name), mtError, mbOKOnly);
}

void TFormAIPresetsEditor::btnRenameClick() {
    const QString name = selectedName();
    if (name.isEmpty() || !QFileInfo::exists(fileOf(name))) return;
    const QString target = askName(translate(QStringLiteral("Rename Category")), name);
    if (target.isEmpty()) return;
    // The list item is renamed only when the file rename succeeded.
    if (QFile::rename(fileOf(name), fileOf(target))) lbPresetNames->selectedItems().first()->setText(target);
}

} // namespace kv::editor
