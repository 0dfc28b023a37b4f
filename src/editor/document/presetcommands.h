#pragma once
#include "editor/document/presetdialogs.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;

namespace kv::editor {

class EditorContext;

// Version presets in the window: generating versions from presets (the Variants panel's button
// and context menu), the Image > Apply Preset submenu and the presets editor.
class TPresetCommands : public QObject {
    Q_OBJECT
public:
    TPresetCommands(EditorContext& ctx, QMenu* presetMenu, QObject* parent = nullptr);

    // Registers the commands and fills the submenu.
    void install();
    PresetPlaces places() const;
    // Tests design presets on a photo of their own.
    void setSamplePhoto(const QString& path) { m_samplePhoto = path; }

    void btnCreateVersionsUsingPresetsClick();
    void btnPresetEditorClick();
    void OpenPresetEditorClick() { btnPresetEditorClick(); }
    void UpdatePresetsListInMenu();
    // Applies the preset named `name` (a submenu item's caption) to the shown version.
    void PresetExecute(const QString& name);

private:
    EditorContext& m_ctx;
    QPointer<QMenu> m_menu;
    QString m_samplePhoto;
    QStringList m_itemCommands; // commands of the submenu's preset items
};

} // namespace kv::editor
