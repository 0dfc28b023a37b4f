#include "imaging/io/lazymodule.h"
#include "imaging/limits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <dlfcn.h>
#include <mutex>

namespace kv::imaging {

namespace {

QString executableDir() {
    // /proc/self/exe works before (and without) a QCoreApplication. Never the working
    // directory: code would then load from wherever the user's files are.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe.isEmpty() ? QString() : QFileInfo(exe).absolutePath();
}

} // namespace

QStringList moduleCandidates(const QString& name) {
    const QString dir = executableDir();
    if (dir.isEmpty()) return {};
    const QString file = QStringLiteral("kv_") + name + QStringLiteral(".so");
    return {dir + '/' + file, QDir::cleanPath(dir + QStringLiteral("/../lib/kavelio/") + file)};
}

const void* loadModuleTable(const char* name, uint32_t tableSize) {
    static std::mutex mutex;
    static QHash<QByteArray, const void*> loaded;
    const std::lock_guard lock(mutex);
    if (const void* t = loaded.value(QByteArray(name))) return t;

    QStringList problems;
    const QStringList candidates = moduleCandidates(QString::fromLatin1(name));
    if (candidates.isEmpty()) problems << QStringLiteral("the program's own folder is unknown");
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path)) {
            problems << QStringLiteral("%1 does not exist").arg(path);
            continue;
        }
        // RTLD_NOW: a missing symbol fails here, with a message, not at the first call.
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            problems << QString::fromLocal8Bit(dlerror());
            continue;
        }
        const QByteArray entry = "kv_" + QByteArray(name) + "_module";
        auto fn = reinterpret_cast<const void* (*)()>(dlsym(handle, entry.constData()));
        const void* table = fn ? fn() : nullptr;
        if (!table || static_cast<const ModuleTableHeader*>(table)->size != tableSize) {
            problems << QStringLiteral("%1 is not a module of this build").arg(path);
            dlclose(handle);
            continue;
        }
        // Never unloaded: its code may still be on another thread's stack.
        loaded.insert(QByteArray(name), table);
        return table;
    }
    throw ImagingError(QStringLiteral("The module kv_%1.so cannot be loaded: %2. It belongs beside the "
                                      "program; reinstall the program.")
                           .arg(QString::fromLatin1(name), problems.join(QStringLiteral("; ")))
                           .toStdString());
}

} // namespace kv::imaging
