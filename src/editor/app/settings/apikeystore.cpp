/*
 * Keeps the API key in memory and persists it through a SecretStore. That store is the system
 * keychain when built with one, a store whose every call fails otherwise, or one passed to
 * setSecretStore. A failed write keeps the key for the running session only and tells the user
 * once. load also moves a key found in the plain settings into the store.
 */
#include "editor/app/settings/apikeystore.h"

#include "editor/app/prompts.h"
#include "editor/app/translation.h"

#include <QSettings>

#ifdef KV_HAVE_KEYCHAIN
#include <QEventLoop>
#include <qt6keychain/keychain.h>
#endif

namespace kv::editor {

namespace {
constexpr char kService[] = "Kavelio";
constexpr char kAccount[] = "APIKey";
constexpr char kPlainValue[] = "APIKey";

#ifdef KV_HAVE_KEYCHAIN
// The keychain jobs are asynchronous; the key is needed at once, so each job is waited for.
template <class Job> bool runJob(Job& job) {
    // The job lives on the caller's stack, so it must not delete itself. The local event loop
    // blocks until the job finishes. A missing entry counts as success, so a read gives an empty
    // key and removing an absent key succeeds.
    job.setAutoDelete(false);
    job.setKey(QLatin1String(kAccount));
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
}

class KeychainStore : public SecretStore {
public:
    bool read(QString& key) override {
        QKeychain::ReadPasswordJob job{QLatin1String(kService)};
        if (!runJob(job)) return false;
        key = job.error() == QKeychain::EntryNotFound ? QString() : job.textData();
        return true;
    }
    bool write(const QString& key) override {
        QKeychain::WritePasswordJob job{QLatin1String(kService)};
        job.setTextData(key);
        return runJob(job) && job.error() == QKeychain::NoError;
    }
    bool remove() override {
        QKeychain::DeletePasswordJob job{QLatin1String(kService)};
        return runJob(job);
    }
};
#else
class KeychainStore : public SecretStore {
public:
    bool read(QString&) override { return false; }
    bool write(const QString&) override { return false; }
    bool remove() override { return false; }
};
#endif

SecretStore* g_store = nullptr;
} // namespace

SecretStore& systemSecretStore() {
    static KeychainStore store;
    return store;
}

void setSecretStore(SecretStore* store) { g_store = store; }
SecretStore& secretStore() { return g_store ? *g_store : systemSecretStore(); }

ApiKeyStore& ApiKeyStore::instance() {
    static ApiKeyStore s;
    return s;
}

void ApiKeyStore::reset() {
    m_key.clear();
    m_sessionOnly = m_told = false;
}

void ApiKeyStore::load(QSettings& settings) {
    QString stored;
    const bool keychain = secretStore().read(stored);
    if (keychain) m_key = stored;
    if (!settings.contains(QLatin1String(kPlainValue))) return;
    // A key left in the clear by an older run: it goes into the keychain and out of the
    // settings in any case, so it is never kept in plain text again.
    const QString plain = settings.value(QLatin1String(kPlainValue)).toString();
    settings.remove(QLatin1String(kPlainValue));
    settings.sync();
    // The plain value is dropped unused when it is empty or when the store already held a
    // non-empty key. Otherwise setKey writes it, so an empty store and a plain "abc" leave "abc"
    // in the store.
    if (plain.isEmpty() || (keychain && !stored.isEmpty())) return;
    setKey(plain);
}

void ApiKeyStore::setKey(const QString& key) {
    m_key = key;
    // An empty key removes the entry. Only a failed write of a non-empty key marks it
    // session-only; a failed removal leaves the flag unchanged.
    const bool ok = key.isEmpty() ? secretStore().remove() : secretStore().write(key);
    if (ok) {
        m_sessionOnly = false;
    } else if (!key.isEmpty()) {
        keptForSessionOnly();
    }
}

void ApiKeyStore::keptForSessionOnly() {
    m_sessionOnly = true;
    if (m_told) return;
    m_told = true;
    MessageDlg(translate(QStringLiteral("No system keychain is available. The API key is kept only until the program is closed.")),
               mtInformation, mbOKOnly);
}

} // namespace kv::editor
