#include "editor/app/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv::editor {

namespace {
// Fixed name of our own: the socket's file name in the user's private folder.
constexpr char kInstanceGuid[] = "6f1c9a3e-2b7d-4e58-9c01-kv5a7e3d2b41";
// A request is one short line; more without a line end is not one of ours.
constexpr qint64 kMaxRequest = 64 * 1024;

// `path` as a private folder, made when missing; empty when it cannot be one.
QString privateFolder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return {};
    return SingleInstance::isPrivateFolder(path) ? path : QString();
}

// The socket address of `path`; false when the path does not fit one.
bool socketAddress(const QByteArray& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

int remainingMs(const QElapsedTimer& t, int timeoutMs) { return std::max(0, timeoutMs - int(t.elapsed())); }

// Writes all of `data` within the time left; false on failure or timeout.
bool sendAll(int fd, const QByteArray& data, const QElapsedTimer& t, int timeoutMs) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, remainingMs(t, timeoutMs)) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}
} // namespace

// A connection being read (keyed by its descriptor): one request line, at most kMaxRequest bytes.
struct SingleInstance::Peer {
    QByteArray data;
    std::unique_ptr<QSocketNotifier> notifier;
};

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    for (auto& [fd, peer] : m_peers) {
        peer->notifier->setEnabled(false);
        ::close(fd);
    }
    m_peers.clear();
    stopListening();
}

bool SingleInstance::isPrivateFolder(const QString& path) {
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString SingleInstance::socketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return privateFolder(QDir(runtime).filePath(QStringLiteral("kavelio")));
    const QString own = QStringLiteral("kavelio-%1").arg(::geteuid());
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
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(socketDescriptor), &uid, &gid) != 0) return false;
    return uid == ::geteuid();
#endif
}

bool SingleInstance::handOver(const QString& socketPath, const QString& file, int timeoutMs) {
    sockaddr_un addr;
    if (!socketAddress(QFile::encodeName(socketPath), addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const auto done = [fd](bool result) {
        ::close(fd);
        return result;
    };
    QElapsedTimer t;
    t.start();
    // A listener whose backlog is full refuses for a moment (EAGAIN): it is busy, not gone.
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN || remainingMs(t, timeoutMs) == 0) return done(false);
        QThread::msleep(5);
    }
    // A socket of someone else's gets none of the user's paths.
    if (!peerIsSameUser(fd)) return done(false);
    const QByteArray line = file.isEmpty()
        ? QByteArray("WAKE ") + QByteArray::number(kWakeA) + ' ' + QByteArray::number(kWakeB) + '\n'
        : QByteArray("OPEN ") + file.toUtf8().toBase64() + '\n';
    sendAll(fd, line, t, timeoutMs);
    // Once connected the request is queued on the socket; a busy instance reads it when its
    // event loop runs again, so a late answer still counts as handed over.
    char answer[16];
    while (remainingMs(t, timeoutMs) > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, remainingMs(t, timeoutMs)) <= 0) break;
        const ssize_t n = ::recv(fd, answer, sizeof(answer), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0 || std::memchr(answer, '\n', size_t(n))) break;
    }
    return done(true);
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
    ::unlink(QFile::encodeName(path).constData());
    // The socket cannot be had at all: run unshared rather than not at all.
    listen(path);
    return true;
}

bool SingleInstance::listen(const QString& path) {
    stopListening();
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr;
    if (!socketAddress(name, addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    struct stat st = {};
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return false;
    }
    // The folder admits the user only; the socket itself does too.
    if (::chmod(name.constData(), 0600) != 0 || ::lstat(name.constData(), &st) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        ::unlink(name.constData());
        return false;
    }
    m_listenFd = fd;
    m_listenPath = name;
    m_listenDev = quint64(st.st_dev);
    m_listenIno = quint64(st.st_ino);
    m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::stopListening() {
    if (m_listenFd < 0) return;
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    ::close(m_listenFd);
    m_listenFd = -1;
    // Removed only while it is still the file this instance made.
    struct stat st = {};
    if (::lstat(m_listenPath.constData(), &st) == 0 && quint64(st.st_dev) == m_listenDev &&
        quint64(st.st_ino) == m_listenIno)
        ::unlink(m_listenPath.constData());
}

void SingleInstance::onConnection() {
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return; // EAGAIN: none left
        }
        if (!peerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        auto peer = std::make_unique<Peer>();
        peer->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(peer->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { onPeerReadable(fd); });
        m_peers[fd] = std::move(peer);
    }
}

void SingleInstance::dropPeer(int fd) {
    const auto it = m_peers.find(fd);
    if (it == m_peers.end()) return;
    std::unique_ptr<Peer> peer = std::move(it->second);
    m_peers.erase(it);
    peer->notifier->setEnabled(false);
    ::close(fd);
    // This may run from the notifier's own signal: it goes once that is over.
    peer->notifier.release()->deleteLater();
}

void SingleInstance::onPeerReadable(int fd) {
    const auto it = m_peers.find(fd);
    if (it == m_peers.end()) return;
    Peer& peer = *it->second;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            peer.data.append(buffer, qsizetype(n));
            if (peer.data.size() > kMaxRequest) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !peer.data.contains('\n')) return; // more to come
        break; // a whole line, or closed or failed
    }
    QList<QByteArray> lines;
    const qsizetype end = peer.data.lastIndexOf('\n');
    if (end >= 0 && end < kMaxRequest)
        for (const QByteArray& line : peer.data.left(end).split('\n')) lines << line.trimmed();
    // One request per connection: answer, then let it go.
    if (!lines.isEmpty()) ::send(fd, "OK\n", 3, MSG_NOSIGNAL);
    dropPeer(fd);
    if (lines.isEmpty()) return;
    // Opening a file can show a message box whose event loop outlives this handler: hand the
    // request on once it is done.
    QMetaObject::invokeMethod(this, [this, lines] {
        for (const QByteArray& line : lines) handleLine(line);
    }, Qt::QueuedConnection);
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
