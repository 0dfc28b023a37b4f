// One editor per user: hand-over between instances, in process and between real processes;
// the claim under its lock; the socket's private folder and the check of the other end's user.
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/singleinstance.h"
#include "editor/document/versionview.h"
#include "editorform.h"
#include "scopedenv.h"
#include "scriptedprompts.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using kv::editor::SingleInstance;
using kv::editor::TQuintelMainForm;
using kv::test::ScopedEnv;

namespace {
// The account "nobody": another local user the tests act as (which needs root).
constexpr uid_t kOtherUser = 65534;

QString uniqueName() { return "kv-test-" + QUuid::createUuid().toString(QUuid::Id128).left(12); }

template <class Pred> bool waitFor(Pred done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

sockaddr_un socketAddress(const QString& path) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    ::strncpy(addr.sun_path, path.toLocal8Bit().constData(), sizeof(addr.sun_path) - 1);
    return addr;
}

// A socket file nobody listens on: what a killed instance leaves behind.
void makeStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = socketAddress(path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}

// Exit code of a forked child, waiting while this thread's events run; -1 when it did not end.
int waitForChild(pid_t pid, int ms) {
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `child` in a forked process as another user; what it returns is its exit code. Only
// system calls there: this process has threads.
pid_t forkAsOtherUser(const std::function<int()>& child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(99);
        ::_exit(child());
    }
    return pid;
}

// Every instance of a test in a runtime folder of its own, under a socket name of its own.
class Instance : public ::testing::Test {
protected:
    QTemporaryDir runtime; // made 0700, like the system's
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path()};
    ScopedEnv nameEnv{"KAVELIO_INSTANCE_NAME", uniqueName()};
};

// Message boxes that run an event loop of their own until the test lets them close.
class NestedLoopPrompts : public kv::test::ScriptedPrompts {
public:
    std::function<bool()> closeWhen = [] { return true; };
    void showMessage(const QString& text) override {
        ScriptedPrompts::showMessage(text);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (closeWhen()) loop.quit();
        });
        poll.start(20);
        loop.exec();
    }
};
} // namespace

TEST_F(Instance, SecondClaimHandsItsFileToTheFirst) {
    SingleInstance first;
    ASSERT_TRUE(first.claim({}));
    first.setDelivering(true);
    QStringList received;
    int wakes = 0;
    QObject::connect(&first, &SingleInstance::fileReceived, [&](const QString& p) { received << p; });
    QObject::connect(&first, &SingleInstance::wakeRequested, [&] { ++wakes; });

    // The second runs its blocking hand-over while the first answers from its event loop.
    const QString path = QString::fromUtf8("/pictures/ünïcode photo.jpg");
    bool handed = false;
    std::thread second([&] { handed = SingleInstance::handOver(SingleInstance::socketPath(), path, 5000); });
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }, 5000));
    second.join();
    EXPECT_TRUE(handed);
    EXPECT_EQ(received.value(0), path);

    std::thread wake([&] { handed = SingleInstance::handOver(SingleInstance::socketPath(), {}, 5000); });
    ASSERT_TRUE(waitFor([&] { return wakes == 1; }, 5000));
    wake.join();
    EXPECT_TRUE(received.size() == 1);
}

TEST_F(Instance, RequestsBeforeDeliveryAreKept) {
    SingleInstance first;
    ASSERT_TRUE(first.claim({}));
    std::thread second([] { SingleInstance::handOver(SingleInstance::socketPath(), "/a.jpg", 5000); });
    QStringList pending;
    ASSERT_TRUE(waitFor([&] { pending += first.takePendingFiles(); return !pending.isEmpty(); }, 5000));
    second.join();
    EXPECT_EQ(pending, QStringList{"/a.jpg"});
    EXPECT_FALSE(first.takePendingWake());
}

