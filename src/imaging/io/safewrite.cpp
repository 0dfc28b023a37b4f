#include "imaging/io/safewrite.h"

#include "imaging/limits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::imaging {

namespace {

constexpr char kTempPrefix[] = ".kvtmp-";

[[noreturn]] void fail(const QString& text) { throw ImagingError(text.toStdString()); }

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Reserves a fresh name in the folder (O_EXCL), so two writers never share one.
QString reserveTempPath(const QFileInfo& target) {
    const QString dir = target.absolutePath();
    const QString suffix = target.suffix().isEmpty() ? QString() : QLatin1Char('.') + target.suffix();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QLatin1String(kTempPrefix) +
                             QString::number(QRandomGenerator::global()->generate64(), 36) + suffix;
        const QString path = QDir(dir).filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            fail(QStringLiteral("Cannot write \"%1\": %2").arg(target.filePath(), errnoText(errno)));
    }
    fail(QStringLiteral("Cannot write \"%1\": no free temporary name").arg(target.filePath()));
}

// fsync of a file or folder by name; false with errno set on failure.
bool syncPath(const QString& path, bool directory) {
    const int fd = ::open(QFile::encodeName(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return false;
    const int r = ::fsync(fd);
    const int e = errno;
    ::close(fd);
    errno = e;
    // Some file systems cannot sync a folder; the rename is still as durable as they allow.
    return r == 0 || (directory && (e == EINVAL || e == EBADF));
}

} // namespace

bool isSafeWriteTempName(const QString& fileName) {
    return QFileInfo(fileName).fileName().startsWith(QLatin1String(kTempPrefix));
}

void writeFileSafely(const QString& target, const std::function<void(const QString&)>& write) {
    const QFileInfo info(target);
    if (info.isDir()) fail(QStringLiteral("Cannot write \"%1\": it is a folder").arg(target));
    if (!info.absoluteDir().exists())
        fail(QStringLiteral("Cannot write \"%1\": the folder does not exist").arg(target));
    const QString temp = reserveTempPath(info);
    try {
        write(temp);
        if (!QFileInfo(temp).isFile()) fail(QStringLiteral("Cannot write \"%1\": nothing was written").arg(target));
        if (!syncPath(temp, false)) fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, errnoText(errno)));
        struct stat st {};
        if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0)
            ::chmod(QFile::encodeName(temp).constData(), st.st_mode & 07777);
        else {
            // A new file gets what the user's umask allows, not the temporary file's mode.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::chmod(QFile::encodeName(temp).constData(), 0666 & ~mask);
        }
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
            fail(QStringLiteral("Cannot write \"%1\": %2").arg(target, errnoText(errno)));
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    syncPath(info.absolutePath(), true);
}

} // namespace kv::imaging
