// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/threadpriority.h"

#include "photos/lowprioritythreads.h"

#include <cerrno>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zrnomat {

// Lowers the calling thread's priority to `nice`, or leaves a lower one
// (a quiz started under `nice`) as it is. Raising one's own nice value
// needs no privilege; lowering it again would, so the thread keeps it.
void LowerOwnPriority(int nice)
{
    CountAsLowPriorityThread();
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0 && now < nice) {
        ::setpriority(PRIO_PROCESS, self, nice);
    }
}

// The preload's threads are batch threads at nice 10 (weight 110 against an
// ordinary thread's 1024): a thread of the user interface or of a refresh
// that shares a core with one gets nine tenths of it, and a batch thread
// that wakes never preempts it. Idle scheduling (weight 3) would take less,
// but the process ends only once every thread has been given a core to die
// on: on a busy machine an idle thread that was decoding waits hundreds of
// milliseconds for one, seconds against programs of the same session, and
// a nice 19 one up to a second; a thread at nice 10 waits tens of
// milliseconds. Nothing here needs privilege, which leaving idle
// scheduling again would.
void RunAsBackground()
{
    constexpr int kBackgroundNice = 10;
#ifdef SCHED_BATCH
    const sched_param param{};
    ::sched_setscheduler(0, SCHED_BATCH, &param);  // 0: the calling thread; keeps its nice value
#endif
    LowerOwnPriority(kBackgroundNice);
}

}  // namespace zrnomat
