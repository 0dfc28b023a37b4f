/*
 * Keeps recoverable copies of open documents on disk and reads them back. On the UI thread
 * takeAutosaveSnapshot copies the versions; AutosaveWriter then runs writeAutosave on its own
 * thread, which streams a numbered project file, writes a JSON record naming it with its size and
 * CRC-32, and only then removes older project files. listAutosaves checks each record against its
 * file before recoverAutosave loads it. An AutosaveSession owns one locked folder under a root,
 * and it holds the locks of folders whose sessions are dead until it releases them.
 */
#include "imaging/document/autosavestore.h"

#include "imaging/document/document.h"
#include "imaging/document/projectparameters.h"
#include "imaging/io/projectstream.h"
#include "imaging/io/safewrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <libdeflate.h>

namespace kv::imaging {

namespace {

constexpr char kRecordSuffix[] = ".autosave";
constexpr char kProjectSuffix[] = ".kvlo";
// Written into every record and checked first by fromJson, so a record of any other format is
// refused rather than misread.
constexpr int kRecordFormat = 1;
// A longer record is read only in part, so its JSON no longer parses and it counts as damaged.
constexpr qint64 kMaxRecordBytes = 1 << 20;

// Passes writes on to the real file and keeps the CRC-32 of everything written.
class CrcDevice : public QIODevice {
public:
    // Unbuffered, so every write reaches writeData at once, and the CRC and count follow exactly
    // what went to the real device.
    explicit CrcDevice(QIODevice& out) : m_out(out) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    quint32 crc() const { return m_crc; }
    qint64 written() const { return m_written; }

protected:
    // Write-only: any read fails.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        const qint64 n = m_out.write(data, len);
        // A short or failed write fails the whole write with the device's error text, and that
        // chunk is left out of both the CRC and the count.
        if (n != len) {
            setErrorString(m_out.errorString());
            return -1;
        }
        // libdeflate_crc32 continues from the previous value (starting at 0), so piecewise updates
        // equal the CRC of all bytes at once; fileCrc computes the same value when reading back.
        m_crc = quint32(libdeflate_crc32(m_crc, data, size_t(len)));
        m_written += len;
        return len;
    }

private:
    QIODevice& m_out;
    quint32 m_crc = 0;
    qint64 m_written = 0;
};

// The project files of autosave `id`: "<id>-<n>.kvlo", with their numbers.
std::vector<std::pair<int, QString>> projectFiles(const QString& folder, const QString& id) {
    // Applied to the name after the id, so dashes in the id don't matter: for id "a-2",
    // "a-2-7.kvlo" leaves "-7.kvlo" and gives 7, while "a-2-x-3.kvlo", which the glob also lists,
    // is rejected.
    static const QRegularExpression number(QStringLiteral("^-(\\d{1,9})\\.kvlo$"));
    std::vector<std::pair<int, QString>> r;
    const QStringList names = QDir(folder).entryList({id + QStringLiteral("-*") + QLatin1String(kProjectSuffix)},
                                                    QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const auto m = number.match(name.mid(id.size()));
        if (m.hasMatch()) r.emplace_back(m.captured(1).toInt(), name);
    }
    return r;
}

QString idOfProjectFile(const QString& name) {
    // The greedy (.+) reaches the last dash before the number, so "a-2-7.kvlo" gives "a-2"; a name
    // that does not fit gives an empty string.
    static const QRegularExpression pattern(QStringLiteral("^(.+)-\\d{1,9}\\.kvlo$"));
    const auto m = pattern.match(name);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Size and CRC-32 of a file; false with `error` when it cannot be read.
bool fileCrc(const QString& path, qint64& bytes, quint32& crc, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    bytes = 0;
    crc = 0;
    QByteArray chunk;
    while (!f.atEnd()) {
        // Read in 4 MB chunks so a large project never sits whole in memory; an empty chunk before
        // the end counts as a read error.
        chunk = f.read(4 << 20);
        if (chunk.isEmpty()) {
            if (error) *error = f.errorString();
            return false;
        }
        crc = quint32(libdeflate_crc32(crc, chunk.constData(), size_t(chunk.size())));
        bytes += chunk.size();
    }
    return true;
}

QString text(const char* english) { return QString::fromUtf8(english); }

} // namespace

// ---- record -------------------------------------------------------------------------------------

QByteArray AutosaveRecord::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("format"), kRecordFormat);
    o.insert(QStringLiteral("originalPath"), originalPath);
    o.insert(QStringLiteral("caption"), caption);
    // Stored in UTC with milliseconds, the form fromJson parses back.
    o.insert(QStringLiteral("time"), time.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("versions"), versions);
    o.insert(QStringLiteral("incomplete"), incomplete);
    o.insert(QStringLiteral("projectFile"), projectFile);
    // Size and CRC go in as decimal strings and are parsed back as integers; fromJson refuses the
    // record if either parse fails.
    o.insert(QStringLiteral("projectBytes"), QString::number(projectBytes));
    o.insert(QStringLiteral("projectCrc"), QString::number(projectCrc));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<AutosaveRecord> AutosaveRecord::fromJson(const QByteArray& json, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<AutosaveRecord> {
        if (error) *error = why;
        return std::nullopt;
    };
    QJsonParseError parse{};
    const QJsonDocument d = QJsonDocument::fromJson(json, &parse);
    // Malformed JSON and a top level that is not an object are both reported as damage.
    if (parse.error != QJsonParseError::NoError || !d.isObject())
        return fail(text("The autosave record is damaged."));
    const QJsonObject o = d.object();
    // A missing format reads as 0 and is refused like an unknown one.
    if (o.value(QStringLiteral("format")).toInt() != kRecordFormat)
        return fail(text("The autosave record is of an unknown kind."));
    AutosaveRecord r;
    r.originalPath = o.value(QStringLiteral("originalPath")).toString();
    r.caption = o.value(QStringLiteral("caption")).toString();
    r.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    r.versions = o.value(QStringLiteral("versions")).toInt();
    r.incomplete = o.value(QStringLiteral("incomplete")).toString();
    r.projectFile = o.value(QStringLiteral("projectFile")).toString();
    bool bytesOk = false, crcOk = false;
    // A missing field reads as an empty string, so the parse fails and bytesOk or crcOk stays
    // false.
    r.projectBytes = o.value(QStringLiteral("projectBytes")).toString().toLongLong(&bytesOk);
    r.projectCrc = o.value(QStringLiteral("projectCrc")).toString().toUInt(&crcOk);
    // The project file must be a plain name in the same folder.
    const bool plainName = !r.projectFile.isEmpty() && !r.projectFile.contains(QLatin1Char('/')) &&
                           !r.projectFile.contains(QLatin1Char('\\')) && r.projectFile != QLatin1String("..") &&
                           r.projectFile.endsWith(QLatin1String(kProjectSuffix));
    // Missing or bad fields end up here as empty, 0 or invalid values; for example versions 0 or
    // projectBytes "0" fail. Caption, originalPath and incomplete may be empty.
    if (!plainName || !bytesOk || !crcOk || r.projectBytes <= 0 || r.versions <= 0 || !r.time.isValid())
        return fail(text("The autosave record is damaged."));
    return r;
}

