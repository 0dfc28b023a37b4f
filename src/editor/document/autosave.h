#pragma once
#include "imaging/document/autosavestore.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

class QLabel;

namespace kv::imaging {
class Document;
class Version;
} // namespace kv::imaging

namespace kv::editor {

class EditorContext;

// Keeps every document with unsaved changes in the data folder's "autosave" folder, with all
// its versions, a short while after its last change and at most every `autosaveSeconds`
// (EditorFields; 0 switches it off). The snapshot is taken here, on the UI thread, from the
// copy-on-write stacks; a worker thread writes it through the safe writer. A save, closing
// the document or a clean end removes its autosave. At start, offerRecovery lists the
// autosaves of sessions that ended without closing (docs/autosave.md).
class Autosave : public QObject {
    Q_OBJECT
public:
    using CaptionFunction = std::function<QString(const imaging::Document*)>;
    // `caption` names a document as its tab does; by default its file name.
    explicit Autosave(EditorContext& context, CaptionFunction caption = {}, QObject* parent = nullptr);
    ~Autosave() override; // waits for the worker's queued jobs

    // Follows a document from now on (the shell calls it for every new tab); a second call
    // for the same document does nothing.
    void watch(imaging::Document* document);
    // Offers the autosaves left by sessions that ended without closing in one dialog
    // (Recover, Discard, Later) through the Prompts service. Nothing shows when there are none.
    void offerRecovery();

    // The status-bar notice of a failed write (hidden while writes succeed); the window
    // places it.
    QLabel* statusLabel() const { return m_status.data(); }
    // True when every modified document's latest change is written and the worker is idle.
    bool isCurrent() const;
    QString sessionFolder() const { return m_session.folder(); }
    // The autosave interval in force: the setting, never below 0.
    int intervalSeconds() const;
    // Plans the next snapshot (after a change of the interval setting too).
    void reschedule();

    // The quiet spell after a change before its snapshot, in milliseconds (at most the interval).
    static constexpr int kQuietMs = 2000;

signals:
    // A write finished (the error is empty on success); for tests and the status bar.
    void written(const QString& id, const QString& error);

private:
    struct Tracked {
        QPointer<imaging::Document> document;
        QString id;
        quint64 changes = 0;   // counts every change
        quint64 queued = 0;    // `changes` at the last snapshot handed to the worker
        quint64 written = 0;   // `changes` of the last snapshot the worker wrote
        qint64 dirtySince = -1; // clock time of the first change not yet snapshotted
        qint64 lastChange = 0;
        qint64 lastAttempt = -1;
    };
    void watchVersion(Tracked& t, imaging::Version* v);
    void changed(imaging::Document* document);
    void saved(imaging::Document* document);
    void forget(imaging::Document* document);
    void snapshotDue();
    void snapshot(Tracked& t);
    void finished(const imaging::AutosaveWriter::Result& r);
    Tracked* find(const QString& id);
    QString newId();
    void track(imaging::Document* document, const QString& id, bool current);
    void recover(const std::vector<imaging::AutosaveEntry>& entries, const QList<int>& rows);

    EditorContext& m_context;
    CaptionFunction m_caption;
    imaging::AutosaveSession m_session;
    std::map<const imaging::Document*, Tracked> m_tracked;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<QLabel> m_status; // the window reparents it
    bool m_failureShown = false;
    int m_nextId = 1;
    std::unique_ptr<imaging::AutosaveWriter> m_writer; // last: it ends first
};

} // namespace kv::editor
