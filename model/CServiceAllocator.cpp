/*
 * Applies the two mallopt settings of KeepFreedBlocks, only where malloc.h defines both
 * thresholds.
 */
#include "model/CServiceAllocator.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

void CServiceAllocator::KeepFreedBlocks()
{
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}
