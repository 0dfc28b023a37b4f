#include "editor/services/settings/apikeystore.h"

#include "editor/services/prompts.h"
#include "editor/services/settings/programsettings.h"
#include "editor/services/translation.h"

#include <QSettings>

#ifdef KV_HAVE_KEYCHAIN
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>
#endif

namespace kv::editor {

namespace {
constexpr char kService[] = "Kavelio";
constexpr char kAccount[] = "APIKey";
constexpr char kPlainValue[] = "APIKey";

#ifdef KV_HAVE_KEYCHAIN
struct JobResult {
    bool done = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// The keychain jobs are asynchronous; the key is needed at once, so each job is waited for,
// but not forever: a keychain service that never answers counts as none. The job deletes
// itself when it ends, also after a time-out.
template <class Job> JobResult runJob(Job* job) {
    auto result = std::make_shared<JobResult>();
    job->setKey(QLatin1String(kAccount));
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    QObject::connect(job, &QKeychain::Job::finished, job, [result, guard](QKeychain::Job* j) {
        result->done = true;
        result->error = j->error();
        if (auto* r = qobject_cast<QKeychain::ReadPasswordJob*>(j)) result->text = r->textData();
        if (guard) guard->quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    job->start();
    if (!result->done) loop.exec();
    return *result;
}

class KeychainStore : public SecretStore {
public:
    bool read(QString& key) override {
        const JobResult r = runJob(new QKeychain::ReadPasswordJob(QLatin1String(kService)));
        if (!r.done || (r.error != QKeychain::NoError && r.error != QKeychain::EntryNotFound)) return false;
        key = r.error == QKeychain::EntryNotFound ? QString() : r.text;
        return true;
    }
    bool write(const QString& key) override {
        auto* job = new QKeychain::WritePasswordJob(QLatin1String(kService));
        job->setTextData(key);
        const JobResult r = runJob(job);
        return r.done && r.error == QKeychain::NoError;
    }
    bool remove() override {
        const JobResult r = runJob(new QKeychain::DeletePasswordJob(QLatin1String(kService)));
        return r.done && (r.error == QKeychain::NoError || r.error == QKeychain::EntryNotFound);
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
    m_readPending = m_sessionOnly = m_inPlainSettings = m_told = false;
}

QString ApiKeyStore::key() {
    if (m_readPending) {
        m_readPending = false;
        QString stored;
        if (secretStore().read(stored)) m_key = stored;
    }
    return m_key;
}

void ApiKeyStore::load(QSettings& settings) {
    m_readPending = false;
    if (!settings.contains(QLatin1String(kPlainValue))) {
        m_key.clear();
        m_readPending = true;
        return;
    }
    QString stored;
    const bool keychain = secretStore().read(stored);
    if (keychain) m_key = stored;
    // A key left in the clear by an older run goes into the keychain. It leaves the settings
    // only when the keychain holds it (or holds a key already): without a keychain it is the
    // only copy, so it stays where it is until one is there.
    const QString plain = settings.value(QLatin1String(kPlainValue)).toString();
    const bool redundant = plain.isEmpty() || (keychain && !stored.isEmpty());
    if (redundant || secretStore().write(plain)) {
        settings.remove(QLatin1String(kPlainValue));
        settings.sync();
        if (!redundant) m_key = plain;
        return;
    }
    m_key = plain;
    m_sessionOnly = false;
    m_inPlainSettings = true;
    tellOnce(translate(QStringLiteral("No system keychain is available. The API key stays in the "
                                      "settings file, unencrypted, until it can be moved to a keychain.")));
}

void ApiKeyStore::setKey(const QString& key) {
    m_readPending = false; // replaced, whatever the keychain holds
    if (m_inPlainSettings && key == m_key && !key.isEmpty()) {
        // The same key again: it may leave the settings only for a keychain.
        if (secretStore().write(key)) dropPlainValue();
        return;
    }
    m_key = key;
    const bool ok = key.isEmpty() ? secretStore().remove() : secretStore().write(key);
    // The plain value of an older run is replaced (or cleared) by the user's choice.
    if (m_inPlainSettings) dropPlainValue();
    if (ok) {
        m_sessionOnly = false;
    } else if (!key.isEmpty()) {
        m_sessionOnly = true;
        tellOnce(translate(QStringLiteral(
            "No system keychain is available. The API key is kept only until the program is closed.")));
    }
}

void ApiKeyStore::dropPlainValue() {
    ProgramSettings settings;
    settings.remove(QLatin1String(kPlainValue));
    settings.sync();
    m_inPlainSettings = false;
}

void ApiKeyStore::tellOnce(const QString& text) {
    if (m_told) return;
    m_told = true;
    MessageDlg(text, mtInformation, mbOKOnly);
}

} // namespace kv::editor
