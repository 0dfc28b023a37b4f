#pragma once
// Free of Qt: the `kavelio` launcher runs it before the editor library is loaded.
#include <cstddef>
#include <thread>

namespace kv::imaging {

// Heap memory made ready for the start, on a thread of its own. Building the window and its
// first paint take ~10 MB of fresh heap (widgets, the window's 6 MB backing store), and on a
// virtual machine each page's first touch costs ~10 µs: 25 ms of the main thread. Here the heap
// is grown by `bytes` and its pages populated in one call (a tenth of the cost, and off the
// main thread), in huge pages where the system has them; the allocations up to 32 MB come from
// the heap meanwhile. `end()`, once the
// start is over, returns what is unused and leaves the thresholds where glibc's adaptive ones
// settle (see startheap.cpp).
class StartHeap {
public:
    explicit StartHeap(std::size_t bytes = std::size_t(32) << 20);
    ~StartHeap();
    StartHeap(const StartHeap&) = delete;
    StartHeap& operator=(const StartHeap&) = delete;

    // Waits for the pages; safe to call more than once.
    void wait();
    void end();

private:
    std::thread m_populate;
    bool m_ended = true; // until the allocator's settings are changed
};

} // namespace kv::imaging
