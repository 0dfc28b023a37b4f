#include "editor/app/singleinstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QStandardPaths>

namespace kv::editor {

namespace {
// Fixed name of our own, one per user.
constexpr char kInstanceGuid[] = "6f1c9a3e-2b7d-4e58-9c01-kv5a7e3d2b41";

QString userTag() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty()) user = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return QString::fromLatin1(
        QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}
} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() { m_server.close(); }

QString SingleInstance::serverName() {
    const QString env = qEnvironmentVariable("KAVELIO_INSTANCE_NAME");
    if (!env.isEmpty()) return env;
    return QStringLiteral("kavelio-%1-%2").arg(QLatin1String(kInstanceGuid), userTag());
}

bool SingleInstance::handOver(const QString& name, const QString& file, int timeoutMs) {
    QLocalSocket s;
    s.connectToServer(name);
    if (!s.waitForConnected(timeoutMs)) return false;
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
    const QString name = serverName();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (handOver(name, file)) return false;
        if (m_server.listen(name)) return true;
        if (m_server.serverError() == QAbstractSocket::AddressInUseError) {
            // Nobody accepts on an existing socket: a dead instance's leftover.
            QLocalServer::removeServer(name);
            if (m_server.listen(name)) return true;
        }
    }
    // The socket cannot be had at all: run unshared rather than not at all.
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* s = m_server.nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            while (s->canReadLine()) {
                const QByteArray line = s->readLine().trimmed();
                s->write("OK\n");
                s->flush();
                handleLine(line);
            }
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
