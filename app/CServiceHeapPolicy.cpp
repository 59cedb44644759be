#include "app/CServiceHeapPolicy.h"

#include <cstdint>
#include <cstdlib>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#if __has_include(<sys/mman.h>) && __has_include(<unistd.h>)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr int LargestHeapBlock = 32 << 20;
constexpr int HeapReserve = 64 << 20;
constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
constexpr std::uintptr_t ThreadHeap = std::uintptr_t(64) << 20;

// Grows the heap by the reserve at once and asks for huge pages over it, so that its first
// touches fault in 2 MiB at a time instead of 4 KiB.
void AdviseHugeHeap()
{
#if defined(MADV_HUGEPAGE) && defined(MADV_DONTNEED)
    void* const before = sbrk(0);
    // Larger than what the start left free, so that the heap grows by the reserve.
    void* probe = std::malloc(HugePage);
    if (!probe)
        return;
    bool const grown = sbrk(0) != before;
    auto const from = (reinterpret_cast<std::uintptr_t>(probe) + HugePage - 1) & ~(HugePage - 1);
    // The probe came from the new top, so once it is freed all from the probe on is free.
    std::free(probe);
    auto const to = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(HugePage - 1);
    if (!grown || to <= from)
        return;
    // The allocator's bookkeeping touched a small page there, which would keep its 2 MiB small.
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#endif
}

} // namespace

void CServiceHeapPolicy::AdviseThreadHeap()
{
    // The thread's first block makes its heap, which the block then lies in.
    void* const block = std::malloc(64);
    AdviseHeapOf(block);
    std::free(block);
}

void CServiceHeapPolicy::AdviseHeapOf(void const* block)
{
#if defined(MADV_HUGEPAGE)
    if (!block)
        return;
    auto const start = reinterpret_cast<std::uintptr_t>(block) & ~(ThreadHeap - 1);
    // Where part of the stretch is not mapped, the rest still takes the advice.
    madvise(reinterpret_cast<void*>(start), ThreadHeap, MADV_HUGEPAGE);
#endif
}

void CServiceHeapPolicy::Apply()
{
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD) && defined(M_TOP_PAD)
    mallopt(M_MMAP_THRESHOLD, LargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, HeapReserve);
    mallopt(M_TOP_PAD, HeapReserve);
    AdviseHugeHeap();
#endif
}
