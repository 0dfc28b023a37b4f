/*
 * Two modal dialogs over the presets folder. The editor keeps the preset names in its list and
 * their effect strings in data, matched by row, lets effects be designed in a preview dialog on
 * the sample photo, and writes both back once when it closes. The selection dialog lists the same
 * names with tick boxes, restores and saves the ticked set through the folder, and remembers the
 * multi-layer method for the rest of the run. Each dialog's captions are set in FormShow, which
 * the show functions call before exec.
 */
#include "editor/document/presetdialogs.h"

#include "editor/services/prompts.h"
#include "editor/services/translation.h"
#include "imaging/document/document.h"
#include "imaging/document/versionpresets.h"
#include "imaging/effects/effectregistry.h"
#include "widgets/preview/previewdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::editor {

QString PresetPlaces::defaultSamplePhoto() {
    // The sample photo sits in an examples folder beside the executable.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("examples/photo.jpg"));
}

namespace {

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Writes the names and effect lines; a failure is told, the dialog closes all the same.
void savePresets(const QString& folder, const QStringList& names, const QStringList& data) {
    imaging::VersionPresets p;
    p.names = names;
    p.data = data;
    QString error;
    // On failure the error text is shown and the caller goes on regardless.
    if (!p.save(folder, &error)) MessageDlg(error, mtError, mbOKOnly);
}

// The method the selection dialog offers next time: the last one chosen in this run.
int& rememberedMethod() {
    // Starts at 0 in each run and changes only when a selection is confirmed with OK.
    static int method = 0;
    return method;
}

} // namespace

// ---- editor ----------------------------------------------------------------------------------

TFormPresetEditor::TFormPresetEditor(const PresetPlaces& places, QWidget* parent) : QDialog(parent), m_places(places) {
    setObjectName(QStringLiteral("FormPresetEditor"));
    auto* h = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    Label2 = new QLabel(this);
    lbPresetNames = new QListWidget(this);
    lbPresetNames->setObjectName(QStringLiteral("lbPresetNames"));
    left->addWidget(Label2);
    left->addWidget(lbPresetNames, 1);
    h->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    // Captions stay empty until FormShow translates them.
    Button1 = button(this, "Button1", {});
    Button3 = button(this, "Button3", {});
    Button4 = button(this, "Button4", {});
    Button5 = button(this, "Button5", {});
    Button2 = button(this, "Button2", {});
    for (QPushButton* b : {Button1, Button3, Button4, Button5}) right->addWidget(b);
    right->addStretch(1);
    right->addWidget(Button2);
    h->addLayout(right);
    resize(420, 340);

    connect(Button1, &QPushButton::clicked, this, &TFormPresetEditor::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TFormPresetEditor::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TFormPresetEditor::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TFormPresetEditor::Button5Click);
    // Close accepts; saving happens in done, whichever way the dialog ends.
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    // Both signals are needed: the enabling depends on a current row whose item is also selected,
    // and either can change alone.
    connect(lbPresetNames, &QListWidget::currentRowChanged, this, &TFormPresetEditor::updateButtons);
    connect(lbPresetNames, &QListWidget::itemSelectionChanged, this, &TFormPresetEditor::updateButtons);
    // Double-clicking a row edits its effect.
    connect(lbPresetNames, &QListWidget::itemDoubleClicked, this, &TFormPresetEditor::Button4Click);
}

void TFormPresetEditor::FormShow() {
    setWindowTitle(translate(QStringLiteral("Presets Editor")));
    Label2->setText(translate(QStringLiteral("Presets")) + QLatin1Char(':'));
    Button1->setText(translate(QStringLiteral("Add")));
    Button3->setText(translate(QStringLiteral("Remove")));
    Button4->setText(translate(QStringLiteral("Edit")) + QStringLiteral("..."));
    Button5->setText(translate(QStringLiteral("Rename")) + QStringLiteral("..."));
    Button2->setText(translate(QStringLiteral("Close")));
    const imaging::VersionPresets p = imaging::VersionPresets::load(m_places.folder);
    // data is the working copy of the effect lines, written back only by FormClose.
    data = p.data;
    lbPresetNames->clear();
    lbPresetNames->addItems(p.names);
    // Nothing is chosen until the user clicks: Remove, Edit and Rename wait for that.
    lbPresetNames->setCurrentRow(-1);
    lbPresetNames->clearSelection();
    // A list that takes the focus on show picks its first row: the focus starts on Close.
    Button2->setFocus();
    // Reset so a dialog shown again writes its files again when closed.
    m_closed = false;
    updateButtons();
}

void TFormPresetEditor::updateButtons() {
    const bool selected = lbPresetNames->currentRow() >= 0 && lbPresetNames->currentItem() &&
                          lbPresetNames->currentItem()->isSelected();
    Button3->setEnabled(selected);
    Button4->setEnabled(selected);
    Button5->setEnabled(selected);
}

