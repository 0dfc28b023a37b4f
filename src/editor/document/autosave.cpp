/*
 * Schedules and tracks autosave snapshots of documents with unsaved changes. Document and version
 * signals feed changed, saved and forget, which keep counters and clock times per document in
 * m_tracked. reschedule arms one timer for the earliest due document, snapshotDue takes the due
 * snapshots, and the worker's results come back through finished. changes, queued and written
 * count the same series, so a document is up to date when written equals changes. offerRecovery
 * claims orphaned autosaves, acts on the dialog's choice, then releases them.
 */
#include "editor/document/autosave.h"

#include "editor/document/recoverydialog.h"
#include "editor/services/editorcontext.h"
#include "editor/services/prompts.h"
#include "editor/services/translation.h"
#include "imaging/document/document.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <algorithm>

namespace kv::editor {

// The status label starts without a parent until the window places it, which is why the destructor
// may delete it.
Autosave::Autosave(EditorContext& context, CaptionFunction caption, QObject* parent)
    : QObject(parent), m_context(context), m_caption(std::move(caption)),
      m_session(QDir(context.appFolders().data).filePath(QStringLiteral("autosave"))) {
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Autosave::snapshotDue);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("lblAutosaveStatus"));
    m_status->setStyleSheet(QStringLiteral("color: rgb(230, 90, 80);"));
    m_status->hide();
    // Results come back on the UI thread; the worker never touches an object of it.
    m_writer = std::make_unique<imaging::AutosaveWriter>([this](const imaging::AutosaveWriter::Result& r) {
        // Runs on the worker thread, so it only queues finished, with a copy of the result, onto
        // this object's thread.
        QMetaObject::invokeMethod(this, [this, r] { finished(r); }, Qt::QueuedConnection);
    });
}

Autosave::~Autosave() {
    m_writer.reset(); // the removals of closed documents are done before the session lets go
    // The label is deleted only while it is unparented; once reparented, the window owns it.
    if (m_status && !m_status->parent()) delete m_status;
}

// A negative setting counts as 0, which switches autosaving off.
int Autosave::intervalSeconds() const { return qMax(0, m_context.fields().autosaveSeconds); }

// Ids are unique within this session: doc1, doc2, and so on.
QString Autosave::newId() { return QStringLiteral("doc%1").arg(m_nextId++); }

// Worker results carry only the id. The result is null if the document was forgotten meanwhile.
Autosave::Tracked* Autosave::find(const QString& id) {
    for (auto& [doc, t] : m_tracked)
        if (t.id == id) return &t;
    return nullptr;
}

// A document already modified when first watched counts as changed at once, so it gets a snapshot
// without another edit.
void Autosave::watch(imaging::Document* document) {
    if (!document || m_tracked.count(document)) return;
    track(document, newId(), true);
    if (document->modified()) changed(document);
}

// current says the files on disk already match the document. Otherwise changes starts at 1, so
// written (0) lags and isCurrent reports the document behind.
void Autosave::track(imaging::Document* document, const QString& id, bool current) {
    Tracked& t = m_tracked[document];
    t.document = document;
    t.id = id;
    if (!current) t.changes = 1;
    connect(document, &QObject::destroyed, this, [this, document] { forget(document); });
    connect(document, &imaging::Document::modifiedChanged, this, [this, document](bool modified) {
        if (modified) changed(document);
        else saved(document);
    });
    connect(document, &imaging::Document::versionsChanged, this, [this, document] { changed(document); });
    connect(document, &imaging::Document::fileNameChanged, this, [this, document] { changed(document); });
    connect(document, &imaging::Document::versionAdded, this,
            [this, document](imaging::Version* v) {
                if (auto it = m_tracked.find(document); it != m_tracked.end()) watchVersion(it->second, v);
            });
    for (imaging::Version* v : document->versions()) watchVersion(t, v);
}

