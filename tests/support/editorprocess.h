#pragma once
// A real editor process driven by a test script (`kavelio --test-script`), with a home of its own.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

namespace kv::test {

class EditorProcess {
public:
    EditorProcess(const QTemporaryDir& home, const QString& instance) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_DOCUMENTS_DIR", home.filePath("Documents"));
        env.insert("KAVELIO_INSTANCE_NAME", instance);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(home.path());
    }
    ~EditorProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // The editor beside the test program, driven by `script`; `file` is opened at start.
    bool start(const QString& script, const QString& file = {}) {
        QStringList args{"--test-script", script};
        if (!file.isEmpty()) args << file;
        m_process.start(QDir(QCoreApplication::applicationDirPath()).filePath("kavelio"), args);
        return m_process.waitForStarted(10000);
    }
    // Waits for a line of the script's output; false when the process ends or time runs out.
    bool waitFor(const QString& line, int timeoutMs = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            m_out += m_process.readAllStandardOutput();
            if (QString::fromUtf8(m_out).split('\n').contains(line)) return true;
            if (m_process.state() == QProcess::NotRunning) return false;
            m_process.waitForReadyRead(200);
        }
        return false;
    }
    void killHard() {
        m_process.kill(); // SIGKILL: nothing of the editor runs any more
        m_process.waitForFinished(10000);
    }
    std::string output() {
        m_out += m_process.readAllStandardOutput();
        return (m_out + "\n--- stderr:\n" + m_process.readAllStandardError()).toStdString();
    }

private:
    QProcess m_process;
    QByteArray m_out;
};

inline QString writeScript(const QString& path, const QStringList& lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(lines.join('\n').toUtf8());
    return path;
}

inline QStringList readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace kv::test
