#include "imaging/io/safewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::imaging {

namespace {

constexpr char kTempPrefix[] = ".kvtmp-";

QByteArray native(const QString& path) { return QFile::encodeName(path); }

[[noreturn]] void refuse(const QString& path, const QString& reason) { throw WriteError(path, reason); }

// Where the bytes for `target` really go: the final file behind any links. Refuses what a
// careful editor would not write over, before anything is created.
QString resolveTarget(const QString& target) {
    const QString abs = QFileInfo(target).absoluteFilePath();
    struct stat st {};
    if (::lstat(native(abs).constData(), &st) != 0) {
        const int e = errno;
        if (e != ENOENT) throwWriteError(target, e);
        const QString dir = QFileInfo(abs).absolutePath();
        if (!QFileInfo(dir).isDir())
            refuse(target, QStringLiteral("the folder \"%1\" does not exist").arg(QDir::toNativeSeparators(dir)));
        return abs;
    }
    QString real = abs;
    if (S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX];
        if (!::realpath(native(abs).constData(), buf)) {
            const int e = errno;
            // Creating the file a dangling link names would put it somewhere the user did not choose.
            if (e == ENOENT)
                refuse(target, QStringLiteral("it is a link to \"%1\", which does not exist")
                                   .arg(QDir::toNativeSeparators(QFileInfo(abs).symLinkTarget())));
            throwWriteError(target, e);
        }
        real = QFile::decodeName(buf);
        if (::stat(buf, &st) != 0) throwWriteError(target, errno);
    }
    if (S_ISDIR(st.st_mode)) refuse(target, QStringLiteral("it is a folder"));
    if (!S_ISREG(st.st_mode)) refuse(target, QStringLiteral("it is not a regular file"));
    // Checked on the mode bits, not by trying: the super-user could write anyway.
    if (!(st.st_mode & S_IWUSR)) refuse(target, QStringLiteral("the file is read-only"));
    return real;
}

// Reserves a fresh name beside `real` (O_EXCL), so two writers never share one.
QString reserveTempPath(const QString& target, const QString& real) {
    const QFileInfo info(real);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QLatin1String(kTempPrefix) +
                             QString::number(QRandomGenerator::global()->generate64(), 36) + suffix;
        const QString path = QDir(info.absolutePath()).filePath(name);
        const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) throwWriteError(target, errno);
    }
    refuse(target, QStringLiteral("no free temporary name in its folder"));
}

// fsync of a file or folder by name; false with errno set on failure.
bool syncPath(const QString& path, bool directory) {
    const int fd = ::open(native(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return false;
    const int r = ::fsync(fd);
    const int e = errno;
    ::close(fd);
    errno = e;
    // Some file systems cannot sync a folder; the rename is still as durable as they allow.
    return r == 0 || (directory && (e == EINVAL || e == EBADF));
}

// A writer's own message, with the temporary file's name replaced by the user's.
std::string mentioningTarget(const char* what, const QString& temp, const QString& target) {
    QString text = QString::fromUtf8(what);
    text.replace(temp, target);
    text.replace(QFileInfo(temp).fileName(), QFileInfo(target).fileName());
    return text.toStdString();
}

// The temporary file as a device; remembers the first failed write and its errno, so that a
// stream writer that ignores a short write cannot hide it.
class FileSink : public QIODevice {
public:
    explicit FileSink(const QString& path) {
        m_fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_fd < 0) throwWriteError(path, errno);
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    ~FileSink() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    int failure() const { return m_errno; }
    void finish() {
        QIODevice::close();
        if (::close(m_fd) != 0 && !m_errno) m_errno = errno;
        m_fd = -1;
    }
    bool isSequential() const override { return false; }
    qint64 size() const override {
        struct stat st {};
        return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        if (m_errno) return -1;
        const qint64 at = pos();
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::pwrite(m_fd, data + done, size_t(len - done), off_t(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                m_errno = n < 0 ? errno : ENOSPC;
                setErrorString(writeFailureReason(m_errno));
                return -1;
            }
            done += n;
        }
        return done;
    }

private:
    int m_fd = -1;
    int m_errno = 0;
};

} // namespace

WriteError::WriteError(const QString& path, const QString& reason)
    : ImagingError(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason).toStdString()),
      m_path(path), m_reason(reason) {}

bool isDiskFullError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

QString writeFailureReason(int error) {
    if (isDiskFullError(error)) return QStringLiteral("there is not enough space on the disk");
    return QString::fromLocal8Bit(std::strerror(error));
}

void throwWriteError(const QString& path, int error) { throw WriteError(path, writeFailureReason(error ? error : EIO)); }

void writeBytes(const QString& path, const QByteArray& data) {
    FileSink out(path);
    out.write(data);
    out.finish();
    if (out.failure()) throwWriteError(path, out.failure());
}

void writeWithStdio(const QString& path, const char* format,
                    const std::function<bool(std::FILE*, std::string&)>& encode) {
    std::FILE* file = std::fopen(native(path).constData(), "wb");
    if (!file) throwWriteError(path, errno);
    std::string message;
    errno = 0;
    const bool ok = encode(file, message);
    // The encoder's own error path does not touch errno; read it before anything else can.
    int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
    if (std::fclose(file) != 0 && !error) error = errno ? errno : EIO; // the buffered tail
    if (!ok || error) QFile::remove(path);
    if (error) throwWriteError(path, error);
    if (!ok)
        throw ImagingError(QStringLiteral("Cannot write the %1 file \"%2\"%3")
                               .arg(QLatin1String(format), path,
                                    message.empty() ? QString() : ": " + QString::fromStdString(message))
                               .toStdString());
}

bool isSafeWriteTempName(const QString& fileName) {
    return QFileInfo(fileName).fileName().startsWith(QLatin1String(kTempPrefix));
}

void writeFileSafely(const QString& target, const std::function<void(const QString&)>& write) {
    const QString real = resolveTarget(target);
    const QString temp = reserveTempPath(target, real);
    try {
        try {
            write(temp);
        } catch (const WriteError& e) {
            throw WriteError(target, e.reason());
        } catch (const ImagingError& e) {
            throw ImagingError(mentioningTarget(e.what(), temp, target));
        }
        if (!QFileInfo(temp).isFile()) refuse(target, QStringLiteral("nothing was written"));
        if (!syncPath(temp, false)) throwWriteError(target, errno);
        struct stat st {};
        if (::stat(native(real).constData(), &st) == 0)
            ::chmod(native(temp).constData(), st.st_mode & 07777);
        else {
            // A new file gets what the user's umask allows, not the temporary file's mode.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::chmod(native(temp).constData(), 0666 & ~mask);
        }
        if (std::rename(native(temp).constData(), native(real).constData()) != 0) throwWriteError(target, errno);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    syncPath(QFileInfo(real).absolutePath(), true);
}

void writeStreamSafely(const QString& target, const std::function<void(QIODevice&)>& write) {
    writeFileSafely(target, [&](const QString& temp) {
        FileSink out(temp);
        try {
            write(out);
        } catch (const ImagingError&) {
            if (out.failure()) throwWriteError(temp, out.failure());
            throw;
        }
        out.finish();
        if (out.failure()) throwWriteError(temp, out.failure());
    });
}

} // namespace kv::imaging
