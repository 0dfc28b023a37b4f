#pragma once
#include <QString>

class QSettings;

namespace kv::editor {

// Where the AI service key is kept: the system keychain, never a plain settings value.
// Tests install their own.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // False when no keychain answers; `key` is empty when none is stored.
    virtual bool read(QString& key) = 0;
    virtual bool write(const QString& key) = 0;
    virtual bool remove() = 0;
};

// The system keychain (service "Kavelio"), or one that always fails where none is built in.
SecretStore& systemSecretStore();
// Replaces the store in use (nullptr: the system keychain again).
void setSecretStore(SecretStore* store);
SecretStore& secretStore();

// The AI key of this run. A new key that no keychain takes lives for the running session only;
// a plain key from an older run's settings stays there until a keychain takes it. Either way
// the user is told once a session.
class ApiKeyStore {
public:
    static ApiKeyStore& instance();

    QString key();
    bool sessionOnly() const { return m_sessionOnly; }
    // The key in use is still the plain "APIKey" value of the settings.
    bool inPlainSettings() const { return m_inPlainSettings; }
    // Takes the key from the keychain; a plain "APIKey" value in the settings is moved there
    // and deleted from the settings once the keychain holds it, never before. Without a plain
    // value the keychain is asked only when the key is first needed: a keychain service can
    // take long to answer (or ask to be unlocked), which the start should not wait for.
    void load(QSettings& settings);
    // Stores a new key (empty removes it). A plain settings value it replaces is removed.
    void setKey(const QString& key);
    // Forgets the run's state (tests).
    void reset();

private:
    void tellOnce(const QString& text);
    void dropPlainValue();
    QString m_key;
    bool m_readPending = false; // the keychain is still to be asked
    bool m_sessionOnly = false;
    bool m_inPlainSettings = false;
    bool m_told = false;
};

} // namespace kv::editor
