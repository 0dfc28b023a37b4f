/*
 * Replays a test script of one command per line against the main form, one command per event-loop
 * turn. The constructor acts on "recovery" lines at once by installing a Prompts implementation,
 * and keeps the other lines in order. start queues next, which runs the line at m_at through run,
 * prints the outcome and queues itself again. A command that asks to wait is retried every 50 ms
 * without advancing, and a failed command ends the process at once with status 3.
 */
#include "editor/app/testscript.h"

#include "editor/app/mainform.h"
#include "editor/document/autosave.h"
#include "editor/document/recoverydialog.h"
#include "editor/document/versionview.h"
#include "editor/services/prompts.h"
#include "imaging/document/document.h"
#include "imaging/render/compositor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace kv::editor {

namespace {

// The production dialogs, except that the recovery dialog is answered as the script says.
class RecoveryAnswer : public DialogPrompts {
public:
    explicit RecoveryAnswer(AutosaveRecoveryDialog::Choice c) : m_choice(c) {}
    // Only the recovery dialog is intercepted: choose() settles it without showing it, and its
    // result() is returned as if the user had closed it. Every other dialog takes the production
    // path.
    int execDialog(QDialog& dialog) override {
        if (auto* recovery = qobject_cast<AutosaveRecoveryDialog*>(&dialog)) {
            recovery->choose(m_choice);
            return recovery->result();
        }
        return DialogPrompts::execDialog(dialog);
    }

private:
    AutosaveRecoveryDialog::Choice m_choice;
};

// Flushes after every line so a test reading standard output sees it even though the process ends
// through _Exit, which skips stdio flushing.
void say(const QString& what, const QString& line) {
    std::printf("%s %s\n", qPrintable(what), qPrintable(line));
    std::fflush(stdout);
}

} // namespace

// The form is the QObject parent, so the script dies with the window; an unreadable file leaves
// m_valid false and no commands.
TestScript::TestScript(TQuintelMainForm& form, const QString& path) : QObject(&form), m_form(form) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    for (const QString& raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        // Recovery lines take effect while reading, before any command runs, and each one replaces
        // the last. Any word but recover or discard, or none, means Later.
        if (line.startsWith(QLatin1String("recovery "))) {
            const QString how = line.section(QLatin1Char(' '), 1);
            const auto choice = how == QLatin1String("recover")   ? AutosaveRecoveryDialog::Recover
                                : how == QLatin1String("discard") ? AutosaveRecoveryDialog::Discard
                                                                  : AutosaveRecoveryDialog::Later;
            m_prompts = std::make_unique<RecoveryAnswer>(choice);
            Prompts::setInstance(m_prompts.get());
            continue;
        }
        m_lines << line;
    }
    m_valid = true;
}

// Clears the Prompts instance only when this script installed one, since m_prompts is destroyed
// with the script.
TestScript::~TestScript() {
    if (m_prompts) Prompts::setInstance(nullptr);
}

// A zero-delay timer makes the first command run from the event loop, not inside start's caller.
void TestScript::start() { QTimer::singleShot(0, this, [this] { next(); }); }

// Past the last line nothing more is queued, so the editor stays open until a quit command or an
// outside kill.
void TestScript::next() {
    if (m_at >= m_lines.size()) return;
    const QString line = m_lines.at(m_at);
    bool wait = false;
    if (!run(line, wait)) {
        say(QStringLiteral("failed"), line);
        std::fflush(stdout);
        std::_Exit(3);
    }
    // A waiting command keeps m_at, so the same line runs again after 50 ms and prints "ok" only
    // once it no longer waits.
    if (wait) {
        QTimer::singleShot(50, this, [this] { next(); });
        return;
    }
    say(QStringLiteral("ok"), line);
    ++m_at;
    QTimer::singleShot(0, this, [this] { next(); });
}

// w splits on runs of spaces, while rest is everything after the first space, so "open a b.png"
// opens "a b.png". Unknown commands fall through to false.
bool TestScript::run(const QString& line, bool& wait) {
    const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString cmd = w.value(0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    imaging::Document* doc = m_form.activeDocument();
    VersionView* view = m_form.ActiveImageEnView();
    imaging::Version* version = view ? view->version() : nullptr;

    // Replans the timer at once, so the new interval also applies to changes already pending.
    if (cmd == QLatin1String("autosave-seconds")) {
        m_form.autosaveSeconds = w.value(1).toInt();
        m_form.autosave->reschedule();
        return true;
    }
    if (cmd == QLatin1String("open")) return m_form.openDocument(rest, 0) != nullptr;
    // Skips every destructor and window close, so nothing the editor does on a clean end happens.
    if (cmd == QLatin1String("quit")) {
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (cmd == QLatin1String("wait-autosave")) {
        wait = !m_form.autosave->isCurrent();
        return true;
    }
    // Everything below needs an active document and a shown version, or the command fails.
    if (!doc || !version) return false;
    if (cmd == QLatin1String("duplicate")) {
        imaging::Version* copy = doc->duplicate(version);
        VersionView* v = copy ? m_form.viewOf(copy) : nullptr;
        if (v) m_form.activateVersion(v);
        return v != nullptr;
    }
    if (cmd == QLatin1String("show")) {
        VersionView* v = m_form.viewOf(doc->version(w.value(1).toInt()));
        if (v) m_form.activateVersion(v);
        return v != nullptr;
    }
    // The colour is hex RRGGBB made opaque: "ff0000" gives 0xffff0000. The rectangle is clipped to
    // the background, so "fill 90 90 20 20 ff0000" on a 100×100 image sets only the 10×10 corner
    // from (90,90) to (99,99).
    if (cmd == QLatin1String("fill") && w.size() == 6) {
        const QRect r(w[1].toInt(), w[2].toInt(), w[3].toInt(), w[4].toInt());
        const QRgb colour = 0xff000000u | w[5].toUInt(nullptr, 16);
        version->editRect(QStringLiteral("Fill"), 0, r, [&](imaging::Image& img) {
            imaging::Bitmap& b = img.layers.background()->bitmap;
            const QRect in = r & b.rect();
            for (int y = in.top(); y <= in.bottom(); ++y)
                for (int x = in.left(); x <= in.right(); ++x) b.setPixel(x, y, colour);
        });
        return true;
    }
    if (cmd == QLatin1String("rename")) return doc->rename(version, rest) == imaging::Document::RenameCheck::Allowed;
    // Each version is flattened into N.png; a failed image save or an empty text write fails the
    // command.
    if (cmd == QLatin1String("dump")) {
        QDir dir(rest);
        if (!dir.mkpath(QStringLiteral("."))) return false;
        QStringList text{doc->fileName(), doc->modified() ? QStringLiteral("modified") : QStringLiteral("saved")};
        for (int i = 0; i < doc->count(); ++i) {
            text << doc->version(i)->name();
            if (!imaging::flatten(doc->version(i)->image().layers).toQImage().save(dir.filePath(QStringLiteral("%1.png").arg(i))))
                return false;
        }
        QFile f(dir.filePath(QStringLiteral("document.txt")));
        return f.open(QIODevice::WriteOnly) && f.write((text.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) > 0;
    }
    return false;
}

} // namespace kv::editor