// Any pixel, layer, history or name change of a version counts as a change of its document.
void Autosave::watchVersion(Tracked& t, imaging::Version* v) {
    imaging::Document* document = t.document;
    auto change = [this, document] { changed(document); };
    connect(v, &imaging::Version::pixelsChanged, this, change);
    connect(v, &imaging::Version::layersChanged, this, change);
    connect(v, &imaging::Version::historyChanged, this, change);
    connect(v, &imaging::Version::nameChanged, this, change);
}

// Every change is counted, even while unmodified, so the counters stay comparable. dirtySince
// holds the first change since the last snapshot, and lastChange the newest.
void Autosave::changed(imaging::Document* document) {
    auto it = m_tracked.find(document);
    if (it == m_tracked.end()) return;
    Tracked& t = it->second;
    ++t.changes;
    if (!document->modified()) return; // nothing to keep
    const qint64 now = m_clock.elapsed();
    if (t.dirtySince < 0) t.dirtySince = now;
    t.lastChange = now;
    reschedule();
}

// A save makes the autosave redundant: the counters are marked written so isCurrent holds, pending
// timing ends and the worker removes the files.
void Autosave::saved(imaging::Document* document) {
    auto it = m_tracked.find(document);
    if (it == m_tracked.end()) return;
    Tracked& t = it->second;
    t.dirtySince = -1;
    t.queued = t.written = t.changes;
    m_writer->remove(m_session.folder(), t.id);
}

void Autosave::forget(imaging::Document* document) {
    auto it = m_tracked.find(document);
    if (it == m_tracked.end()) return;
    m_writer->remove(m_session.folder(), it->second.id);
    m_tracked.erase(it);
}

// One timer serves all documents. It stops when the interval is 0, the session is invalid or no
// document is dirty.
void Autosave::reschedule() {
    const qint64 interval = qint64(intervalSeconds()) * 1000;
    if (interval <= 0 || !m_session.isValid()) {
        m_timer.stop();
        return;
    }
    // The quiet spell never exceeds the interval: with a 1-second interval it is 1000 ms, not
    // 2000.
    const qint64 quiet = qMin<qint64>(kQuietMs, interval);
    qint64 next = -1;
    for (const auto& [doc, t] : m_tracked) {
        if (t.dirtySince < 0) continue;
        // A short while after the last change, but no later than the interval after the first
        // one, and never sooner than the interval after the last write.
        qint64 due = qMin(t.lastChange + quiet, t.dirtySince + interval);
        // With interval 30000 and quiet 2000, first change at 5000 and last at 10000, the due time
        // is min(12000, 35000) = 12000. A write attempted at 1000 pushes it to 31000.
        if (t.lastAttempt >= 0) due = qMax(due, t.lastAttempt + interval);
        if (next < 0 || due < next) next = due;
    }
    if (next < 0) {
        m_timer.stop();
        return;
    }
    // Past times clamp to 0, and the upper bound is one day, within the timer's int range.
    m_timer.start(int(std::clamp<qint64>(next - m_clock.elapsed(), 0, 24 * 3600 * 1000)));
}

// Uses the same due formula as reschedule on one clock reading; reschedule then arms the timer for
// the rest.
void Autosave::snapshotDue() {
    const qint64 interval = qint64(intervalSeconds()) * 1000;
    if (interval <= 0) return;
    const qint64 quiet = qMin<qint64>(kQuietMs, interval);
    const qint64 now = m_clock.elapsed();
    for (auto& [doc, t] : m_tracked) {
        if (t.dirtySince < 0) continue;
        qint64 due = qMin(t.lastChange + quiet, t.dirtySince + interval);
        if (t.lastAttempt >= 0) due = qMax(due, t.lastAttempt + interval);
        if (due <= now) snapshot(t);
    }
    reschedule();
}

