#include "editor/app/application.h"

#include "editor/services/appfolders.h"
#include "editor/app/darkstyle.h"
#include "editor/app/mainform.h"
#include "editor/app/singleinstance.h"
#include "editor/app/startupopen.h"
#include "editor/app/testscript.h"
#include "editor/document/versionview.h"
#include "editor/document/autosave.h"
#include "editor/services/translation.h"
#include "kv_version.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <cstring>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kv::editor {

namespace {
std::function<bool()>& updateCheck() {
    static std::function<bool()> check;
    return check;
}

#ifdef Q_OS_UNIX
// A polite end (logout, kill) closes the window the normal way: documents are asked about and
// the settings and the recent list are saved.
int g_signalFds[2] = {-1, -1};
void onTerminate(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalFds[0], &c, 1);
}
void closeOnTerminate(QWidget* window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char c;
        [[maybe_unused]] auto n = ::read(g_signalFds[1], &c, 1);
        window->close();
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
#else
void closeOnTerminate(QWidget*) {}
#endif

// Reports the first paint of a document view, then ends the run.
class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(const QElapsedTimer& clock) : m_clock(clock) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        const auto* view = o->parent() ? qobject_cast<const VersionView*>(o->parent()) : nullptr;
        // A paint before the view is fitted draws no photo.
        if (m_done || e->type() != QEvent::Paint || !view || view->fitPending()) return false;
        m_done = true;
        // Painted here, inside the same delivery, so the time taken is the moment the paint
        // ends: work it schedules for later (the full-size composite) is not counted.
        QCoreApplication::sendEvent(o, e);
        // The main thread's processor time since the process began: the work on the critical
        // path of a loaded machine, where the wall time mostly measures the neighbours.
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        std::printf("first-paint %.1f ms after start, main thread %.1f ms\n", double(m_clock.nsecsElapsed()) / 1e6,
                    cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6);
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
        return true;
    }

private:
    const QElapsedTimer& m_clock;
    bool m_done = false;
};

// `kavelio --bench-open FILE`: opens FILE in a 1600 x 1000 window and ends after its first
// paint; nothing of the user's (settings aside from reading, folders, other instances) is touched.
int benchOpen(QApplication& app, const QString& file, const QElapsedTimer& clock, const std::function<void()>& started) {
    // In the order of a real start.
    const std::unique_ptr<StartupOpen> startup = StartupOpen::start(file);
    applyDarkStyle(app);
    loadTranslation();
    QTemporaryDir tmp;
    ShellOptions options;
    options.folders.data = tmp.filePath(QStringLiteral("data"));
    // The content folder a user's start finds filled; only the first run here fills it.
    options.folders.content = QDir::temp().filePath(QStringLiteral("kavelio-bench-content"));
    ensureFolder(options.folders.data);
    TQuintelMainForm form(options);
    form.commandLineFile = file;
    form.setStartupOpen(startup.get());
    FirstPaintProbe probe(clock);
    app.installEventFilter(&probe);
    form.setGeometry(0, 0, 1600, 1000);
    form.show();
    if (started) form.whenStarted(started);
    return app.exec();
}
} // namespace

void setStartupUpdateCheck(std::function<bool()> check) { updateCheck() = std::move(check); }

int runEditor(int argc, char** argv, std::function<void()> started, std::function<void()> applicationMade) {
    // Answered without a window, so it needs no display either.
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
        std::printf("kavelio %s\n", KV_VERSION);
        return 0;
    }
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    if (applicationMade) applicationMade();
    QApplication::setApplicationName(QStringLiteral("Kavelio"));
    QApplication::setOrganizationName(QStringLiteral("Kavelio"));
    QApplication::setApplicationVersion(QStringLiteral(KV_VERSION));

    // Only the first argument counts, as a file. Another instance has another working folder.
    QStringList args = QApplication::arguments();
    if (args.size() > 2 && args.at(1) == QLatin1String("--bench-open"))
        return benchOpen(app, QFileInfo(args.at(2)).absoluteFilePath(), clock, started);
    // Tests drive a real process through a script (testscript.h); the file may follow.
    QString testScript;
    if (args.size() > 2 && args.at(1) == QLatin1String("--test-script")) {
        testScript = QFileInfo(args.at(2)).absoluteFilePath();
        args.remove(1, 2);
    }
    const QString file = args.size() > 1 ? QFileInfo(args.at(1)).absoluteFilePath() : QString();

    // 1-2. One instance per user: a later start hands its file over and ends.
    SingleInstance instance;
    if (!instance.claim(file)) return 0;

    // The file is read while the window is built.
    const std::unique_ptr<StartupOpen> startup = StartupOpen::start(file);

    // 3. Look and language.
    applyDarkStyle(app);
    loadTranslation();

    // 4. The data folder must exist.
    ShellOptions options;
    if (!ensureFolder(options.folders.data)) {
        ShowMessage(translate(QStringLiteral("Unable to create directory:")) + QStringLiteral("\r\n") + options.folders.data);
        return 1;
    }

    // 5. Update check.
    if (updateCheck() && !updateCheck()()) return 0;

    // 6. The main window (its dialogs come with their issues).
    TQuintelMainForm form(options);
    form.commandLineFile = file;
    form.setStartupOpen(startup.get());
    QObject::connect(&instance, &SingleInstance::fileReceived, &form, &TQuintelMainForm::fileHandedOver);
    QObject::connect(&instance, &SingleInstance::wakeRequested, &form, &TQuintelMainForm::wakeUp);
    closeOnTerminate(&form);
    TestScript* script = testScript.isEmpty() ? nullptr : new TestScript(form, testScript);
    if (script && !script->isValid()) return 3;
    if (form.startMaximized) form.showMaximized();
    else form.show();
    // Autosaves of a session that ended without closing, once the window and its file are there.
    form.whenStarted([&form, script, started] {
        if (started) started();
        form.autosave->offerRecovery();
        if (script) script->start();
    });
    // Requests that came in while starting.
    instance.setDelivering(true);
    if (instance.takePendingWake()) form.wakeUp();
    for (const QString& f : instance.takePendingFiles()) form.fileHandedOver(f);

    // 7. The message loop.
    return app.exec();
}

} // namespace kv::editor
