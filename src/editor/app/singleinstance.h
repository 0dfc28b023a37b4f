#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class QSocketNotifier;

namespace kv::editor {

// One running editor per user. The first process listens on a local socket in a folder only
// its user can enter; a later one hands its file (or a wake-up request) to it and ends.
// Claims are made under a lock file beside the socket, so of several editors started at once
// exactly one listens, and a socket left behind by an instance that died is removed only by
// the holder of the lock. Both ends check that the other runs as the same user. Plain Unix
// domain sockets: Qt's local sockets would load Qt Network and its libraries at every start.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The pair of numbers a wake-up request carries; anything else is ignored.
    static constexpr quint32 kWakeA = 0x4B56454C;
    static constexpr quint32 kWakeB = 0x0402C0DE;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The user's private folder for the socket and its lock: "kavelio" in XDG_RUNTIME_DIR when
    // that is private, else "kavelio-<uid>" in the temporary folder; made when missing. Empty
    // when the folder exists but is not the user's alone (the editor then runs unshared).
    static QString socketFolder();
    // The socket in that folder; the environment variable KAVELIO_INSTANCE_NAME replaces its
    // file name (tests run instances side by side without meeting the user's own). Empty
    // when there is no private folder.
    static QString socketPath();
    // A real folder (not a link) owned by this user, with no rights for anyone else.
    static bool isPrivateFolder(const QString& path);
    // Whether the other end of a connected local socket runs as this process's user.
    static bool peerIsSameUser(qintptr socketDescriptor);

    // Becomes the running instance and returns true, or hands `file` (or a wake-up when it is
    // empty) to the running one and returns false.
    bool claim(const QString& file);
    bool isListening() const { return m_listenFd >= 0; }

    // Sends one request to the instance listening at `socketPath`; false when none of this
    // user accepts it.
    static bool handOver(const QString& socketPath, const QString& file, int timeoutMs = 3000);

    // Requests that arrived before anyone listened to the signals.
    QStringList takePendingFiles();
    bool takePendingWake();
    // From now on requests go out as signals instead of being kept.
    void setDelivering(bool on);

signals:
    void fileReceived(const QString& path);
    void wakeRequested();

private:
    struct Peer;
    bool listen(const QString& path);
    void stopListening();
    void onConnection();
    void onPeerReadable(int fd);
    void dropPeer(int fd);
    void handleLine(const QByteArray& line);
    int m_listenFd = -1;
    QSocketNotifier* m_listenNotifier = nullptr;
    QByteArray m_listenPath;
    quint64 m_listenDev = 0, m_listenIno = 0; // the socket file made, removed only if still ours
    std::map<int, std::unique_ptr<Peer>> m_peers;
    bool m_delivering = false;
    QStringList m_pendingFiles;
    bool m_pendingWake = false;
};

} // namespace kv::editor
