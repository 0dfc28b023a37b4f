#pragma once
#include <QString>
#include <QStringList>

namespace kv::editor {

// The per-user folders: the data folder (recent list, format parameters, downloads) and the
// content folder in Documents (presets, brushes, patterns, samples, plug-in filters).
struct AppFolders {
    QString data;
    QString content;

    // Data folder: the per-user application data location joined with "Kavelio"; content
    // folder: Documents joined with "Kavelio".
    static AppFolders standard();

    QString brushes_textures() const { return sub(QStringLiteral("brushes_textures")); }
    QString brushes_shapes() const { return sub(QStringLiteral("brushes_shapes")); }
    QString filters_x64() const { return sub(QStringLiteral("filters_x64")); }
    QString samples() const { return sub(QStringLiteral("samples")); }
    QString patterns() const { return sub(QStringLiteral("patterns")); }
    QString colors() const { return sub(QStringLiteral("colors")); }
    QString ai_presets() const { return sub(QStringLiteral("ai_presets")); }
    QString recentFile() const;
    QString sub(const QString& name) const;

    static const QStringList& contentSubFolders(); // the seven, in order
    static const QStringList& contentFiles();      // the three preset files
};

// Creates `path` when missing; false when it neither exists nor can be made.
bool ensureFolder(const QString& path);

// Fills the content folder from `source` (the program's default content): each missing
// sub-folder is copied whole, each missing preset file copied; nothing existing is touched.
// Failures of single items are skipped. Returns the number of items copied.
int fillContentFolder(const QString& contentFolder, const QString& source);
// Where the default content lives: the program's resources.
inline constexpr char kDefaultContentRoot[] = ":/content";

} // namespace kv::editor