// Returns false with result untouched when the sample photo fails to load, the dialog is cancelled
// or it yields no effect; Add and Edit then change nothing.
bool TFormPresetEditor::designEffect(const QString& start, QString& result) {
    imaging::Image photo;
    if (!imaging::Document::loadImageFile(m_places.samplePhoto, 0, photo)) return false;
    const imaging::EffectRegistry& registry = imaging::EffectRegistry::builtin();
    widgets::PreviewDialog dialog(photo, widgets::PreviewDialog::allPages(registry), this, registry);
    dialog.setObjectName(QStringLiteral("PresetEffectDialog"));
    dialog.setWindowTitle(translate(QStringLiteral("Presets Editor")));
    if (!start.isEmpty())
        if (const std::unique_ptr<imaging::ImageEffect> e = registry.fromString(start)) dialog.setEffect(*e);
    if (Prompts::instance().execDialog(dialog) != QDialog::Accepted) return false;
    const std::unique_ptr<imaging::ImageEffect> e = dialog.effect();
    if (!e) return false;
    result = e->toString();
    return true;
}

void TFormPresetEditor::Button1Click() {
    QString name;
    if (!Prompts::instance().inputQuery(translate(QStringLiteral("New Preset")), translate(QStringLiteral("Specify the name of preset:")), name))
        return;
    // A line break would shift every later preset against its effect line.
    name = name.simplified();
    QString line;
    if (!designEffect({}, line)) return;
    lbPresetNames->addItem(name);
    // The files match names and effects by line: the data list is kept as long as the names.
    while (data.size() < lbPresetNames->count() - 1) data.append(QString());
    // With 3 names and 1 effect line, the list has 4 rows after the add, data is padded to 3 and
    // the new line becomes the fourth.
    data.append(line);
    updateButtons();
}

void TFormPresetEditor::Button3Click() {
    const int i = lbPresetNames->currentRow();
    if (i < 0) return;
    delete lbPresetNames->takeItem(i);
    // The effect line goes with its name, so later rows keep their effects.
    if (i < data.size()) data.removeAt(i);
    // The next row is not chosen for the user: a second click must not remove it too.
    lbPresetNames->setCurrentRow(-1);
    lbPresetNames->clearSelection();
    updateButtons();
}

void TFormPresetEditor::Button4Click() {
    const int i = lbPresetNames->currentRow();
    if (i < 0) return;
    QString line;
    if (!designEffect(i < data.size() ? data[i] : QString(), line)) return;
    while (data.size() <= i) data.append(QString());
    data[i] = line;
}

// Renaming keeps the row, so the name keeps its effect line; a cancelled prompt leaves the name as
// it was.
void TFormPresetEditor::Button5Click() {
    QListWidgetItem* item = lbPresetNames->currentItem();
    if (!item) return;
    QString name = item->text();
    if (!Prompts::instance().inputQuery(translate(QStringLiteral("Preset")), translate(QStringLiteral("Specify the name of preset:")), name))
        return;
    item->setText(name.simplified());
}

// Names are taken in row order, the order their effect lines are kept in.
void TFormPresetEditor::FormClose() {
    QStringList names;
    for (int i = 0; i < lbPresetNames->count(); ++i) names << lbPresetNames->item(i)->text();
    savePresets(m_places.folder, names, data);
    // Marks the files as written so showPresetEditor does not save them a second time.
    m_closed = true;
}

// accept and reject both end here, so every way of closing the dialog saves.
void TFormPresetEditor::done(int r) {
    FormClose();
    QDialog::done(r);
}

void showPresetEditor(const PresetPlaces& places, QWidget* parent) {
    TFormPresetEditor editor(places, parent);
    editor.FormShow();
    Prompts::instance().execDialog(editor);
    // However the dialog ended, the files are written once.
    if (!editor.closed()) editor.FormClose();
}

// ---- selection -------------------------------------------------------------------------------

