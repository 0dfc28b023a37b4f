#pragma once
// Timing and peer-running helpers the benchmark programs share.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace kv::bench {

inline double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Processor time of all our threads: on a loaded machine this shows what the work itself costs.
inline double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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

// Raw straight RGBA bytes of w x h pixels into a libvips `.v` file (sRGB), untimed.
inline bool rawRgbaToVips(const QString& vips, const QString& raw, int w, int h, const QString& out) {
    const QString tmp = out + QStringLiteral(".tmp.v");
    const bool ok = run(vips, {"rawload", raw, tmp, QString::number(w), QString::number(h), "4"}) &&
                    run(vips, {"copy", tmp, out, "--interpretation", "srgb"});
    QFile::remove(tmp);
    return ok;
}

} // namespace kv::bench