TEST_F(Instance, ConnectionsWithoutARequestLineAreDroppedAndTheNextIsServed) {
    SingleInstance first;
    ASSERT_TRUE(first.claim({}));
    first.setDelivering(true);
    QStringList received;
    QObject::connect(&first, &SingleInstance::fileReceived, [&](const QString& p) { received << p; });
    const sockaddr_un addr = socketAddress(SingleInstance::socketPath());
    const auto connectRaw = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
        return fd;
    };
    // One that says nothing and leaves, one that never ends its line, one that stays silent.
    ::close(connectRaw());
    const int flood = connectRaw();
    const QByteArray junk(100 * 1024, 'x');
    std::thread writer([&] { ::send(flood, junk.constData(), size_t(junk.size()), MSG_NOSIGNAL); });
    const int silent = connectRaw();
    // The flood is cut off: its end sees the connection closed, without an answer.
    char c = 0;
    ssize_t got = 1;
    ASSERT_TRUE(waitFor([&] {
        pollfd p{flood, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) return false;
        got = ::recv(flood, &c, 1, MSG_DONTWAIT);
        return true;
    }, 5000));
    EXPECT_LE(got, 0);
    writer.join();
    ::close(flood);

    bool handed = false;
    std::thread second([&] { handed = SingleInstance::handOver(SingleInstance::socketPath(), "/b.jpg", 5000); });
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }, 5000));
    second.join();
    EXPECT_TRUE(handed);
    EXPECT_EQ(received, QStringList{"/b.jpg"});
    ::close(silent);
}

TEST_F(Instance, AnEndedInstanceRemovesItsSocketButNotAnotherOne) {
    const QString path = SingleInstance::socketPath();
    {
        SingleInstance first;
        ASSERT_TRUE(first.claim({}));
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                    QFile::WriteOther),
                  QFile::Permissions());
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    {
        SingleInstance first;
        ASSERT_TRUE(first.claim({}));
        // Replaced behind its back (never by a claim, which would have asked it first).
        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
        makeStaleSocket(path);
    }
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(Instance, StaleSocketOfADeadInstanceIsTakenOver) {
    makeStaleSocket(SingleInstance::socketPath());
    SingleInstance instance;
    EXPECT_TRUE(instance.claim("/some/file.jpg")); // nobody to hand to: this one runs
    EXPECT_TRUE(instance.isListening());
}

// Double-clicking a broken file while the editor runs: the message box about it runs its own
// event loop, in which the second start's connection ends.
TEST_F(Instance, HandedFileThatCannotBeOpenedDoesNotTakeTheEditorDown) {
    kv::test::resetEditorEnvironment();
    QTemporaryDir dir;
    NestedLoopPrompts prompts;
    auto form = kv::test::makeEditorForm(dir);
    kv::test::showEditorForm(*form);
    SingleInstance first;
    ASSERT_TRUE(first.claim({}));
    QObject::connect(&first, &SingleInstance::fileReceived, form.get(), &TQuintelMainForm::fileHandedOver);
    first.setDelivering(true);

    struct Broken { const char* name; QByteArray bytes; };
    const Broken files[] = {{"empty.jpg", ""}, {"text.jpg", "plain text, not a picture"}, {"missing.jpg", {}}};
    for (const Broken& b : files) {
        const QString path = dir.filePath(b.name);
        if (QByteArray(b.name) != "missing.jpg") {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(b.bytes);
        }
        const qsizetype before = prompts.notices.size();
        std::atomic<bool> secondEnded{false};
        QElapsedTimer sinceEnd;
        // The user reads the message for a while after the second start has ended.
        prompts.closeWhen = [&] {
            if (!secondEnded) return false;
            if (!sinceEnd.isValid()) sinceEnd.start();
            return sinceEnd.elapsed() > 300;
        };
        bool handed = false;
        std::thread second([&] {
            handed = SingleInstance::handOver(SingleInstance::socketPath(), path, 5000);
            secondEnded = true;
        });
        ASSERT_TRUE(waitFor([&] { return prompts.notices.size() > before && sinceEnd.isValid(); }, 10000)) << b.name;
        second.join();
        QCoreApplication::processEvents();
        EXPECT_TRUE(handed) << b.name;
        EXPECT_EQ(prompts.notices.value(before), "Unable to open file:\r\n" + path);
    }

    // Still listening, and a good file handed over afterwards opens.
    const QString photo = dir.filePath("good.jpg");
    ASSERT_TRUE(kv::test::writeSmallPhoto(photo));
    prompts.closeWhen = [] { return true; };
    std::thread third([&] { SingleInstance::handOver(SingleInstance::socketPath(), photo, 5000); });
    const bool opened = waitFor([&] {
        auto* v = form->ActiveImageEnView();
        return v && v->TheFileName() == photo;
    }, 10000);
    third.join();
    EXPECT_TRUE(opened);
}