// ---- snapshot -----------------------------------------------------------------------------------

AutosaveSnapshot takeAutosaveSnapshot(const Document& document, const QString& caption) {
    AutosaveSnapshot s;
    s.versions.reserve(size_t(document.count()));
    for (const Version* v : document.versions()) {
        const Image& src = v->image();
        // Field by field: the history is what a recovered document starts without, and copying
        // it would cost time on the UI thread.
        Image copy;
        copy.layers = src.layers; // clones the layer records, shares every bitmap
        copy.io = src.io;
        copy.options = src.options;
        copy.selection = src.selection;
        copy.versionName = src.versionName;
        copy.modified = src.modified;
        // Computed from the copy once all its fields are set.
        copy.io.description = projectParametersText(copy);
        s.versions.push_back(std::move(copy));
    }
    s.record.originalPath = document.fileName();
    s.record.caption = caption;
    s.record.time = QDateTime::currentDateTimeUtc();
    s.record.versions = document.count();
    // An incomplete document records its load error, or "-" when that is empty, so the field is
    // never empty for one; recoverAutosave takes any non-empty value as incomplete.
    if (!document.complete()) s.record.incomplete = document.loadError().isEmpty() ? QStringLiteral("-") : document.loadError();
    return s;
}

// ---- files --------------------------------------------------------------------------------------

QString autosaveRecordPath(const QString& folder, const QString& id) {
    return QDir(folder).filePath(id + QLatin1String(kRecordSuffix));
}

