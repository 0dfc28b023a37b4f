#pragma once
// Running the peers' command lines from a benchmark.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace kv::bench {

inline double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Runs a command line; false (and its error output printed) when it fails.
inline bool run(const QString& program, const QStringList& args, double* elapsed = nullptr) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (elapsed) *elapsed = ms(t);
    return true;
}

// Best of a few runs of one command line (the first run also warms the page cache); -1 on failure.
inline double timeCommand(const QString& program, const QStringList& args, int runs = 3) {
    double best = 1e30, t = 0;
    for (int i = 0; i < runs; ++i) {
        if (!run(program, args, &t)) return -1;
        best = std::min(best, t);
    }
    return best;
}

// A folder in memory when there is one, so that the peers' file reads and writes cost no disk.
inline QString scratchRoot() {
    return QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

} // namespace kv::bench