// Several editors started at the same moment: exactly one of them stays.
TEST_F(Instance, ClaimsMadeAtOnceLeaveExactlyOneRunning) {
    constexpr int kRounds = 25, kClaimants = 4;
    int badRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        ScopedEnv name("KAVELIO_INSTANCE_NAME", uniqueName());
        std::atomic<bool> go{false};
        std::atomic<int> ready{0}, through{0}, primaries{0};
        std::vector<QThread*> threads;
        for (int i = 0; i < kClaimants; ++i) {
            threads.push_back(QThread::create([&] {
                // Everything slow is set up first, so the claims themselves meet.
                SingleInstance claimant;
                QCoreApplication::processEvents();
                ++ready;
                while (!go) std::this_thread::yield();
                if (claimant.claim(QStringLiteral("/photos/%1.jpg").arg(round))) ++primaries;
                ++through;
                // A running instance keeps answering until every other start is through.
                QElapsedTimer t;
                t.start();
                while (through < kClaimants && t.elapsed() < 20000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }));
            threads.back()->start();
        }
        while (ready < kClaimants) std::this_thread::yield();
        go = true;
        for (QThread* t : threads) {
            t->wait();
            delete t;
        }
        if (primaries != 1) ++badRounds;
    }
    EXPECT_EQ(badRounds, 0) << "rounds with other than one running instance, of " << kRounds;
}

TEST_F(Instance, SocketLivesInAFolderOnlyTheUserCanEnter) {
    SingleInstance instance;
    ASSERT_TRUE(instance.claim({}));
    ASSERT_TRUE(instance.isListening());
    const QString path = SingleInstance::socketPath();
    const QString folder = QFileInfo(path).absolutePath();
    EXPECT_EQ(folder, SingleInstance::socketFolder());
    EXPECT_TRUE(folder.startsWith(runtime.path() + "/")) << folder.toStdString();
    struct stat st = {};
    ASSERT_EQ(::lstat(folder.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

// Where the socket goes for each state of the runtime and temporary folders: a folder that
// someone else could enter or own is never used.
TEST_F(Instance, FolderThatIsNotPrivateIsNotUsed) {
    QTemporaryDir tmp;
    ScopedEnv tmpEnv("TMPDIR", tmp.path());
    const QString own = runtime.filePath("kavelio");
    const QString fallback = tmp.filePath(QStringLiteral("kavelio-%1").arg(::geteuid()));
    auto mode = [](const QString& p, mode_t m) { return ::chmod(p.toLocal8Bit().constData(), m) == 0; };
    auto owner = [](const QString& p, uid_t u) { return ::lchown(p.toLocal8Bit().constData(), u, u) == 0; };
    struct Case {
        const char* what;
        std::function<bool()> prepare;
        QString folder; // empty: the editor runs unshared
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"fresh runtime folder", [] { return true; }, own},
        {"own folder of the right kind", [&] { return QDir().mkdir(own) && mode(own, 0700); }, own},
        {"own folder others may enter", [&] { return QDir().mkdir(own) && mode(own, 0755); }, {}},
        {"own folder the group may enter", [&] { return QDir().mkdir(own) && mode(own, 0710); }, {}},
        {"link to a private folder", [&] { return QFile::link(tmp.path(), own); }, {}},
        {"a file in its place", [&] { QFile f(own); return f.open(QIODevice::WriteOnly); }, {}},
        {"folder of another user", [&] { return QDir().mkdir(own) && mode(own, 0700) && owner(own, kOtherUser); }, {}, true},
        {"runtime folder not private", [&] { return mode(runtime.path(), 0755); }, fallback},
        {"runtime folder of another user", [&] { return owner(runtime.path(), kOtherUser); }, fallback, true},
        {"fallback open to all", [&] { return mode(runtime.path(), 0755) && QDir().mkdir(fallback) && mode(fallback, 0777); }, {}},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) continue;
        ASSERT_TRUE(c.prepare()) << c.what;
        EXPECT_EQ(SingleInstance::socketFolder(), c.folder) << c.what;
        {
            SingleInstance instance;
            EXPECT_TRUE(instance.claim("/holiday/photo.jpg")) << c.what;
            EXPECT_EQ(instance.isListening(), !c.folder.isEmpty()) << c.what;
            if (!c.folder.isEmpty()) {
                EXPECT_EQ(QFileInfo(SingleInstance::socketPath()).absolutePath(), c.folder) << c.what;
            }
        }
        // Back to a fresh private runtime folder.
        owner(runtime.path(), ::geteuid());
        mode(runtime.path(), 0700);
        QFile::remove(own);
        QDir(own).removeRecursively();
        QDir(fallback).removeRecursively();
    }
}

// Another local account that reaches the socket (a careless folder, say) is refused: no file
// of its choosing is opened and it gets no answer.
TEST_F(Instance, ServerRefusesAPeerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    SingleInstance first;
    ASSERT_TRUE(first.claim({}));
    first.setDelivering(true);
    QStringList received;
    QObject::connect(&first, &SingleInstance::fileReceived, [&](const QString& p) { received << p; });
    const QString path = SingleInstance::socketPath();
    // Only the test's own folders are opened up, never a shared one.
    ASSERT_TRUE(path.startsWith(runtime.path() + "/")) << path.toStdString();
    for (const QString& folder : {runtime.path(), QFileInfo(path).absolutePath()})
        ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0711), 0);
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0777), 0);

    const sockaddr_un addr = socketAddress(path);
    const QByteArray request = "OPEN " + QByteArray("/tmp/planted.jpg").toBase64() + "\n";
    // Exit codes: 0 refused, 1 answered, 2 could not connect.
    const pid_t pid = forkAsOtherUser([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) return 2;
        // The server may have dropped the connection already: no SIGPIPE for writing to it.
        [[maybe_unused]] auto n = ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        pollfd p = {fd, POLLIN, 0};
        char answer[8] = {};
        if (::poll(&p, 1, 5000) == 1 && ::read(fd, answer, sizeof(answer)) > 0) return 1;
        return 0;
    });
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitForChild(pid, 15000), 0);
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(received.isEmpty());
}