// dirtySince is cleared even when nothing is written, so an unmodified document stops being
// scheduled. The worker gets queued, the change count this snapshot represents.
void Autosave::snapshot(Tracked& t) {
    t.dirtySince = -1;
    if (!t.document || !t.document->modified() || !m_session.isValid()) return;
    const QString caption = m_caption ? m_caption(t.document) : QFileInfo(t.document->fileName()).fileName();
    auto snap = std::make_shared<imaging::AutosaveSnapshot>(imaging::takeAutosaveSnapshot(*t.document, caption));
    t.queued = t.changes;
    t.lastAttempt = m_clock.elapsed();
    m_writer->write(m_session.folder(), t.id, t.queued, std::move(snap));
}

// Removal results need no update. A failed write re-arms the document from its last change only if
// it still has modified, unwritten changes and is not already scheduled. The notice shows once per
// run of failures and hides at the next success.
void Autosave::finished(const imaging::AutosaveWriter::Result& r) {
    if (r.removed) return;
    Tracked* t = find(r.id);
    if (!r.error.isEmpty()) {
        // Tried again an interval later; the previous autosave is still whole.
        if (t && t->written < t->changes && t->dirtySince < 0 && t->document && t->document->modified()) {
            t->dirtySince = t->lastChange;
            reschedule();
        }
        if (!m_failureShown && m_status) {
            m_failureShown = true;
            m_status->setText(translate(QStringLiteral("Autosave failed:")) + QLatin1Char(' ') + r.reason);
            m_status->setToolTip(r.error);
            m_status->show();
        }
    } else {
        // qMax keeps written from moving back if an older snapshot's result arrives after a newer
        // one's.
        if (t) t->written = qMax(t->written, r.sequence);
        if (m_failureShown && m_status) {
            m_failureShown = false;
            m_status->clear();
            m_status->hide();
        }
    }
    emit written(r.id, r.error);
}

// Unmodified documents count as current whatever their counters; a busy worker never does.
bool Autosave::isCurrent() const {
    if (!m_writer->idle()) return false;
    for (const auto& [doc, t] : m_tracked)
        if (t.document && t.document->modified() && t.written != t.changes) return false;
    return true;
}

// Only checked rows are recovered or discarded. Releasing at the end, whatever the choice, leaves
// unhandled entries on disk for the next start.
void Autosave::offerRecovery() {
    if (!m_session.isValid()) return;
    const std::vector<imaging::AutosaveEntry> entries = m_session.claimOrphans();
    if (entries.empty()) return;
    AutosaveRecoveryDialog dialog(entries, m_context.dialogParent());
    Prompts::instance().execDialog(dialog);
    const QList<int> rows = dialog.checkedRows();
    switch (dialog.choice()) {
    case AutosaveRecoveryDialog::Recover:
        recover(entries, rows);
        break;
    case AutosaveRecoveryDialog::Discard:
        for (int row : rows) m_session.discard(entries[size_t(row)]);
        break;
    case AutosaveRecoveryDialog::Later:
        break;
    }
    m_session.releaseOrphans();
}

// Failures are gathered and reported in one message after the loop.
void Autosave::recover(const std::vector<imaging::AutosaveEntry>& entries, const QList<int>& rows) {
    QStringList failures;
    for (int row : rows) {
        const imaging::AutosaveEntry& e = entries[size_t(row)];
        QString error;
        std::unique_ptr<imaging::Document> document = imaging::recoverAutosave(e, &error);
        if (!document) {
            failures << e.record.caption + QStringLiteral(": ") + error;
            continue;
        }
        // The files become this session's autosave of the document, so there is no moment
        // without one; if they cannot move they stay for the next start.
        const QString id = newId();
        // Adopted files already match the document, so it is tracked as current. Otherwise it is
        // marked changed, and a fresh snapshot follows.
        const bool adopted = m_session.adopt(e, id);
        imaging::Document* d = document.release();
        track(d, id, adopted);
        m_context.addDocument(d);
        if (!adopted) changed(d);
    }
    if (!failures.isEmpty())
        Prompts::instance().showMessage(translate(QStringLiteral("These documents could not be recovered:")) +
                                        QStringLiteral("\r\n") + failures.join(QStringLiteral("\r\n")));
}

} // namespace kv::editor
