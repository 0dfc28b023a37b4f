/*
 * Works out the per-user data and content folders and seeds the content folder with default
 * content. standard() joins the platform's writable data and documents locations with the
 * application folder name, and sub and the named accessors join names under the content folder.
 * fillContentFolder walks the fixed lists of sub-folders and preset files and copies from the
 * source only what is missing, through copyTree and copyFile.
 */
#include "editor/services/appfolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kv::editor {

AppFolders AppFolders::standard() {
    AppFolders f;
    f.data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                 .filePath(QStringLiteral("Kavelio"));
    f.content = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                    .filePath(QStringLiteral("Kavelio"));
    return f;
}

QString AppFolders::sub(const QString& name) const { return QDir(content).filePath(name); }
QString AppFolders::recentFile() const { return QDir(data).filePath(QStringLiteral("recent.txt")); }

const QStringList& AppFolders::contentSubFolders() {
    static const QStringList l{"brushes_textures", "brushes_shapes", "filters_x64", "samples",
                               "patterns", "colors", "ai_presets"};
    return l;
}

const QStringList& AppFolders::contentFiles() {
    static const QStringList l{"presetsdata.dat", "presetsnames.dat", "selectedpresets.dat"};
    return l;
}

// An empty path gives false, an existing folder gives true, and an existing file at the path gives
// false; otherwise mkpath also creates any missing parents.
bool ensureFolder(const QString& path) {
    if (path.isEmpty()) return false;
    QFileInfo fi(path);
    if (fi.isDir()) return true;
    if (fi.exists()) return false; // a file in the way
    return QDir().mkpath(path);
}

namespace {
// Copies a file; resource files come out read-only, so the copy is made writable.
bool copyFile(const QString& from, const QString& to) {
    // QFile::copy does not overwrite, so an existing target makes this return false.
    if (!QFile::copy(from, to)) return false;
    QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    return true;
}

// Returns 1 once the target root exists, however many files inside fail to copy; the whole tree
// counts as one item.
int copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return 0;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir src(from);
    while (it.hasNext()) {
        const QString p = it.next();
        // Keeps each entry's path relative to the source root, e.g. from/a/b.png becomes
        // to/a/b.png.
        const QString target = QDir(to).filePath(src.relativeFilePath(p));
        if (it.fileInfo().isDir()) QDir().mkpath(target);
        else if (!QFileInfo::exists(target)) copyFile(p, target);
    }
    return 1;
}
} // namespace

int fillContentFolder(const QString& contentFolder, const QString& source) {
    int copied = 0;
    const QDir content(contentFolder);
    const QDir src(source);
    for (const QString& d : AppFolders::contentSubFolders()) {
        // A sub-folder that exists is skipped whole, even if it lacks files the source has.
        if (QFileInfo::exists(content.filePath(d))) continue;
        // A folder without default content is still made, so later commands find it.
        copied += src.exists(d) ? copyTree(src.filePath(d), content.filePath(d))
                                : int(QDir().mkpath(content.filePath(d)));
    }
    for (const QString& f : AppFolders::contentFiles()) {
        // A preset file is copied only when it is missing here and present in the source.
        if (QFileInfo::exists(content.filePath(f)) || !QFileInfo::exists(src.filePath(f))) continue;
        copied += int(copyFile(src.filePath(f), content.filePath(f)));
    }
    return copied;
}

} // namespace kv::editor
