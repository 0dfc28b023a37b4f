#include "imaging/bitmap/startheap.h"

#include "imaging/bitmap/allocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <system_error>
#include <vector>

namespace kv::imaging {

namespace {
constexpr std::size_t kBlock = std::size_t(8) << 20;  // under the threshold below, so from the heap
constexpr int kMmapThreshold = 32 << 20;              // glibc's largest
constexpr int kTrimThreshold = 256 << 20;             // keeps the freed blocks in the heap
// Once the allocator's thresholds are set they no longer adapt, so after the start they stay
// where glibc's adaptive ones end up in a program that frees large blocks (a Qt program
// does, with every image it paints through): the largest mmap threshold, and a trim threshold
// twice that. Back at glibc's starting 128 KB, each temporary image of a paint would be
// mapped afresh and fault its pages in one by one.
constexpr int kTrimAfterStart = 2 * kMmapThreshold;
} // namespace

StartHeap::StartHeap(std::size_t bytes) {
    if (bytes < kBlock) return;
    if (!mallopt(M_MMAP_THRESHOLD, kMmapThreshold) || !mallopt(M_TRIM_THRESHOLD, kTrimThreshold)) return;
    m_ended = false;
    // Grown in blocks and freed at once: the heap keeps them as one free run at its top,
    // which the start's allocations then carve from.
    std::vector<void*> blocks;
    for (std::size_t n = 0; n + kBlock <= bytes; n += kBlock)
        if (void* b = std::malloc(kBlock)) blocks.push_back(b);
    if (blocks.empty()) return;
    std::uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (void* b : blocks) {
        lo = std::min(lo, reinterpret_cast<std::uintptr_t>(b));
        hi = std::max(hi, reinterpret_cast<std::uintptr_t>(b) + kBlock);
    }
    for (void* b : blocks) std::free(b);
    const std::uintptr_t page = 4096, first = (lo + page - 1) & ~(page - 1), last = hi & ~(page - 1);
    if (last <= first) return;
    // Populating only faults pages in: harmless to pages in use meanwhile, and the range may
    // have been returned already (the call then fails, which is fine).
    try {
        m_populate = std::thread([first, last] {
#ifdef MADV_HUGEPAGE
            // In huge pages where the range allows: on a virtual machine even a populated small
            // page costs its first user touch a trip to the host (the window's first paint
            // filled its backing store at ~0.6 GB/s), a huge one once per 2 MB.
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
            PixelAllocator::populate(reinterpret_cast<void*>(first), last - first);
        });
    } catch (const std::system_error&) {
        // No thread: the pages come as they are touched, as without this.
    }
}

StartHeap::~StartHeap() { end(); }

void StartHeap::wait() {
    if (m_populate.joinable()) m_populate.join();
}

void StartHeap::end() {
    if (m_ended) return;
    m_ended = true;
    wait();
    mallopt(M_TRIM_THRESHOLD, kTrimAfterStart);
    malloc_trim(0); // what the start did not use goes back
}

} // namespace kv::imaging
