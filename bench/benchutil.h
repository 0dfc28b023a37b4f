#pragma once
// Timing and peer-running helpers the benchmark programs share: processor time, the load
// average, medians, interleaved runs of ours against a peer, and the peers' command lines.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace kv::bench {


// Processor milliseconds (user + system) of all our threads, or of our finished children.
inline double cpuMs(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
           (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}

// "1.23 1.45 1.67" from /proc/loadavg (1, 5 and 15 minutes).
inline std::string loadAverage() {
    char buf[128] = {};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
        std::fclose(f);
    }
    std::string s(buf);
    // Keep the three averages only.
    size_t spaces = 0, end = 0;
    while (end < s.size() && spaces < 3) spaces += s[end++] == ' ';
    return s.substr(0, spaces == 3 ? end - 1 : s.size());
}

inline void printLoad(const char* when) { std::printf("load average %s: %s\n", when, loadAverage().c_str()); }

// Wall and processor time of one call.
struct Sample {
    double wall = 0; // ms
    double cpu = 0;  // ms, all threads of this process
};
inline Sample measure(const std::function<void()>& fn) {
    QElapsedTimer t;
    const double c0 = cpuMs();
    t.start();
    fn();
    return {double(t.nsecsElapsed()) / 1e6, cpuMs() - c0};
}

struct Summary {
    double wallMedian = 0, cpuMedian = 0, wallWorst = 0, cpuBest = 0;
};
inline Summary summarise(std::vector<Sample> s) {
    Summary r;
    if (s.empty()) return r;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    std::vector<double> w, c;
    for (const Sample& x : s) {
        w.push_back(x.wall);
        c.push_back(x.cpu);
    }
    r.wallMedian = median(w);
    r.cpuMedian = median(c);
    r.wallWorst = *std::max_element(w.begin(), w.end());
    r.cpuBest = *std::min_element(c.begin(), c.end());
    return r;
}

// Every function runs once untimed, then `runs` rounds in turn (ours, peer, ...), so that a
// change of load hits them all alike.
inline std::vector<Summary> interleaved(int runs, const std::vector<std::function<void()>>& fns) {
    for (const auto& f : fns) f();
    std::vector<std::vector<Sample>> all(fns.size());
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < fns.size(); ++k) all[k].push_back(measure(fns[k]));
    std::vector<Summary> out;
    for (auto& s : all) out.push_back(summarise(std::move(s)));
    return out;
}


inline double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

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
