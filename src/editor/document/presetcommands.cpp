/*
 * Registers the preset commands, keeps the Apply Preset submenu in step with the saved presets,
 * and runs presets on the active view: as new versions generated from a ticked selection, or as
 * one edit of the shown version. The submenu is rebuilt after every trip through the presets
 * editor, since names may have been added, removed or renamed there. Its Edit Presets entry is
 * found by command name, so it is added only once install has registered that command.
 */
#include "editor/document/presetcommands.h"

#include "editor/document/versionview.h"
#include "editor/imageops/rasterize.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/translation.h"
#include "imaging/document/versionpresets.h"
#include "imaging/effects/effectregistry.h"

#include <QMenu>

namespace kv::editor {

TPresetCommands::TPresetCommands(EditorContext& ctx, QMenu* presetMenu, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_menu(presetMenu), m_samplePhoto(PresetPlaces::defaultSamplePhoto()) {}

PresetPlaces TPresetCommands::places() const { return {m_ctx.appFolders().content, m_samplePhoto}; }

void TPresetCommands::install() {
    CommandRegistry& c = m_ctx.commands();
    const QString variants = QStringLiteral("Variants");
    c.add(QStringLiteral("btnCreateVersionsUsingPresets"), variants, QStringLiteral("Add Variants Using Presets"),
          [this] { btnCreateVersionsUsingPresetsClick(); }, {}, true);
    c.add(QStringLiteral("btnPresetEditor"), variants, QStringLiteral("Edit Presets"), [this] { btnPresetEditorClick(); }, {}, true);
    QAction* edit = c.add(QStringLiteral("ActionEditPresets"), QStringLiteral("Presets"), QStringLiteral("Edit Presets"),
                          [this] { OpenPresetEditorClick(); }, {}, true);
    edit->setProperty("Tag", 10001);
    UpdatePresetsListInMenu();
}

void TPresetCommands::UpdatePresetsListInMenu() {
    CommandRegistry& c = m_ctx.commands();
    // The previous item commands are removed first so a rebuild leaves no stale ones; with no menu
    // none are made again.
    for (const QString& name : std::as_const(m_itemCommands)) c.remove(name);
    m_itemCommands.clear();
    if (!m_menu) return;
    m_menu->clear();
    const QStringList names = imaging::VersionPresets::load(m_ctx.appFolders().content).names;
    for (int i = 0; i < names.size(); ++i) {
        // Commands are numbered by position from 1, ActionPhotoPreset1 for the first name.
        const QString command = QStringLiteral("ActionPhotoPreset%1").arg(i + 1);
        // The name is captured by value and looked up again when the item runs, so an item whose
        // preset has since gone does nothing.
        const QString name = names[i];
        // No English caption: a preset's name is the user's own text, shown as it is, never translated.
        QAction* a = c.add(command, QStringLiteral("PhotoPresets"), QString(), [this, name] { PresetExecute(name); });
        a->setText(name);
        m_menu->addAction(a);
        m_itemCommands << command;
    }
    m_menu->addSeparator();
    if (QAction* edit = c.action(QStringLiteral("ActionEditPresets"))) m_menu->addAction(edit);
}

void TPresetCommands::btnPresetEditorClick() {
    showPresetEditor(places(), m_ctx.dialogParent());
    UpdatePresetsListInMenu();
}

void TPresetCommands::btnCreateVersionsUsingPresetsClick() {
    VersionView* view = m_ctx.ActiveImageEnView();
    imaging::Document* doc = view ? view->document() : nullptr;
    imaging::Version* source = view ? view->version() : nullptr;
    if (!doc || !source) return;
    // The layer method is offered only when the source version has more than one layer.
    const PresetChoice choice = choosePresets(places(), source->image().layers.count() > 1, m_ctx.dialogParent());
    // The editor may have renamed presets from inside the selection.
    UpdatePresetsListInMenu();
    if (!choice.confirmed) return;
    // Loaded again after the dialog so the generation uses what the editor saved.
    const imaging::VersionPresets presets = imaging::VersionPresets::load(m_ctx.appFolders().content);
    imaging::Progress progress([this](int percent) { m_ctx.showProgress(percent); });
    QStringList errors;
    imaging::generateVersionsFromPresets(*doc, *source, presets, choice.names, choice.method, &progress, &errors);
    // Progress is reset to 0 once the generation returns.
    m_ctx.showProgress(0);
    m_ctx.UpdateStatusCaption();
    // Failures are collected and shown together in one warning after all presets have run.
    if (!errors.isEmpty())
        MessageDlg(translate(QStringLiteral("Some presets could not be applied:")) + QStringLiteral("\n") + errors.join(QLatin1Char('\n')),
                   mtWarning, mbOKOnly);
}

void TPresetCommands::PresetExecute(const QString& name) {
    VersionView* view = m_ctx.ActiveImageEnView();
    imaging::Version* version = view ? view->version() : nullptr;
    if (!version) return;
    // Declining keeps the non-image layers as they are; the preset still changes the image layers.
    CheckNonImageLayersAndAskToRasterize(version, false, rdYesNo);
    const imaging::VersionPresets presets = imaging::VersionPresets::load(m_ctx.appFolders().content);
    // A name no longer in the file, as after a rename, means nothing is applied.
    const int i = presets.indexOf(name);
    if (i < 0) return;
    QString error;
    const std::unique_ptr<imaging::ImageEffect> effect = presets.effect(i, &error);
    if (!effect) {
        MessageDlg(translate(QStringLiteral("Some presets could not be applied:")) + QStringLiteral("\n") + name + QStringLiteral(": ") + error,
                   mtWarning, mbOKOnly);
        return;
    }
    // The preset's name is passed as the caption of the edit.
    version->edit(name, [&](imaging::Image& img) { imaging::applyPresetToImage(img, *effect, imaging::pmImageLayersOnly); });
}

} // namespace kv::editor
