#pragma once
#include <QtGlobal>
#include <atomic>
#include <functional>

namespace kv::imaging {

// Progress and abort of one long operation. The percent callback runs on the thread doing the
// work: a UI that renders on a worker thread queues it to its own thread. The abort flag may be
// set from any thread; the work polls it and stops early.
class Progress {
public:
    Progress() = default;
    explicit Progress(std::function<void(int percent)> onPercent) : m_onPercent(std::move(onPercent)) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void setOnPercent(std::function<void(int percent)> f) { m_onPercent = std::move(f); }
    // Reports 0..100; repeated values are not reported again.
    void report(int percent) {
        percent = qBound(0, percent, 100);
        if (percent == m_last) return;
        m_last = percent;
        if (m_onPercent) m_onPercent(percent);
    }
    // Reports `done` of `total` steps.
    void report(qint64 done, qint64 total) { report(total > 0 ? int(done * 100 / total) : 100); }

    void abort() { m_abort.store(true, std::memory_order_relaxed); }
    bool aborted() const { return m_abort.load(std::memory_order_relaxed); }
    // Ready for the next operation: not aborted, nothing reported yet.
    void reset() {
        m_abort.store(false, std::memory_order_relaxed);
        m_last = -1;
    }

private:
    std::function<void(int)> m_onPercent;
    std::atomic<bool> m_abort{false};
    int m_last = -1;
};

} // namespace kv::imaging
