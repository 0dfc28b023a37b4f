#pragma once
// Runs the kavelio-cli under test and collects what it said.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

namespace kv::test {

struct CliResult {
    int exitCode = -1; // -1: did not finish in time, -2: crashed
    QByteArray out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// Runs `program` (a copy of the tool, say) the same way as runCli.
inline CliResult runProgram(const QString& program, const QStringList& args,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                            const std::function<void()>& inChild = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (inChild) p.setChildProcessModifier(inChild);
    p.start(program, args);
    CliResult r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// `inChild` runs in the child process before the program starts (resource limits and the like).
inline CliResult runCli(const QStringList& args,
                        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                        const std::function<void()>& inChild = {}) {
    return runProgram(QStringLiteral(KV_CLI_PATH), args, env, inChild);
}

} // namespace kv::test
