#include "editor/app/tempfiles.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kv::editor {

QStringList magickTemporaryFolders() {
    QStringList folders{QDir::tempPath()};
    const QString own = qEnvironmentVariable("MAGICK_TEMPORARY_PATH");
    if (!own.isEmpty() && QDir(own).canonicalPath() != QDir(folders[0]).canonicalPath()) folders << own;
    return folders;
}

void deleteMagickLeftovers(const QString& folder) {
    const QDir dir(folder);
    // Names like "magick-AbC123xyz" (no dot) as well as "magick-AbC123xyz.tmp".
    for (const QString& name : dir.entryList({QStringLiteral("magick-*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
#ifdef Q_OS_UNIX
        // The shared temporary folder holds other accounts' files too; never follow a link.
        struct stat st = {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
#endif
        QFile::remove(path);
    }
}

} // namespace kv::editor
