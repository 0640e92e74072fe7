// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/allocator.h"

#include <QtGlobal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zrnomat {

// What the decodes freed stays with the allocator's arenas, one per thread
// that decoded, unless it is handed back.
void GiveFreedMemoryBack()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

// glibc serves a block below its mmap threshold from the calling thread's
// arena and keeps it there once freed, and raises the threshold to the
// largest block freed so far (up to 32 MB): libjpeg's coefficient arrays
// and the decoded pictures would then stay with every thread that ever
// decoded, a few tens of MB per core. A fixed threshold maps every large
// block and unmaps it when it is freed.
//
// Nor does a free shrink an arena by itself. Moving the heap's end waits
// for the process's memory map, which a preload thread unmapping a decode's
// buffers (tens of MB a progressive photograph) holds for milliseconds at
// its low priority: the interface thread, freeing the last question's
// scaled pictures in the refresh, waited for it at many a press with
// progressive photographs. The freed memory stays for the next
// allocation, and the preload gives all of it back once it drains.
//
// When malloc is another allocator's (ASan's, or one preloaded), glibc's
// own is set up by the first call into it, which also ties the calling
// thread to the main arena. Left to the pool, two threads trimming at once
// would both be tied to it and the second to exit would abort, so the
// constructing thread trims once first.
void PrepareAllocator()
{
#ifdef __GLIBC__
    static const bool fixed = [] {
        constexpr int kThreshold = 256 << 10;
        // Well above what a refresh frees at once; an arena keeps no more
        // than this until the preload drains.
        constexpr int kTrimThreshold = 8 << 20;
        ::malloc_trim(0);
        return ::mallopt(M_MMAP_THRESHOLD, kThreshold) == 1 && ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    }();
    Q_UNUSED(fixed);
#endif
}

}  // namespace zrnomat
