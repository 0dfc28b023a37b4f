// One editor per user: hand-over between instances, in process and between real processes.
#include "editor/app/singleinstance.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QLocalSocket>
#include <QThread>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using kv::editor::SingleInstance;

namespace {
QString uniqueName() { return "kv-test-" + QUuid::createUuid().toString(QUuid::Id128).left(12); }

struct InstanceName {
    explicit InstanceName(const QString& n) { qputenv("KAVELIO_INSTANCE_NAME", n.toUtf8()); }
    ~InstanceName() { qunsetenv("KAVELIO_INSTANCE_NAME"); }
};

template <class Pred> bool waitFor(Pred done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A socket file nobody listens on: what a killed instance leaves behind.
void makeStaleSocket(const QString& name) {
    const QByteArray path = QDir(QDir::tempPath()).filePath(name).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    ::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));
}
} // namespace

TEST(SingleInstance, SecondClaimHandsItsFileToTheFirst) {
    InstanceName env(uniqueName());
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
    std::thread second([&] { handed = SingleInstance::handOver(SingleInstance::serverName(), path, 5000); });
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }, 5000));
    second.join();
    EXPECT_TRUE(handed);
    EXPECT_EQ(received.value(0), path);

    std::thread wake([&] { handed = SingleInstance::handOver(SingleInstance::serverName(), {}, 5000); });
    ASSERT_TRUE(waitFor([&] { return wakes == 1; }, 5000));
    wake.join();
    EXPECT_TRUE(received.size() == 1);
}

TEST(SingleInstance, RequestsBeforeDeliveryAreKept) {
    InstanceName env(uniqueName());
    SingleInstance first;
    ASSERT_TRUE(first.claim({}));
    std::thread second([] { SingleInstance::handOver(SingleInstance::serverName(), "/a.jpg", 5000); });
    QStringList pending;
    ASSERT_TRUE(waitFor([&] { pending += first.takePendingFiles(); return !pending.isEmpty(); }, 5000));
    second.join();
    EXPECT_EQ(pending, QStringList{"/a.jpg"});
    EXPECT_FALSE(first.takePendingWake());
}

TEST(SingleInstance, StaleSocketOfADeadInstanceIsTakenOver) {
    const QString name = uniqueName();
    InstanceName env(name);
    makeStaleSocket(name);
    SingleInstance instance;
    EXPECT_TRUE(instance.claim("/some/file.jpg")); // nobody to hand to: this one runs
    EXPECT_TRUE(instance.isListening());
}

TEST(SingleInstance, RealSecondProcessHandsItsFileToTheFirst) {
    const QString exe = QDir(QCoreApplication::applicationDirPath()).filePath("kavelio");
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << "build the kavelio target first: " << exe.toStdString();
    QTemporaryDir home;
    const QString name = uniqueName();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAVELIO_INSTANCE_NAME", name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_DOCUMENTS_DIR", home.filePath("Documents"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Up once its socket answers.
    ASSERT_TRUE(waitFor([&] {
        QLocalSocket probe;
        probe.connectToServer(name);
        return probe.waitForConnected(100);
    }, 20000)) << first.readAllStandardError().toStdString();

    const QString photo = home.filePath("handed.jpg");
    ASSERT_TRUE(QFile::copy(kv::test::testFixturesDir() + "/photos/cameras/Canon_40D.jpg", photo));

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