TFormPresetSelection::TFormPresetSelection(const PresetPlaces& places, QWidget* parent)
    : QDialog(parent), m_places(places) {
    setObjectName(QStringLiteral("FormPresetSelection"));
    auto* v = new QVBoxLayout(this);
    Label2 = new QLabel(this);
    v->addWidget(Label2);
    lbPresetNames = new QListWidget(this);
    lbPresetNames->setObjectName(QStringLiteral("lbPresetNames"));
    v->addWidget(lbPresetNames, 1);
    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto* p4 = new QVBoxLayout(Panel4);
    p4->setContentsMargins(0, 0, 0, 0);
    Label1 = new QLabel(Panel4);
    cmbMultilayersProcessingMethod = new QComboBox(Panel4);
    cmbMultilayersProcessingMethod->setObjectName(QStringLiteral("cmbMultilayersProcessingMethod"));
    // Three placeholder items let the remembered index be selected now; FormShow gives them their
    // translated texts.
    cmbMultilayersProcessingMethod->addItems({QString(), QString(), QString()});
    cmbMultilayersProcessingMethod->setCurrentIndex(rememberedMethod());
    p4->addWidget(Label1);
    p4->addWidget(cmbMultilayersProcessingMethod);
    v->addWidget(Panel4);
    auto* row = new QHBoxLayout;
    Button1 = button(this, "Button1", {});
    Button3 = button(this, "Button3", {});
    Button4 = button(this, "Button4", {});
    Button2 = button(this, "Button2", {});
    Button5 = button(this, "Button5", {});
    // OK is the default button, so Enter confirms.
    Button2->setDefault(true);
    row->addWidget(Button1);
    row->addWidget(Button3);
    row->addWidget(Button4);
    row->addStretch(1);
    row->addWidget(Button2);
    row->addWidget(Button5);
    v->addLayout(row);
    resize(560, 420);

    connect(Button1, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(Button3, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(Button4, &QPushButton::clicked, this, &TFormPresetSelection::Button4Click);
    connect(Button2, &QPushButton::clicked, this, &TFormPresetSelection::Button2Click);
    // Cancel rejects, leaving Tag at 0.
    connect(Button5, &QPushButton::clicked, this, &QDialog::reject);
    // Each tick or untick refreshes the OK button.
    connect(lbPresetNames, &QListWidget::itemChanged, this, &TFormPresetSelection::updateButtons);
}

void TFormPresetSelection::FormShow() {
    // Tag becomes 1 only in Button2Click, marking the dialog as confirmed.
    Tag = 0;
    setWindowTitle(translate(QStringLiteral("New Variants with Presets")));
    Label2->setText(translate(QStringLiteral("Choose presets to create new variant of the project:")));
    Label1->setText(translate(QStringLiteral("How to process multiple layers?")));
    // The index is saved and set back around the text changes, keeping the remembered method.
    const int method = cmbMultilayersProcessingMethod->currentIndex();
    const char* methods[] = {"Merge all layers", "Apply preset to each layer separately (only image layers)",
                             "Apply preset to each layer separately (rasterize non-image layers)"};
    for (int i = 0; i < 3; ++i) cmbMultilayersProcessingMethod->setItemText(i, translate(QLatin1String(methods[i])));
    cmbMultilayersProcessingMethod->setCurrentIndex(method);
    Button1->setText(translate(QStringLiteral("Check All")));
    Button3->setText(translate(QStringLiteral("Uncheck All")));
    Button4->setText(translate(QStringLiteral("Presets Editor")) + QStringLiteral("..."));
    Button2->setText(translate(QStringLiteral("OK")));
    Button5->setText(translate(QStringLiteral("Cancel")));
    // The ticks of the last confirmed selection are read from the folder.
    SelectedPresetsList = imaging::readSelectedPresets(m_places.folder);
    loadNames(SelectedPresetsList);
}

void TFormPresetSelection::loadNames(const QStringList& ticked) {
    // Signals are blocked while filling, so updateButtons runs once at the end instead of once per
    // item.
    const QSignalBlocker block(lbPresetNames);
    lbPresetNames->clear();
    for (const QString& name : imaging::VersionPresets::load(m_places.folder).names) {
        auto* item = new QListWidgetItem(name, lbPresetNames);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Ticks match names case-insensitively.
        item->setCheckState(ticked.contains(name, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
    updateButtons();
}

QStringList TFormPresetSelection::tickedNames() const {
    QStringList out;
    for (int i = 0; i < lbPresetNames->count(); ++i)
        if (lbPresetNames->item(i)->checkState() == Qt::Checked) out << lbPresetNames->item(i)->text();
    return out;
}

int TFormPresetSelection::method() const { return cmbMultilayersProcessingMethod->currentIndex(); }

void TFormPresetSelection::updateButtons() {
    const bool any = lbPresetNames->count() > 0;
    Button1->setEnabled(any);
    Button3->setEnabled(any);
    // OK needs at least one tick.
    Button2->setEnabled(!tickedNames().isEmpty());
}

void TFormPresetSelection::checkAll(bool on) {
    {
        const QSignalBlocker block(lbPresetNames);
        for (int i = 0; i < lbPresetNames->count(); ++i) lbPresetNames->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    updateButtons();
}

// Ticks are carried across the editor by name, so renamed and new presets come back unticked.
void TFormPresetSelection::Button4Click() {
    const QStringList ticked = tickedNames();
    showPresetEditor(m_places, this);
    loadNames(ticked);
}

void TFormPresetSelection::Button2Click() {
    // Tag, the list and the method are set before accept so choosePresets can read them after
    // exec.
    Tag = 1;
    SelectedPresetsList = tickedNames();
    rememberedMethod() = method();
    QString error;
    // A failed write is shown, but the choice still goes ahead.
    if (!imaging::writeSelectedPresets(m_places.folder, SelectedPresetsList, &error)) MessageDlg(error, mtError, mbOKOnly);
    accept();
}

PresetChoice choosePresets(const PresetPlaces& places, bool showMethod, QWidget* parent) {
    TFormPresetSelection dialog(places, parent);
    dialog.FormShow();
    dialog.Panel4->setVisible(showMethod);
    Prompts::instance().execDialog(dialog);
    // Without OK, confirmed is false while the names are still those read from the folder; callers
    // go by confirmed.
    return {dialog.Tag == 1, dialog.SelectedPresetsList, dialog.method()};
}

} // namespace kv::editor