// The new project is numbered one above the highest present (with "x-1" and "x-3" it is
// "x-4.kvlo"). Until the new record is written, the old record still names its own file, which is
// removed only afterwards.
void writeAutosave(const QString& folder, const QString& id, AutosaveSnapshot& snapshot) {
    const auto older = projectFiles(folder, id);
    int number = 0;
    for (const auto& [n, name] : older) number = std::max(number, n);
    const QString projectName = QStringLiteral("%1-%2%3").arg(id).arg(number + 1).arg(QLatin1String(kProjectSuffix));
    const QString projectPath = QDir(folder).filePath(projectName);

    AutosaveRecord record = snapshot.record;
    record.projectFile = projectName;
    // If the stream write throws, the exception leaves before any record is touched.
    writeStreamSafely(projectPath, [&](QIODevice& out) {
        CrcDevice crc(out);
        for (Image& version : snapshot.versions) {
            writeVersionStream(crc, version);
            version = Image(); // its pixels are the document's again alone
        }
        // Taken inside the callback, so they describe exactly the bytes streamed; listAutosaves
        // compares them with the file on disk.
        record.projectBytes = crc.written();
        record.projectCrc = crc.crc();
    });
    try {
        const QByteArray json = record.toJson();
        writeFileSafely(autosaveRecordPath(folder, id), [&](const QString& temp) { writeBytes(temp, json); });
    } catch (...) {
        QFile::remove(projectPath); // the record still names the older file
        throw;
    }
    // Older files go only once the new record is in place, so a failure above leaves the previous
    // autosave whole.
    for (const auto& [n, name] : older) QFile::remove(QDir(folder).filePath(name));
}

// The record first, then every numbered project file, including ones no record names; failed
// removals are ignored.
void removeAutosave(const QString& folder, const QString& id) {
    QFile::remove(autosaveRecordPath(folder, id));
    for (const auto& [n, name] : projectFiles(folder, id)) QFile::remove(QDir(folder).filePath(name));
}

