#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kv::imaging {

// Source of pixel memory. Large blocks are 2 MB aligned and advised for transparent huge
// pages: the first touch of fresh 4 KB pages costs more than most operations on the image.
// Freed large blocks are kept for reuse up to a cap, so repeated work stays on warm pages.
class PixelAllocator {
public:
    static PixelAllocator& instance();

    // Memory is not cleared unless `zero` is set.
    uint8_t* allocate(size_t bytes, bool zero = false);
    void release(uint8_t* p, size_t bytes);

    // A large block mapped as allocate() maps it, for memory filled before this allocator is
    // loaded (the launcher's early read). It becomes this allocator's with adopt(), after
    // which release() frees it; unmapBlock() frees one that never was adopted.
    static uint8_t* mapBlock(size_t bytes);
    static void unmapBlock(uint8_t* p, size_t bytes);
    void adopt(size_t bytes);
    // Maps a block for `bytes` with its pages populated and keeps it for the next allocation
    // of that size: memory a thread about to need it would otherwise take page by page, which
    // on a virtual machine can cost milliseconds per megabyte. Called ahead, on another thread.
    void reserve(size_t bytes);
    // Faults in the pages of [p, p + bytes) for writing, 2 MB per call: the kernel holds the
    // process's memory map lock for the whole of one call, and another thread's mmap (a
    // library being loaded, a block being mapped) waits for it.
    static void populate(void* p, size_t bytes);

    struct Stats {
        size_t liveBytes = 0;
        size_t peakBytes = 0; // highest liveBytes since the start or resetPeak()
        size_t cachedBytes = 0;
        size_t reused = 0;
        size_t mapped = 0;
    };
    Stats stats() const;
    void resetPeak();
    void setCacheLimit(size_t bytes);
    void trim(); // return every cached block to the system

    static constexpr size_t kLargeThreshold = 1u << 20;
    static constexpr size_t kHugePage = 2u << 20;

private:
    PixelAllocator() = default;
    void addLive(size_t bytes); // with m_mutex held
    struct Block {
        uint8_t* p;
        size_t size;
    };
    mutable std::mutex m_mutex;
    std::vector<Block> m_cache;
    size_t m_cacheLimit = size_t(1) << 30;
    Stats m_stats;
};

// The pages of a large block about to be written from its start to its end (a decoder's rows),
// faulted in on a thread of its own ahead of the writer: a fresh page's first touch costs about
// as much as decoding into it, and the writer is what everyone waits for. Pages the writer
// reaches first are left to it. Stops, and is joined, when destroyed. Blocks under 8 MB are
// not worth a thread.
class PopulateAhead {
public:
    PopulateAhead(uint8_t* block, size_t bytes);
    ~PopulateAhead();
    PopulateAhead(const PopulateAhead&) = delete;
    PopulateAhead& operator=(const PopulateAhead&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace kv::imaging
