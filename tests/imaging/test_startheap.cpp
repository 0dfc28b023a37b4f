// The heap made ready for the start: allocations made meanwhile touch pages already there, and
// the end of the start gives back what was not used.
#include "imaging/bitmap/startheap.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

long threadFaults() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return r.ru_minflt;
}

// Page faults taken by writing a fresh block of `bytes`.
long faultsToFill(std::size_t bytes) {
    const long before = threadFaults();
    auto* p = static_cast<char*>(std::malloc(bytes));
    std::memset(p, 1, bytes);
    asm volatile("" : : "r"(p) : "memory"); // the writes must happen
    const long faults = threadFaults() - before;
    std::free(p);
    return faults;
}

// Pages counted one by one even where huge pages are on for every mapping.
struct SmallPages {
    SmallPages() { prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); }
    ~SmallPages() { prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0); }
};

bool thpNever() {
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return !std::getline(f, line) || line.find("[never]") != std::string::npos;
}

// Bytes of the heap's mappings advised for huge pages ("hg" among their flags).
std::size_t hugeAdvisedHeap() {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::size_t bytes = 0, size = 0;
    bool heap = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
            heap = line.find("[heap]") != std::string::npos;
            size = hi - lo;
        } else if (heap && line.rfind("VmFlags:", 0) == 0 && line.find(" hg") != std::string::npos) {
            bytes += size;
        }
    }
    return bytes;
}

constexpr std::size_t kWindow = std::size_t(6) << 20; // about a window's backing store
constexpr long kPages = long(kWindow / 4096);

} // namespace

TEST(StartHeap, AllocationsDuringTheStartFindTheirPagesReady) {
    const SmallPages small;
    kv::imaging::StartHeap heap(std::size_t(16) << 20);
    heap.wait();
    EXPECT_GE(mallinfo2().keepcost, std::size_t(8) << 20) << "the warmed run stays at the heap's top";
    EXPECT_LT(faultsToFill(kWindow), kPages / 10);
    heap.end();
    // Afterwards the unused top is given back: a block this size takes fresh pages again.
    EXPECT_LT(mallinfo2().keepcost, std::size_t(1) << 20);
    EXPECT_GT(faultsToFill(kWindow), kPages / 2);
    heap.end(); // a second end changes nothing
}

// A launcher that ends before the editor has started (a missing library, a hand-over to a
// running instance) still gives the memory back.
TEST(StartHeap, LeftWithoutAnEndItGivesTheMemoryBackWhenDestroyed) {
    {
        kv::imaging::StartHeap heap(std::size_t(16) << 20);
        heap.wait();
        EXPECT_GE(mallinfo2().keepcost, std::size_t(8) << 20);
        // The warmed run is advised for huge pages (its first touches then cost one trip per
        // 2 MB on a virtual machine), unless the system has none.
        if (!thpNever()) {
            EXPECT_GE(hugeAdvisedHeap(), std::size_t(8) << 20);
        }
    }
    EXPECT_LT(mallinfo2().keepcost, std::size_t(1) << 20);
}