// The project is renamed to number 1 under the new id and the record is rewritten to name it; if
// the record write throws, the project is renamed back. The old autosave is removed only on
// success, which also clears any other numbered files of the old id.
bool moveAutosave(const QString& from, const QString& id, const QString& to, const QString& newId, QString* error) {
    const QString recordFrom = autosaveRecordPath(from, id);
    QByteArray json;
    {
        QFile f(recordFrom);
        if (!f.open(QIODevice::ReadOnly)) {
            if (error) *error = f.errorString();
            return false;
        }
        json = f.read(kMaxRecordBytes);
    }
    std::optional<AutosaveRecord> record = AutosaveRecord::fromJson(json, error);
    if (!record) return false;
    const QString projectFrom = QDir(from).filePath(record->projectFile);
    const QString projectName = newId + QStringLiteral("-1") + QLatin1String(kProjectSuffix);
    const QString projectTo = QDir(to).filePath(projectName);
    // Fails, among other cases, when the source is missing or the target name already exists.
    if (!QFile::rename(projectFrom, projectTo)) {
        if (error) *error = text("Cannot move \"%1\".").arg(projectFrom);
        return false;
    }
    record->projectFile = projectName;
    try {
        const QByteArray moved = record->toJson();
        writeFileSafely(autosaveRecordPath(to, newId), [&](const QString& temp) { writeBytes(temp, moved); });
    } catch (const std::exception& e) {
        QFile::rename(projectTo, projectFrom);
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
    removeAutosave(from, id);
    return true;
}

std::vector<AutosaveEntry> listAutosaves(const QString& folder) {
    std::vector<AutosaveEntry> entries;
    const QDir dir(folder);
    QStringList ids;
    for (const QString& name : dir.entryList({QStringLiteral("*") + QLatin1String(kRecordSuffix)}, QDir::Files, QDir::Name))
        ids << name.left(name.size() - int(qstrlen(kRecordSuffix)));
    // A project file without any record: the first record was never written.
    for (const QString& name : dir.entryList({QStringLiteral("*") + QLatin1String(kProjectSuffix)}, QDir::Files, QDir::Name)) {
        const QString id = idOfProjectFile(name);
        // Each id is added once, however many numbered files it has.
        if (!id.isEmpty() && !ids.contains(id)) ids << id;
    }
    for (const QString& id : ids) {
        AutosaveEntry e;
        e.folder = folder;
        e.id = id;
        // Defaults to the id, so an entry that carries an error still has a caption to show.
        e.record.caption = id;
        QFile f(autosaveRecordPath(folder, id));
        if (!f.exists()) {
            e.error = text("The autosave record is missing.");
            entries.push_back(std::move(e));
            continue;
        }
        if (!f.open(QIODevice::ReadOnly)) {
            e.error = f.errorString();
            entries.push_back(std::move(e));
            continue;
        }
        QString why;
        std::optional<AutosaveRecord> record = AutosaveRecord::fromJson(f.read(kMaxRecordBytes), &why);
        if (!record) {
            e.error = why;
            entries.push_back(std::move(e));
            continue;
        }
        e.record = *record;
        const QString project = dir.filePath(record->projectFile);
        qint64 bytes = 0;
        quint32 crc = 0;
        // Checked in order: the file exists, it reads to the end, and it matches the recorded size
        // and CRC; only then is the preview read, which may set the error itself.
        if (!QFileInfo(project).isFile()) e.error = text("The autosaved document is missing.");
        else if (!fileCrc(project, bytes, crc, &why)) e.error = why;
        else if (bytes != record->projectBytes || crc != record->projectCrc)
            e.error = text("The autosaved document is damaged.");
        else e.thumbnail = readProjectPreview(project, &e.error);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::unique_ptr<Document> recoverAutosave(const AutosaveEntry& entry, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return std::unique_ptr<Document>();
    };
    // Refused with the entry's own error when ok() is false.
    if (!entry.ok()) return fail(entry.error);
    auto document = std::make_unique<Document>();
    QString why;
    if (!document->load(QDir(entry.folder).filePath(entry.record.projectFile), &why)) return fail(why);
    if (!document->complete()) return fail(document->loadError());
    // A version count other than the record's means the file is not the one the record described.
    if (document->count() != entry.record.versions) return fail(text("The autosaved document is damaged."));
    for (Version* v : document->versions()) {
        v->image().io.fileName = entry.record.originalPath;
        // Each version carries the original path and counts as modified.
        v->setModified(true);
    }
    document->setFileName(entry.record.originalPath);
    if (!entry.record.incomplete.isEmpty()) document->markIncomplete(entry.record.incomplete);
    return document;
}

// ---- sessions -----------------------------------------------------------------------------------

namespace {
constexpr char kLockSuffix[] = ".lock";

std::unique_ptr<QLockFile> lockFor(const QString& folder) {
    // The lock file sits beside the folder rather than in it, so removeRecursively leaves it alone
    // and removeIfEmpty never sees it as content.
    auto lock = std::make_unique<QLockFile>(folder + QLatin1String(kLockSuffix));
    // A running session holds its lock for hours: only a dead owner makes it stale.
    lock->setStaleLockTime(0);
    return lock;
}

// Removes a claimed folder when no autosave is left in it (safe-write leftovers go with it).
void removeIfEmpty(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return;
    // Only files are inspected; a single one that is not a safe-write leftover keeps the folder.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isSafeWriteTempName(name)) return;
    }
    dir.removeRecursively();
}
} // namespace

AutosaveSession::AutosaveSession(const QString& root) : m_root(root) {
    if (!QDir().mkpath(root)) {
        m_error = text("Cannot create the folder \"%1\".").arg(root);
        return;
    }
    // The root is restricted to its owner.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // At most eight names are tried. The pid keeps concurrent sessions apart, and the random part
    // covers a reused pid; a name whose folder exists or whose lock is taken moves on to the next
    // attempt.
    for (int attempt = 0; attempt < 8 && m_folder.isEmpty(); ++attempt) {
        const QString name = QStringLiteral("session-%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QString folder = QDir(root).filePath(name);
        if (QFileInfo::exists(folder)) continue;
        auto lock = lockFor(folder);
        // The lock comes first, so nobody takes the new folder for an orphan.
        if (!lock->tryLock(0)) continue;
        // A failed mkdir ends the constructor with an error instead of being retried.
        if (!QDir().mkdir(folder)) {
            m_error = text("Cannot create the folder \"%1\".").arg(folder);
            return;
        }
        m_lock = std::move(lock);
        m_folder = folder;
    }
    // All eight attempts found a folder or lock in use.
    if (m_folder.isEmpty() && m_error.isEmpty()) m_error = text("Cannot lock a folder in \"%1\".").arg(root);
}

// Claimed folders are released first, then the own folder is removed if nothing is left in it; the
// lock is dropped last, so no other session claims the folder while it is still being cleaned.
AutosaveSession::~AutosaveSession() {
    releaseOrphans();
    if (!m_folder.isEmpty()) removeIfEmpty(m_folder);
    if (m_lock) m_lock->unlock();
}

// Skips the own folder, symlinks and folders already claimed; a folder whose lock cannot be taken
// belongs to a live session. An empty folder is removed at once, while one with autosaves stays
// locked in m_claimed until releaseOrphans, so another session cannot claim the same entries.
std::vector<AutosaveEntry> AutosaveSession::claimOrphans() {
    std::vector<AutosaveEntry> entries;
    const QFileInfoList folders = QDir(m_root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : folders) {
        const QString folder = fi.absoluteFilePath();
        if (folder == QFileInfo(m_folder).absoluteFilePath() || fi.isSymLink()) continue;
        bool claimed = false;
        for (const auto& c : m_claimed) claimed = claimed || c.first == folder;
        if (claimed) continue;
        auto lock = lockFor(folder);
        if (!lock->tryLock(0)) continue; // its session runs
        std::vector<AutosaveEntry> found = listAutosaves(folder);
        if (found.empty()) {
            removeIfEmpty(folder);
            lock->unlock();
            continue;
        }
        for (auto& e : found) entries.push_back(std::move(e));
        m_claimed.emplace_back(folder, std::move(lock));
    }
    return entries;
}

bool AutosaveSession::adopt(const AutosaveEntry& entry, const QString& newId, QString* error) {
    if (!isValid()) {
        if (error) *error = m_error;
        return false;
    }
    // The adopted autosave leaves the orphan folder; releaseOrphans later removes that folder if
    // it is empty.
    return moveAutosave(entry.folder, entry.id, m_folder, newId, error);
}

void AutosaveSession::discard(const AutosaveEntry& entry) { removeAutosave(entry.folder, entry.id); }

void AutosaveSession::releaseOrphans() {
    for (auto& [folder, lock] : m_claimed) {
        removeIfEmpty(folder);
        lock->unlock();
    }
    m_claimed.clear();
}

// ---- the worker ---------------------------------------------------------------------------------

AutosaveWriter::AutosaveWriter(std::function<void(const Result&)> done)
    : m_done(std::move(done)), m_thread([this] { run(); }) {}

// run returns only once the queue is empty, so every queued write or removal still finishes before
// the join returns.
AutosaveWriter::~AutosaveWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// A pending write for the same folder and id takes the newer snapshot and sequence while keeping
// its place in the queue. A pending removal has a null snapshot and is never replaced, so a write
// after a remove queues behind it.
void AutosaveWriter::write(const QString& folder, const QString& id, quint64 sequence,
                           std::shared_ptr<AutosaveSnapshot> snapshot) {
    {
        std::lock_guard lock(m_mutex);
        bool replaced = false;
        for (Job& j : m_jobs)
            if (j.snapshot && j.id == id && j.folder == folder) {
                j.snapshot = snapshot; // the older one would only be overwritten
                j.sequence = sequence;
                replaced = true;
            }
        if (!replaced) m_jobs.push_back({folder, id, sequence, std::move(snapshot)});
    }
    m_wake.notify_one();
}

void AutosaveWriter::remove(const QString& folder, const QString& id) {
    {
        std::lock_guard lock(m_mutex);
        // Queued writes for the id are dropped because the removal would undo them; a write
        // already running still finishes before the removal.
        std::erase_if(m_jobs, [&](const Job& j) { return j.snapshot && j.id == id && j.folder == folder; });
        m_jobs.push_back({folder, id, 0, nullptr});
    }
    m_wake.notify_one();
}

void AutosaveWriter::waitIdle() {
    std::unique_lock lock(m_mutex);
    // m_busy covers the job taken off the queue but not yet done, so an empty queue alone does not
    // count as idle.
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

bool AutosaveWriter::idle() const {
    std::lock_guard lock(m_mutex);
    return m_jobs.empty() && !m_busy;
}

void AutosaveWriter::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty()) return; // stopping, and everything asked is done
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Set under the same lock as the pop, so idle() never sees an empty queue while a job
            // is in flight unmarked.
            m_busy = true;
        }
        Result r;
        r.id = job.id;
        r.sequence = job.sequence;
        r.removed = !job.snapshot;
        QElapsedTimer clock;
        clock.start();
        try {
            if (job.snapshot) writeAutosave(job.folder, job.id, *job.snapshot);
            else removeAutosave(job.folder, job.id);
        } catch (const WriteError& e) {
            r.error = QString::fromUtf8(e.what());
            // A WriteError supplies its own reason; any other exception uses its message for both
            // fields.
            r.reason = e.reason();
        } catch (const std::exception& e) {
            r.error = QString::fromUtf8(e.what());
            r.reason = r.error;
        }
        // Released before the callback, so the snapshot's bitmaps are not held while m_done runs.
        job.snapshot.reset();
        r.elapsedMs = clock.elapsed();
        // Runs on the worker thread with the mutex not held, so the callback can queue further
        // work through write or remove.
        if (m_done) m_done(r);
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
    }
}

} // namespace kv::imaging
