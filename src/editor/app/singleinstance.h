#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kv::editor {

// One running editor per user. The first process listens on a fixed per-user local socket;
// a later one hands its file (or a wake-up request) to it and ends. A socket left behind by
// an instance that died is removed and taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The pair of numbers a wake-up request carries; anything else is ignored.
    static constexpr quint32 kWakeA = 0x4B56454C;
    static constexpr quint32 kWakeB = 0x0402C0DE;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Per-user socket name; the environment variable KAVELIO_INSTANCE_NAME replaces it (tests
    // run instances side by side without meeting the user's own).
    static QString serverName();

    // Becomes the running instance and returns true, or hands `file` (or a wake-up when it is
    // empty) to the running one and returns false.
    bool claim(const QString& file);
    bool isListening() const { return m_server.isListening(); }

    // Sends one request to the instance listening on `name`; false when none accepts it.
    static bool handOver(const QString& name, const QString& file, int timeoutMs = 3000);

    // Requests that arrived before anyone listened to the signals.
    QStringList takePendingFiles();
    bool takePendingWake();
    // From now on requests go out as signals instead of being kept.
    void setDelivering(bool on);

signals:
    void fileReceived(const QString& path);
    void wakeRequested();

private:
    void onConnection();
    void handleLine(const QByteArray& line);
    QLocalServer m_server;
    bool m_delivering = false;
    QStringList m_pendingFiles;
    bool m_pendingWake = false;
};

} // namespace kv::editor
