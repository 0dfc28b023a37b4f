/*
 * Hands out pixel memory in two ways. Blocks under kLargeThreshold come from aligned_alloc with
 * 64-byte alignment. Larger ones are rounded to whole huge pages, mapped on a 2 MB boundary and,
 * once freed, parked in a cache that later requests of a close size reuse. The counters and the
 * cache sit behind one mutex, while mmap, munmap and page population run outside it. reserve() and
 * PopulateAhead fault pages in ahead of time so the thread writing pixels finds them ready.
 */
#include "imaging/bitmap/allocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <system_error>

namespace kv::imaging {

namespace {
// Rounds up to a multiple of a non-zero `a`: roundUp(3 MB, 2 MB) is 4 MB.
size_t roundUp(size_t v, size_t a) { return (v + a - 1) / a * a; }
} // namespace

PixelAllocator& PixelAllocator::instance() {
    static PixelAllocator* a = new PixelAllocator; // never destroyed: buffers may outlive statics
    return *a;
}

uint8_t* PixelAllocator::allocate(size_t bytes, bool zero) {
    // A zero-byte request is treated as one byte; release() does the same, so the live count
    // balances.
    if (bytes == 0) bytes = 1;
    if (bytes < kLargeThreshold) {
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding; the
        // live count records only the requested bytes.
        void* p = std::aligned_alloc(64, roundUp(bytes, 64));
        if (!p) throw std::bad_alloc();
        if (zero) std::memset(p, 0, bytes);
        std::lock_guard lock(m_mutex);
        addLive(bytes);
        return static_cast<uint8_t*>(p);
    }
    const size_t size = roundUp(bytes, kHugePage);
    {
        std::lock_guard lock(m_mutex);
        // Best fit among cached blocks of the same rounded size or a little larger.
        size_t best = m_cache.size();
        for (size_t i = 0; i < m_cache.size(); ++i) {
            const size_t s = m_cache[i].size;
            // Accepts cached blocks up to one eighth larger, taking the smallest. A 16 MB request
            // can take a cached 16 or 18 MB block, but not a 20 MB one.
            if (s >= size && s <= size + size / 8 &&
                (best == m_cache.size() || s < m_cache[best].size))
                best = i;
        }
        if (best != m_cache.size()) {
            Block b = m_cache[best];
            m_cache.erase(m_cache.begin() + long(best));
            m_stats.cachedBytes -= b.size;
            addLive(b.size);
            ++m_stats.reused;
            // A reused block still holds old pixels, so only this path needs clearing when `zero`
            // is set.
            if (zero) std::memset(b.p, 0, bytes);
            return b.p;
        }
    }
    // The mapping happens with the mutex released; only the bookkeeping afterwards takes it.
    uint8_t* p = mapBlock(size);
    std::lock_guard lock(m_mutex);
    addLive(size);
    ++m_stats.mapped;
    return p; // fresh anonymous pages are already zero
}

uint8_t* PixelAllocator::mapBlock(size_t bytes) {
    const size_t size = roundUp(std::max<size_t>(bytes, 1), kHugePage);
    // Over-map by one huge page to align the start on a 2 MB boundary.
    const size_t mapLen = size + kHugePage;
    void* raw = mmap(nullptr, mapLen, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // If mmap returns an address 1 MB past a boundary, the 1 MB head and the 1 MB tail are
    // unmapped, leaving exactly `size` bytes that start on a 2 MB boundary.
    uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + mapLen;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    auto* p = reinterpret_cast<uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, size, MADV_HUGEPAGE);
#endif
    return p;
}

// The cache limit is checked before mapping and again afterwards, because the lock is dropped
// during mmap and population and other threads may have filled the cache in between.
void PixelAllocator::reserve(size_t bytes) {
    if (bytes < kLargeThreshold) return;
    const size_t size = roundUp(bytes, kHugePage);
    {
        std::lock_guard lock(m_mutex);
        if (m_stats.cachedBytes + size > m_cacheLimit) return;
    }
    uint8_t* p = mapBlock(size);
    populate(p, size);
    std::unique_lock lock(m_mutex);
    if (m_stats.cachedBytes + size > m_cacheLimit) {
        lock.unlock();
        munmap(p, size);
        return;
    }
    m_cache.push_back({p, size});
    m_stats.cachedBytes += size;
}

void PixelAllocator::populate(void* p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    auto* at = static_cast<uint8_t*>(p);
    // One madvise call per 2 MB; the first refusal ends the loop.
    for (size_t done = 0; done < bytes; done += kHugePage)
        // Older kernels refuse: the pages then come as they are touched.
        if (madvise(at + done, std::min(kHugePage, bytes - done), MADV_POPULATE_WRITE) != 0) return;
#else
    (void)p;
    (void)bytes;
#endif
}

void PixelAllocator::unmapBlock(uint8_t* p, size_t bytes) {
    if (p) munmap(p, roundUp(std::max<size_t>(bytes, 1), kHugePage));
}

// Counts the same rounded size that release() later subtracts for a large block.
void PixelAllocator::adopt(size_t bytes) {
    std::lock_guard lock(m_mutex);
    addLive(roundUp(std::max<size_t>(bytes, 1), kHugePage));
    ++m_stats.mapped;
}

// `bytes` must be the value given to allocate(): it picks std::free or the cache/munmap path and
// the amount taken off the live count.
void PixelAllocator::release(uint8_t* p, size_t bytes) {
    if (!p) return;
    if (bytes == 0) bytes = 1;
    if (bytes < kLargeThreshold) {
        std::free(p);
        std::lock_guard lock(m_mutex);
        m_stats.liveBytes -= bytes;
        return;
    }
    const size_t size = roundUp(bytes, kHugePage);
    std::unique_lock lock(m_mutex);
    m_stats.liveBytes -= size;
    // A large block is kept for reuse while the cache stays within its limit; past it the block is
    // unmapped after the lock is released.
    if (m_stats.cachedBytes + size <= m_cacheLimit) {
        m_cache.push_back({p, size});
        m_stats.cachedBytes += size;
        return;
    }
    lock.unlock();
    munmap(p, size);
}

void PixelAllocator::addLive(size_t bytes) {
    m_stats.liveBytes += bytes;
    m_stats.peakBytes = std::max(m_stats.peakBytes, m_stats.liveBytes);
}

void PixelAllocator::resetPeak() {
    std::lock_guard lock(m_mutex);
    m_stats.peakBytes = m_stats.liveBytes;
}

PixelAllocator::Stats PixelAllocator::stats() const {
    std::lock_guard lock(m_mutex);
    return m_stats;
}

void PixelAllocator::setCacheLimit(size_t bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_cacheLimit = bytes;
    }
    if (m_stats.cachedBytes > bytes) trim();
}

// Empties the cache under the lock and unmaps the blocks after releasing it, so other threads are
// not held up by munmap.
void PixelAllocator::trim() {
    std::vector<Block> blocks;
    {
        std::lock_guard lock(m_mutex);
        blocks.swap(m_cache);
        m_stats.cachedBytes = 0;
    }
    for (const Block& b : blocks) munmap(b.p, b.size);
}

PopulateAhead::PopulateAhead(uint8_t* block, size_t bytes) {
    // Blocks under 8 MB get no thread.
    if (!block || bytes < (size_t(8) << 20)) return;
    try {
        m_thread = std::thread([this, block, bytes] {
            // The first huge page is the writer's: it starts there at once.
            for (size_t at = PixelAllocator::kHugePage; at < bytes && !m_stop.load(std::memory_order_relaxed);
                 at += PixelAllocator::kHugePage)
                PixelAllocator::populate(block + at, std::min(PixelAllocator::kHugePage, bytes - at));
        });
    } catch (const std::system_error&) {
        // No thread: the writer takes the pages as it goes, as without this.
    }
}

PopulateAhead::~PopulateAhead() {
    // The thread checks the flag between huge pages, so destruction waits at most for the page in
    // progress.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

} // namespace kv::imaging