// A socket that another account made where ours belongs (it got in while the folder was open)
// does not get the file: the second start finds no instance of its user and runs itself.
TEST_F(Instance, ClientDoesNotHandItsFileToAServerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const QString folder = SingleInstance::socketFolder();
    const QString path = SingleInstance::socketPath();
    // Only the test's own folders are opened up, never a shared one.
    ASSERT_TRUE(folder.startsWith(runtime.path() + "/")) << folder.toStdString();
    ASSERT_EQ(::chmod(runtime.path().toLocal8Bit().constData(), 0711), 0);
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0777), 0);
    const sockaddr_un addr = socketAddress(path);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Exit code: the number of bytes it was sent (at most 100); 200 when nobody connected.
    const pid_t pid = forkAsOtherUser([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0) return 201;
        [[maybe_unused]] auto w = ::write(ready[1], "r", 1);
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return 200;
        const int c = ::accept(fd, nullptr, nullptr);
        int total = 0;
        char buf[256];
        pollfd q = {c, POLLIN, 0};
        while (::poll(&q, 1, 3000) == 1) {
            const ssize_t n = ::read(c, buf, sizeof(buf));
            if (n <= 0) break;
            total += int(n);
        }
        return total > 100 ? 100 : total;
    });
    ASSERT_GT(pid, 0);
    char r = 0;
    pollfd p = {ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0700), 0);
    ASSERT_EQ(::chmod(runtime.path().toLocal8Bit().constData(), 0700), 0);

    SingleInstance second;
    EXPECT_TRUE(second.claim("/private/holiday.jpg"));
    EXPECT_TRUE(second.isListening());
    EXPECT_EQ(waitForChild(pid, 15000), 0) << "bytes the other account received";
}

TEST_F(Instance, RealSecondProcessHandsItsFileToTheFirst) {
    const QString exe = QDir(QCoreApplication::applicationDirPath()).filePath("kavelio");
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << "build the kavelio target first: " << exe.toStdString();
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // the runtime folder and name too
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_DOCUMENTS_DIR", home.filePath("Documents"));
    const QString socket = SingleInstance::socketPath();

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Up once its socket answers.
    ASSERT_TRUE(waitFor([&] {
        QLocalSocket probe;
        probe.connectToServer(socket);
        return probe.waitForConnected(100);
    }, 20000)) << first.readAllStandardError().toStdString();

    const QString photo = home.filePath("handed.jpg");
    ASSERT_TRUE(kv::test::writeSmallPhoto(photo));

    // A second start with a file hands it over and ends; one without only wakes the first.
    for (const QStringList& args : {QStringList{photo}, QStringList{}}) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(exe, args);
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(first.state(), QProcess::Running);
    }

    // A polite end closes the first the normal way, which writes its recent list.
    QCoreApplication::processEvents();
    QThread::msleep(300);
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    QFile recent(home.filePath("data/Kavelio/recent.txt"));
    ASSERT_TRUE(recent.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(recent.readAll()).split("\r\n").value(0), photo);
}
