#include "editor/app/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kv::editor {

namespace {
// Fixed name of our own: the socket's file name in the user's private folder.
constexpr char kInstanceGuid[] = "6f1c9a3e-2b7d-4e58-9c01-kv5a7e3d2b41";
// A request is one short line; more without a line end is not one of ours.
constexpr qint64 kMaxRequest = 64 * 1024;

// `path` as a private folder, made when missing; empty when it cannot be one.
QString privateFolder(const QString& path) {
#ifdef Q_OS_UNIX
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return {};
#else
    QDir().mkpath(path);
#endif
    return SingleInstance::isPrivateFolder(path) ? path : QString();
}
} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() { m_server.close(); }

bool SingleInstance::isPrivateFolder(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
#else
    return QFileInfo(path).isDir(); // the named pipe itself is limited to the user
#endif
}

QString SingleInstance::socketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return privateFolder(QDir(runtime).filePath(QStringLiteral("kavelio")));
#ifdef Q_OS_UNIX
    const QString own = QStringLiteral("kavelio-%1").arg(::geteuid());
#else
    const QString own = QStringLiteral("kavelio");
#endif
    return privateFolder(QDir(QDir::tempPath()).filePath(own));
}

QString SingleInstance::socketPath() {
    const QString folder = socketFolder();
    if (folder.isEmpty()) return {};
    // Only a file name: the socket never leaves the private folder.
    QString name = QFileInfo(qEnvironmentVariable("KAVELIO_INSTANCE_NAME")).fileName();
    if (name.isEmpty()) name = QLatin1String(kInstanceGuid);
    return QDir(folder).filePath(name);
}

bool SingleInstance::peerIsSameUser(qintptr socketDescriptor) {
#if defined(Q_OS_LINUX)
    ucred cred = {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(socketDescriptor), &uid, &gid) != 0) return false;
    return uid == ::geteuid();
#else
    Q_UNUSED(socketDescriptor);
    return true; // the pipe admits this user only
#endif
}

bool SingleInstance::handOver(const QString& socketPath, const QString& file, int timeoutMs) {
    QLocalSocket s;
    s.connectToServer(socketPath);
    if (!s.waitForConnected(timeoutMs)) return false;
    // A socket of someone else's gets none of the user's paths.
    if (!peerIsSameUser(s.socketDescriptor())) return false;
    const QByteArray line = file.isEmpty()
        ? QByteArray("WAKE ") + QByteArray::number(kWakeA) + ' ' + QByteArray::number(kWakeB) + '\n'
        : QByteArray("OPEN ") + file.toUtf8().toBase64() + '\n';
    s.write(line);
    s.waitForBytesWritten(timeoutMs);
    // Once connected the request is queued on the socket; a busy instance reads it when its
    // event loop runs again, so a late answer still counts as handed over.
    while (!s.canReadLine() && s.state() == QLocalSocket::ConnectedState)
        if (!s.waitForReadyRead(timeoutMs)) break;
    return true;
}

bool SingleInstance::claim(const QString& file) {
    const QString path = socketPath();
    // No place of the user's own: run unshared rather than meet someone else's socket.
    if (path.isEmpty()) return true;
    // Asking for a running instance and listening is one step for every start, so editors
    // started together cannot both find nobody and both listen.
    QLockFile lock(path + QStringLiteral(".lock"));
    // Short steps: a claim holds the lock only for a moment (QLockFile's own wait starts at 100 ms).
    QElapsedTimer waited;
    waited.start();
    while (!lock.tryLock(0)) {
        if (waited.elapsed() > 10000) return !handOver(path, file);
        QThread::msleep(5);
    }
    if (handOver(path, file)) return false;
    // Nobody of this user accepts: the socket is a dead instance's leftover (or not ours).
    QLocalServer::removeServer(path);
    m_server.listen(path);
    // The socket cannot be had at all: run unshared rather than not at all.
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* s = m_server.nextPendingConnection()) {
        if (!peerIsSameUser(s->socketDescriptor())) {
            s->abort();
            s->deleteLater();
            continue;
        }
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, socket = QPointer<QLocalSocket>(s)] {
            if (!socket) return;
            QList<QByteArray> lines;
            while (socket->canReadLine()) lines << socket->readLine().trimmed();
            if (lines.isEmpty()) {
                if (socket->bytesAvailable() > kMaxRequest) socket->abort();
                return;
            }
            // One request per connection: answer, then let it go (the answer is sent first).
            socket->write("OK\n");
            socket->disconnectFromServer();
            // Opening a file can show a message box whose event loop outlives this socket:
            // hand the request on once this handler is done with the socket.
            QMetaObject::invokeMethod(this, [this, lines] {
                for (const QByteArray& line : lines) handleLine(line);
            }, Qt::QueuedConnection);
        });
    }
}

void SingleInstance::handleLine(const QByteArray& line) {
    if (line.startsWith("OPEN ")) {
        const QString path = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
        if (path.isEmpty()) return;
        if (m_delivering) emit fileReceived(path);
        else m_pendingFiles.append(path);
    } else if (line.startsWith("WAKE ")) {
        const QList<QByteArray> parts = line.mid(5).split(' ');
        if (parts.size() != 2 || parts[0].toUInt() != kWakeA || parts[1].toUInt() != kWakeB) return;
        if (m_delivering) emit wakeRequested();
        else m_pendingWake = true;
    }
}

QStringList SingleInstance::takePendingFiles() {
    QStringList r;
    r.swap(m_pendingFiles);
    return r;
}

bool SingleInstance::takePendingWake() {
    const bool w = m_pendingWake;
    m_pendingWake = false;
    return w;
}

void SingleInstance::setDelivering(bool on) { m_delivering = on; }

} // namespace kv::editor
