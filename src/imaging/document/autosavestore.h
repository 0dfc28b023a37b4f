#pragma once
#include "imaging/image.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QLockFile;

namespace kv::imaging {

class Document;

// Autosaves: every document with unsaved changes is kept, with all its versions, as a project
// file in a folder of the running session, next to a small record (original path, caption,
// time). A session holds its folder with a lock file; the folders of sessions whose process is
// gone are what a later start offers to recover. docs/autosave.md describes the layout.

// What an autosave says about its document besides the versions.
struct AutosaveRecord {
    QString originalPath;  // the document's file name (a new image's bare name)
    QString caption;       // as its tab showed it
    QDateTime time;        // when the snapshot was taken
    int versions = 0;
    QString incomplete;    // not empty: the document had been read only in part, and why
    QString projectFile;   // the project file of this autosave, in the same folder
    qint64 projectBytes = 0;
    quint32 projectCrc = 0; // CRC-32 of the whole project file

    QByteArray toJson() const;
    // Nullopt with `error` for anything that is not a whole record of ours.
    static std::optional<AutosaveRecord> fromJson(const QByteArray& json, QString* error = nullptr);
};

// The state of a document at one moment: a copy of every version that shares the pixels with
// the document (copy-on-write), without history. Cheap to take on the UI thread; the document
// can go on changing while a worker writes the copy.
struct AutosaveSnapshot {
    std::vector<Image> versions;
    AutosaveRecord record;
};
AutosaveSnapshot takeAutosaveSnapshot(const Document& document, const QString& caption);

// The files of autosave `id` in `folder`: "<id>.autosave" (the record) and "<id>-<n>.kvlo".
QString autosaveRecordPath(const QString& folder, const QString& id);

// Writes a snapshot as autosave `id`: a new project file, then the record that names it, then
// the older project file goes. Each file goes through the safe writer, so a failure at any
// step (a full disk) leaves the previous autosave whole. Throws ImagingError (WriteError for
// a refused write). Releases the snapshot's versions as they are written.
void writeAutosave(const QString& folder, const QString& id, AutosaveSnapshot& snapshot);
// Deletes every file of autosave `id` (the record first).
void removeAutosave(const QString& folder, const QString& id);
// Moves every file of autosave `id` in `from` to `to` as `newId`; false when a file cannot move.
bool moveAutosave(const QString& from, const QString& id, const QString& to, const QString& newId,
                  QString* error = nullptr);

// One autosave found in a folder.
struct AutosaveEntry {
    QString folder;
    QString id;
    AutosaveRecord record; // as far as it could be read
    QString error;         // empty when the files are whole
    QImage thumbnail;      // of the first version, when there is one
    bool ok() const { return error.isEmpty(); }
};
// Every autosave in `folder`, by id: a record, or a project file left without one. Each file
// is checked (size and CRC of the project file, the record's fields); damage is reported in
// the entry's error, never thrown.
std::vector<AutosaveEntry> listAutosaves(const QString& folder);

// Reads an autosave into a new document: every version as it was, the original file name,
// every version marked modified (nothing of it is saved yet), no history. Null with `error`
// when the entry is damaged.
std::unique_ptr<Document> recoverAutosave(const AutosaveEntry& entry, QString* error = nullptr);

// The folder of one running session under `root`, held by a lock file beside it
// ("<root>/<session>.lock") for the life of the object, and the folders of sessions that
// ended without closing.
class AutosaveSession {
public:
    explicit AutosaveSession(const QString& root);
    ~AutosaveSession();
    AutosaveSession(const AutosaveSession&) = delete;
    AutosaveSession& operator=(const AutosaveSession&) = delete;

    bool isValid() const { return !m_folder.isEmpty(); }
    QString folder() const { return m_folder; }
    QString root() const { return m_root; }
    QString error() const { return m_error; }

    // The autosaves of every session whose process is gone. Their folders are locked for this
    // session until releaseOrphans, so two starts never offer the same files; the folders of
    // running sessions are never touched.
    std::vector<AutosaveEntry> claimOrphans();
    // Makes an orphan this session's autosave `newId` (its files move here).
    bool adopt(const AutosaveEntry& entry, const QString& newId, QString* error = nullptr);
    void discard(const AutosaveEntry& entry);
    // Lets go of the claimed folders: an emptied one is removed, the others stay for the next
    // start.
    void releaseOrphans();

private:
    QString m_root;
    QString m_folder;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    std::vector<std::pair<QString, std::unique_ptr<QLockFile>>> m_claimed;
};

// A worker thread that writes and removes autosaves in the order asked, one at a time. A write
// still waiting when a newer snapshot of the same autosave comes is replaced by it; a removal
// drops the writes of its autosave still waiting. `done` runs on the worker after each job.
class AutosaveWriter {
public:
    struct Result {
        QString id;
        quint64 sequence = 0; // the caller's number for the snapshot (0 for removals)
        bool removed = false;
        QString error;        // empty on success
        QString reason;       // the plain cause of a refused write (a full disk)
        qint64 elapsedMs = 0;
    };
    explicit AutosaveWriter(std::function<void(const Result&)> done);
    ~AutosaveWriter(); // finishes the queued jobs, then ends the thread

    void write(const QString& folder, const QString& id, quint64 sequence,
               std::shared_ptr<AutosaveSnapshot> snapshot);
    void remove(const QString& folder, const QString& id);
    // Blocks until nothing is queued or running.
    void waitIdle();
    bool idle() const;

private:
    struct Job {
        QString folder, id;
        quint64 sequence = 0;
        std::shared_ptr<AutosaveSnapshot> snapshot; // null: remove
    };
    void run();
    std::function<void(const Result&)> m_done;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace kv::imaging
